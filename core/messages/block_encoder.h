// The encoder of the block format that Zipextrlz77.h decodes. The build
// tools use it for the message tables and for compressed library images;
// the program itself only decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The whole block for the given bytes, its 4-byte length prefix included:
// DecodeBlock reproduces them with result 0 when given the block's size.
// Throws std::length_error for input of 4 GiB or more (the prefix is 32-bit).
std::vector<std::uint8_t> EncodeBlock(const std::uint8_t* data, std::size_t size);

inline std::vector<std::uint8_t> EncodeBlock(const std::vector<std::uint8_t>& data)
{
    return EncodeBlock(data.data(), data.size());
}
