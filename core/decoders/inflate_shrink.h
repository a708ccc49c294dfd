// Decoder of Shrunk zip entries (method 1): PKWARE's dynamic LZW.
//
// The stream is a sequence of codes, read least-significant bit first.
// Codes start 9 bits wide and widen only when the stream says so, up to 13
// bits. Codes 0 to 255 stand for single bytes; 256 introduces a control
// code (1: widen by one bit, 2: partial clear); every other code names a
// string in a table of 8192 entries. Each entry is a (prefix code, last
// byte) pair, and after every data code the decoder adds one: the previous
// code's string plus the first byte of the current one, at the lowest free
// code. A partial clear frees every entry that is no other entry's prefix,
// and the freed codes are then reused from the lowest up.
//
// There is no end marker: the decoder stops when it has produced the
// entry's uncompressed size, in the middle of a string if need be.
//
// Usage, in the manner of zlib's z_stream:
//
//     ShrinkDecoder d;
//     if (d.Init(flags, size) == ShrinkDecoder::Result::OutOfMemory) ...
//     loop: r = d.Decode(in, inLen, consumed, out, outCap, produced);
//
// Decode takes whatever input it is given and writes into the caller's
// buffer; it keeps all its state between calls, so input may come in pieces
// of any size and output may be taken in pieces of any size. The results:
//
//   NeedInput   every byte of `in` was consumed and more is needed; `out`
//               still has room. When the caller has no more compressed
//               bytes the entry is truncated: treat it as a data error.
//   OutputFull  `out` is full (produced == outCap); call again with room.
//   Done        the entry's size has been produced. `consumed` tells how
//               much of `in` belonged to the stream; the rest is not read.
//   DataError   the stream is damaged (a code that is neither defined nor
//               the next to be defined, an unknown control code, a width
//               past 13 bits, a string that loops back on itself). The
//               decoder stays in this state.
//   OutOfMemory only from Init: the tables could not be allocated.
//
// The caller checks its stop flag between calls: each call returns at the
// latest when `out` is full. Portable: no Windows headers, no exceptions,
// no allocation after Init.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class ShrinkDecoder {
public:
    enum class Result { NeedInput, OutputFull, Done, DataError, OutOfMemory };

    ShrinkDecoder();
    ~ShrinkDecoder();
    ShrinkDecoder(const ShrinkDecoder&) = delete;
    ShrinkDecoder& operator=(const ShrinkDecoder&) = delete;

    // Prepares for one entry. `generalPurposeFlags` is taken for symmetry
    // with the other decoders; Shrink has no options in it. The tables are
    // allocated on the first call and reused by later ones. Returns
    // OutOfMemory when they cannot be allocated, otherwise NeedInput.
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
    //   Code --256--> Control --1 or 2--> Code
    //   Code --data code--> Copy --string written--> Code
    //   Code, Copy --entry size reached--> Done
    //   any --damage--> Bad
    enum class State {
        Code,    // waits for the next code of the current width
        Control, // waits for the code that follows 256
        Copy,    // writes the string of the last code into the output
        Done,    // the entry's size has been produced
        Bad,     // the stream was damaged; stays here
    };

    bool Allocate();
    bool PullBits(const std::uint8_t* in, std::size_t inLen, std::size_t& pos, unsigned count);
    std::size_t BuildString(unsigned code, std::size_t end);
    bool DataCode(unsigned code);
    void PartialClear();
    void FindNextFree(unsigned from);

    std::unique_ptr<std::uint16_t[]> prefix_; // per code: the code of its string without the last byte
    std::unique_ptr<std::uint8_t[]> last_;    // per code: the last byte of its string
    std::unique_ptr<std::uint8_t[]> status_;  // per code: in use, and a mark used while clearing
    std::unique_ptr<std::uint8_t[]> string_;  // the current string, built from its end

    State state_ = State::Bad;
    std::uint32_t bitBuffer_ = 0; // unread bits, the next one lowest
    unsigned bitCount_ = 0;
    unsigned width_ = 9;
    int previous_ = -1;           // the last data code; -1 before the first
    unsigned nextFree_ = 0;       // lowest free code, or the table size when full
    std::size_t stringPos_ = 0;   // the part of string_ still to be written
    std::size_t stringEnd_ = 0;
    std::uint64_t remaining_ = 0; // bytes still to produce
    std::uint64_t totalOut_ = 0;
};
