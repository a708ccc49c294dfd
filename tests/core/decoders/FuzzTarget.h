// The body shared by the two decoder fuzz targets: decode the input as the
// engine would and stop the process (a finding) when the decoder breaks a
// promise the engine relies on. Crashes and memory faults are left to the
// sanitizers.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/core/decoders/DecodeDriver.h"
#include "tests/core/decoders/FuzzInput.h"

template <class Decoder>
int FuzzOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input;
    if (!ParseFuzzInput(data, size, input))
        return 0;
    // One decoder for all inputs, as the engine reuses one for its entries:
    // every Init must forget the previous entry.
    static Decoder decoder;
    const auto outcome = DecodeInPieces(decoder, input.flags, input.size, input.stream, input.streamSize,
                                        input.inPiece, input.outPiece);
    if (!outcome.broken.empty()) {
        std::fprintf(stderr, "decoder broke a promise: %s\n", outcome.broken.c_str());
        std::abort();
    }
    return 0;
}
