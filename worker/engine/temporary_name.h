// The name an entry is written under until it is whole, and the random
// number it is made of. The platforms make their temporary files with it;
// the mapping of entry names (output_path.h) has no part in it.
#pragma once

#include <cstdint>
#include <string>

// In the target's folder, so that putting it in place is a rename on the
// same volume, and recognisable as the worker's (ZpTemporaryName): "~zp",
// eight hexadecimal digits of the caller's random number, ".tmp".
std::string TemporaryNameBeside(const std::string& target, std::uint32_t random);

// A random number for such a name from whatever varies between calls and
// processes (clock, process, a counter): not guessable in advance, and the
// file is created only where no file is, so a guess gains nothing.
std::uint32_t MixRandom(std::uint64_t a, std::uint64_t b, std::uint64_t c);
