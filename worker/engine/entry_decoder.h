// The decoders of entry data, chosen by compression method, behind one
// incremental interface in the manner of zlib's z_stream: input and output
// come and go in pieces of any size, and the decoder keeps its state
// between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/decoders/decode_result.h"

class EntryDecoder {
public:
    // The decoders of core/ answer with the same results.
    using Result = DecodeResult;

    virtual ~EntryDecoder() = default;
    // Prepares for one entry with its general-purpose flags and size.
    virtual Result Init(std::uint16_t flags, std::uint64_t uncompressedSize) = 0;
    // consumed and produced are the counts of this call.
    virtual Result Decode(const std::uint8_t* in, std::size_t inLength, std::size_t& consumed,
                          std::uint8_t* out, std::size_t outCapacity, std::size_t& produced) = 0;
};

// The decoder for a method, or none for a method no decoder handles.
std::unique_ptr<EntryDecoder> MakeEntryDecoder(std::uint16_t method);

// Decoders for the older PKWARE methods (Shrunk 1, Imploded 6), kept in a
// file of their own next to the decoders they adapt.
std::unique_ptr<EntryDecoder> MakeLegacyDecoder(std::uint16_t method);
