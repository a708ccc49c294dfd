// Decoder of Shrunk zip entries (method 1): PKWARE's dynamic LZW.
//
// The stream is a sequence of codes, read least-significant bit first.
// Codes start 9 bits wide and widen only when the stream says so, up to 13
// bits. Codes 0 to 255 stand for single bytes; 256 introduces a control
// code (1: widen by one bit, 2: partial clear); every other code names a
// string in a table of 8192 entries. Each entry is a (prefix code, last
// byte) pair, and with every data code the decoder adds one: the previous
// code's string plus the first byte of the current one, at the lowest free
// code. A partial clear frees every entry that is no prefix of an entry in
// use, and the freed codes are then reused from the lowest up.
//
// The decoder reads what PKZIP writes and what both 7-Zip and Info-ZIP's
// unzip decode, to the same bytes:
//   - The compressor adds each entry before it sends the next code, so the
//     entry of this step is in the table before the code is decoded. The
//     code may lead through it: it may be that very entry (the classic LZW
//     case) or, after a partial clear freed the leaf just sent, an entry
//     hanging from that freed code, which the new entry now fills. Through
//     the new entry the string continues with the previous string and the
//     previous string's first byte.
//   - Entries keep their links when their prefix is freed, and follow
//     whatever that code holds once it is assigned again.
//   - A free code that is not the one being assigned is damage, and so is
//     a string that leads back into itself.
// Where the two decoders part, streams PKZIP writes cannot tell them apart,
// because PKZIP clears only when its table is full and never sends a code
// its table does not hold. The choices:
//   - A partial clear frees an entry even when an entry freed earlier and
//     not assigned since names it as prefix (7-Zip; unzip keeps it). With a
//     full table there are no such freed entries, so PKZIP's streams read
//     the same either way; this reading keeps the table a plain function
//     of the entries in use.
//   - Codes no compressor sends are refused (7-Zip), where unzip gives
//     them a meaning: a free or undefined code other than the next to be
//     assigned (unzip reads it as the next), a first code above 255 (its
//     low byte), an unknown control code (skipped). Any meaning would be a
//     guess, and the entry's CRC could not tell a wrong one.
//   - A data code read while the table is full adds nothing (7-Zip; unzip
//     refuses it): the reading is unambiguous, and refusing would lose an
//     entry 7-Zip extracts.
//   - A widening before the first byte is obeyed (7-Zip; unzip reads the
//     first code as a byte whatever its value): control codes mean the
//     same everywhere in the stream.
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

#include "core/decoders/decode_result.h"
#include "core/decoders/lsb_bit_reader.h"

class ShrinkDecoder {
public:
    using Result = DecodeResult;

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
    std::size_t BuildString(unsigned code, std::size_t end);
    std::uint8_t FirstByte(unsigned code) const;
    bool DataCode(unsigned code);
    void PartialClear();
    void FindNextFree(unsigned from);

    std::unique_ptr<std::uint16_t[]> prefix_; // per code: the code of its string without the last byte
    std::unique_ptr<std::uint8_t[]> last_;    // per code: the last byte of its string
    std::unique_ptr<std::uint8_t[]> status_;  // per code: in use, and a mark used while clearing
    std::unique_ptr<std::uint8_t[]> string_;  // the current string, built from its end

    State state_ = State::Bad;
    LsbBitReader bits_;
    unsigned width_ = 9;
    int previous_ = -1;           // the last data code; -1 before the first
    unsigned nextFree_ = 0;       // lowest free code, or the table size when full
    std::size_t stringPos_ = 0;   // the part of string_ still to be written
    std::size_t stringEnd_ = 0;
    std::uint64_t remaining_ = 0; // bytes still to produce
    std::uint64_t totalOut_ = 0;
};
