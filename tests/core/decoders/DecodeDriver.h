// Drives a decoder the way the extraction engine does: compressed bytes in
// pieces of at most `inPiece`, output taken through a window of `outPiece`
// bytes that is flushed whenever the decoder fills it. Running out of
// compressed bytes while the decoder still asks for more is a truncated
// entry, a data error. Checks the promises the engine relies on and
// describes any broken one in `broken`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/decoders/decode_result.h"

// The result's name in a failed expectation.
inline std::ostream& operator<<(std::ostream& os, DecodeResult r)
{
    static const char* const names[] = {"NeedInput", "OutputFull", "Done", "DataError", "OutOfMemory"};
    return os << names[static_cast<int>(r)];
}

template <class Decoder>
struct DecodeOutcome {
    typename Decoder::Result result = Decoder::Result::DataError;
    std::vector<std::uint8_t> output;
    std::size_t consumed = 0; // compressed bytes the stream used
    std::string broken;       // empty when the decoder kept its promises
};

template <class Decoder>
DecodeOutcome<Decoder> DecodeInPieces(Decoder& decoder, std::uint16_t flags, std::uint64_t size,
                                      const std::uint8_t* in, std::size_t inLen, std::size_t inPiece,
                                      std::size_t outPiece)
{
    using Result = typename Decoder::Result;
    DecodeOutcome<Decoder> outcome;
    outcome.result = decoder.Init(flags, size);
    if (outcome.result != Result::NeedInput) {
        if (outcome.result != Result::OutOfMemory)
            outcome.broken = "Init gave neither NeedInput nor OutOfMemory";
        return outcome;
    }
    std::vector<std::uint8_t> window(std::max<std::size_t>(outPiece, 1));
    std::size_t inPos = 0;
    std::size_t used = 0; // bytes in the window
    const auto flush = [&] {
        outcome.output.insert(outcome.output.end(), window.begin(), window.begin() + used);
        used = 0;
    };
    for (;;) {
        const std::size_t offered = std::min(inPiece, inLen - inPos);
        const std::size_t room = window.size() - used;
        std::size_t consumed = 12345;
        std::size_t produced = 12345;
        const Result r = decoder.Decode(in + inPos, offered, consumed, window.data() + used, room, produced);
        if (consumed > offered || produced > room) {
            outcome.broken = "consumed or produced more than offered";
            return outcome;
        }
        inPos += consumed;
        used += produced;
        if (r == Result::NeedInput) {
            if (consumed != offered) {
                outcome.broken = "NeedInput with input left over";
                break;
            }
            if (used == window.size()) {
                outcome.broken = "NeedInput with no room to write";
                break;
            }
            if (inPos == inLen) {
                outcome.result = Result::DataError; // truncated
                break;
            }
            continue;
        }
        if (r == Result::OutputFull) {
            if (used != window.size()) {
                outcome.broken = "OutputFull with room left";
                break;
            }
            flush();
            continue;
        }
        outcome.result = r;
        if (r == Result::OutOfMemory)
            outcome.broken = "OutOfMemory from Decode";
        break;
    }
    flush();
    outcome.consumed = inPos;
    if (outcome.broken.empty() && decoder.TotalOut() != outcome.output.size())
        outcome.broken = "TotalOut differs from the bytes produced";
    if (outcome.broken.empty() && outcome.output.size() > size)
        outcome.broken = "more output than the entry's size";
    if (outcome.broken.empty() && outcome.result == Result::Done && outcome.output.size() != size)
        outcome.broken = "Done before the entry's size";
    return outcome;
}
