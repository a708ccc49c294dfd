// Writes message tables in the Win32 resource file layout (".res"), as a
// resource compiler makes of a STRINGTABLE: the empty entry that opens every
// such file, then one string-table entry per block of 16 messages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Message number -> text. Numbers are 16-bit, as in a resource script; a
// larger one throws std::out_of_range.
using MessageTexts = std::map<std::uint32_t, std::u16string>;

std::vector<std::uint8_t> BuildStringTableImage(std::uint16_t language, const MessageTexts& messages);
