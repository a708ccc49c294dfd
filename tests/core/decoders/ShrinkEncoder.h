// A test-only Shrink compressor (zip method 1), to make fixtures for the
// decoder. Plain LZW over the same 8192-entry table the decoder keeps:
// codes widen lazily (just before the first code that needs the extra
// bit). A partial clear is sent as soon as the table is full, as PKZIP
// does, and on request every few codes or right after each widening. The
// clear comes right after a code and before the entry that code implies is
// added, so the entry may hang from a code the clear has just freed (the
// code just sent was a leaf), and may even land on that code's own slot.
#pragma once

#include <cstddef>
#include <vector>

#include "tests/core/decoders/SampleData.h"

struct ShrinkOptions {
    // Also clear after this many codes since the last clear; 0: only when
    // the table is full.
    std::size_t clearEvery = 0;
    // Also clear right after every width increase.
    bool clearAfterWidening = false;
    // Clear only right after a code that survives the clear (a byte or a
    // prefix of another entry), so that no entry hangs from a freed code;
    // until then codes go on being sent with a full table, and nothing is
    // added for them. Not what PKZIP does: Info-ZIP's unzip refuses a code
    // read while the table is full.
    bool clearOnlyAfterSurvivor = false;
};

// What a stream exercised, so that a test can tell its fixture still
// reaches the case it is meant for.
struct ShrinkStats {
    unsigned finalWidth = 9;
    unsigned widestClear = 0;        // the code width at the widest partial clear
    std::size_t partialClears = 0;
    std::size_t clearsAfterWidening = 0;
    std::size_t reusedCodes = 0;     // entries assigned again after a clear freed them
    std::size_t selfDefinedUses = 0; // codes used in the step that defines them
    std::size_t clearsFreeingLastCode = 0; // the code just sent was a leaf, freed by the clear
    std::size_t throughNewEntry = 0; // codes whose string leads through the entry their step defines
};

Bytes ShrinkEncode(const Bytes& data, const ShrinkOptions& options = {}, ShrinkStats* stats = nullptr);

// A stream of hand-chosen codes, each written with its own width.
struct ShrinkCode {
    unsigned value;
    unsigned width;
};
Bytes PackShrinkCodes(const std::vector<ShrinkCode>& codes);
