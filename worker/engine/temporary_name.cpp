/*
 * Builds a temporary file name beside a target, and mixes three varying values into the 32-bit
 * number the name carries.
 */
#include "worker/engine/temporary_name.h"

#include "core/text/MultiByte.h"
#include "worker/protocol/ZpRecords.h"

std::string TemporaryNameBeside(const std::string& target, std::uint32_t random)
{
    const std::size_t slash = LastSeparator(target);
    // With no separator the folder is empty and the name is relative; otherwise the separator is
    // kept, so folder and name join directly.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    char name[ZP_TEMP_NAME_LENGTH + 1];
    ZpTemporaryName(name, random);
    return folder + name;
}

std::uint32_t MixRandom(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    // SplitMix64's finaliser over the three, so that every input bit moves
    // every output bit.
    std::uint64_t z = a + 0x9E3779B97F4A7C15ull * (b + 1) + 0xBF58476D1CE4E5B9ull * (c + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z ^ (z >> 32));
}
