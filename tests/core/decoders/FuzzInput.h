// The input of the decoder fuzz targets: a small header that chooses the
// entry's flags and size and how the input is cut, then the compressed
// stream.
//
//   byte 0     general-purpose flags (low byte)
//   byte 1     low nibble: input piece size, high nibble: output window
//              size, each an index into kFuzzPieces
//   bytes 2-4  uncompressed size, little-endian, 20 bits used
//   the rest   the stream
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kFuzzPieces[16] = {1,    2,    3,    5,     7,     13,    31,    64,
                                                256,  1000, 4096, 32768, 65536, 1u << 20, 3, 32768};

struct FuzzInput {
    std::uint16_t flags = 0;
    std::size_t inPiece = 1;
    std::size_t outPiece = 1;
    std::uint32_t size = 0;
    const std::uint8_t* stream = nullptr;
    std::size_t streamSize = 0;
};

inline bool ParseFuzzInput(const std::uint8_t* data, std::size_t size, FuzzInput& input)
{
    if (size < 5)
        return false;
    input.flags = data[0];
    input.inPiece = kFuzzPieces[data[1] & 15];
    input.outPiece = kFuzzPieces[data[1] >> 4];
    input.size = (data[2] | (data[3] << 8) | (static_cast<std::uint32_t>(data[4]) << 16)) & 0xFFFFF;
    input.stream = data + 5;
    input.streamSize = size - 5;
    return true;
}

// A seed: pieces of 31 bytes in, 32 KB out, as the engine roughly cuts.
inline std::vector<std::uint8_t> MakeFuzzInput(std::uint16_t flags, std::uint32_t size,
                                               const std::vector<std::uint8_t>& stream)
{
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(flags), 0xB6, static_cast<std::uint8_t>(size),
                                     static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size >> 16)};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}
