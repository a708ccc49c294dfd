// A test-only Shrink compressor (zip method 1), to make fixtures for the
// decoder. Plain LZW over the same 8192-entry table the decoder keeps:
// codes widen lazily (just before the first code that needs the extra
// bit), and a partial clear is sent when the table is full or, on request,
// every few codes. It only clears right after a code that survives the
// clear (a byte or a prefix of another entry), so the entry that the next
// code adds always hangs from an entry in use.
#pragma once

#include <cstddef>
#include <vector>

#include "tests/core/decoders/SampleData.h"

struct ShrinkOptions {
    // Also clear after this many codes since the last clear; 0: only when
    // the table is full.
    std::size_t clearEvery = 0;
};

// What a stream exercised, so that a test can tell its fixture still
// reaches the case it is meant for.
struct ShrinkStats {
    unsigned finalWidth = 9;
    std::size_t partialClears = 0;
    std::size_t reusedCodes = 0;   // entries assigned again after a clear freed them
    std::size_t selfDefinedUses = 0; // codes used in the step that defines them
};

Bytes ShrinkEncode(const Bytes& data, const ShrinkOptions& options = {}, ShrinkStats* stats = nullptr);

// A stream of hand-chosen codes, each written with its own width.
struct ShrinkCode {
    unsigned value;
    unsigned width;
};
Bytes PackShrinkCodes(const std::vector<ShrinkCode>& codes);
