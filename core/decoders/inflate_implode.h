// Decoder of Imploded zip entries (method 6): PKWARE's sliding dictionary
// with Shannon-Fano coded literals, lengths and distances.
//
// Two bits of the entry's general-purpose flags shape the stream:
//   bit 1  set: an 8 KB dictionary, distances carry 7 raw low bits;
//          clear: a 4 KB dictionary, 6 raw low bits.
//   bit 2  set: three code trees (literals are coded too) and matches of at
//          least 3 bytes; clear: two trees (literals are raw bytes) and
//          matches of at least 2 bytes.
// The stream starts with the trees, each as run-length coded bit lengths,
// then holds items read least-significant bit first: a 1 bit and a
// literal, or a 0 bit and a match (distance, then length). A match may
// reach before the start of the entry; those positions read as zeros.
//
// There is no end marker: the decoder stops when it has produced the
// entry's uncompressed size, in the middle of a match if need be.
//
// Usage, in the manner of zlib's z_stream:
//
//     ImplodeDecoder d;
//     if (d.Init(flags, size) == ImplodeDecoder::Result::OutOfMemory) ...
//     loop: r = d.Decode(in, inLen, consumed, out, outCap, produced);
//
// Decode takes whatever input it is given and writes into the caller's
// buffer; it keeps all its state (the dictionary included) between calls,
// so input may come in pieces of any size and output may be taken in
// pieces of any size. The results:
//
//   NeedInput   every byte of `in` was consumed and more is needed; `out`
//               still has room. When the caller has no more compressed
//               bytes the entry is truncated: treat it as a data error.
//   OutputFull  `out` is full (produced == outCap); call again with room.
//   Done        the entry's size has been produced. `consumed` tells how
//               much of `in` belonged to the stream; the rest is not read.
//   DataError   the stream is damaged (a tree whose lengths are not those
//               of a complete prefix code). The decoder stays in this state.
//   OutOfMemory only from Init: the tables could not be allocated.
//
// The caller checks its stop flag between calls: each call returns at the
// latest when `out` is full. Portable: no Windows headers, no exceptions,
// no allocation after Init.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/decoders/decode_result.h"
#include "core/decoders/lsb_bit_reader.h"

class ImplodeDecoder {
public:
    using Result = DecodeResult;

    // General-purpose flag bits that select the stream's form.
    static constexpr std::uint16_t kFlagBigDictionary = 0x0002;
    static constexpr std::uint16_t kFlagLiteralTree = 0x0004;

    ImplodeDecoder();
    ~ImplodeDecoder();
    ImplodeDecoder(const ImplodeDecoder&) = delete;
    ImplodeDecoder& operator=(const ImplodeDecoder&) = delete;

    // Prepares for one entry with its general-purpose flags and size. The
    // tables are allocated on the first call and reused by later ones.
    // Returns OutOfMemory when they cannot be allocated, otherwise NeedInput.
    Result Init(std::uint16_t generalPurposeFlags, std::uint64_t uncompressedSize);

    // Decodes from `in` into `out`; see the results above. `consumed` and
    // `produced` are set on every return, to the counts of this call.
    Result Decode(const std::uint8_t* in, std::size_t inLen, std::size_t& consumed,
                  std::uint8_t* out, std::size_t outCap, std::size_t& produced);

    // Bytes produced since Init.
    std::uint64_t TotalOut() const { return totalOut_; }

private:
    // Transitions:
    //
    //   TreeSize -> TreeLengths -> (next tree) TreeSize ... -> Flag
    //   Flag --1--> Literal -> Flag
    //   Flag --0--> DistanceLow -> DistanceHigh -> Length [-> LengthExtra] -> Copy -> Flag
    //   Flag, Literal, Copy --entry size reached--> Done
    //   any --damage--> Bad
    enum class State {
        TreeSize,     // waits for the byte that counts a tree's length bytes
        TreeLengths,  // waits for the tree's length bytes
        Flag,         // waits for the bit that tells a literal from a match
        Literal,      // waits for a literal (a code, or 8 raw bits)
        DistanceLow,  // waits for the raw low bits of a distance
        DistanceHigh, // waits for the code of the distance's high 6 bits
        Length,       // waits for the code of a length
        LengthExtra,  // waits for the 8 raw bits that follow length code 63
        Copy,         // copies the match into the output
        Done,         // the entry's size has been produced
        Bad,          // the stream was damaged; stays here
    };

    // One Shannon-Fano tree. Codes of one length form a run of consecutive
    // values, so a code is found by its length and its offset in that run.
    struct Tree {
        unsigned symbolCount = 0;
        std::uint8_t lengths[256] = {};   // per symbol, 1 to 16
        std::uint16_t count[17] = {};     // per length: how many codes
        std::uint16_t first[17] = {};     // per length: the smallest code
        std::uint16_t offset[17] = {};    // per length: its first entry in `sorted`
        std::uint8_t sorted[256] = {};    // symbols by length, then by value
    };

    enum class Lookup { Found, NeedInput, NoCode };

    struct Tables;

    bool BuildTree(Tree& tree);
    Lookup DecodeSymbol(const Tree& tree, const std::uint8_t* in, std::size_t inLen, std::size_t& pos,
                        unsigned& symbol);
    void PutByte(std::uint8_t byte, std::uint8_t* out, std::size_t& produced);

    std::unique_ptr<Tables> tables_;

    State state_ = State::Bad;
    bool literalTree_ = false;
    unsigned lowBits_ = 6;       // raw low bits of a distance
    unsigned minMatch_ = 2;
    unsigned treeIndex_ = 0;     // the tree being read, in stream order
    unsigned treeCount_ = 0;
    unsigned lengthBytes_ = 0;   // length bytes still to read for this tree
    unsigned filled_ = 0;        // symbols given a length so far
    LsbBitReader bits_;
    std::uint32_t windowPos_ = 0; // total output, modulo the window
    unsigned distance_ = 0;
    unsigned length_ = 0;
    std::uint64_t remaining_ = 0; // bytes still to produce
    std::uint64_t totalOut_ = 0;
};
