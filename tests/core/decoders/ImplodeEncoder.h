// A test-only Implode compressor (zip method 6), to make fixtures for the
// decoder. Greedy LZ77 over hash chains, Huffman code lengths (at most 16
// bits, every symbol present) sent as Shannon-Fano trees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/core/decoders/SampleData.h"

struct ImplodeOptions {
    bool bigDictionary = true; // 8 KB instead of 4 KB (general-purpose bit 1)
    bool literalTree = true;   // literals coded, matches from 3 bytes (bit 2)
    // Let matches reach into the zeros before the start of the data.
    bool matchBeforeStart = false;
};

// The general-purpose flag bits an entry made with these options carries.
std::uint16_t ImplodeFlags(const ImplodeOptions& options);

// What a stream exercised, so that a test can tell its fixture still
// reaches the case it is meant for.
struct ImplodeStats {
    std::size_t literals = 0;
    std::size_t matches = 0;
    unsigned longestMatch = 0;
    unsigned farthestMatch = 0;
    std::size_t matchesBeforeStart = 0;
};

Bytes ImplodeEncode(const Bytes& data, const ImplodeOptions& options = {}, ImplodeStats* stats = nullptr);

// The limits of a form of the stream.
unsigned ImplodeWindow(const ImplodeOptions& options);
unsigned ImplodeMaxMatch(const ImplodeOptions& options);
