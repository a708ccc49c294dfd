// The decoder fixtures, shared by the tests (which decode them in-process)
// and by the fixture tool (which writes them as zip archives for an
// independent unzip program to check). Each row says what it must exercise,
// so that a change of sample data or encoder cannot quietly lose an edge
// case.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/core/decoders/ImplodeEncoder.h"
#include "tests/core/decoders/SampleData.h"
#include "tests/core/decoders/ShrinkEncoder.h"

// A stream the two reference decoders read differently. The decoder
// keeps one reading (see inflate_shrink.h); `reference` names the program
// that does not, which then either reports an error (`reading` empty) or
// extracts `reading` without complaint.
struct Dispute {
    std::string reference; // "7z" or "unzip"; empty: both read it our way
    Bytes reading;
};

struct ShrinkCase {
    std::string name;
    Bytes data;
    ShrinkOptions options;
    unsigned wantWidth = 9;         // the codes reach this width
    bool wantClearAndReuse = false; // a partial clear, then freed codes reused
    bool wantSelfDefined = false;   // a code used in the step that defines it
    unsigned wantClearAtWidth = 0;  // a partial clear while codes are this wide
    bool wantFreedLastCode = false; // a clear frees the code just sent
    bool wantThroughNewEntry = false; // a code leads through the entry its step adds
    bool wantClearAfterWidening = false;
    Dispute dispute{};
};

struct ImplodeCase {
    std::string name;
    Bytes data;
    ImplodeOptions options;
    bool wantFarthest = false;    // a match at the dictionary's full distance
    bool wantLongest = false;     // a match of the greatest length
    bool wantBeforeStart = false; // a match reaching before the data
};

std::vector<ShrinkCase> ShrinkCases();
std::vector<ImplodeCase> ImplodeCases();

// Streams made by hand, bit by bit, for what an encoder would not produce
// on its own: the decoder's reading of odd but valid streams, and damage.
struct HandMadeCase {
    std::string name;
    std::uint16_t method = 0;   // 1 Shrink, 6 Implode
    std::uint16_t flags = 0;    // general-purpose flags
    Bytes stream;
    std::uint32_t size = 0;     // uncompressed size the entry claims
    bool valid = false;
    Bytes expected;             // the output, when valid
    std::string why;            // what the stream shows
    Dispute dispute{};
};

std::vector<HandMadeCase> HandMadeCases();

// Test printouts name the row, not its bytes.
inline std::ostream& operator<<(std::ostream& os, const ShrinkCase& c) { return os << c.name; }
inline std::ostream& operator<<(std::ostream& os, const ImplodeCase& c) { return os << c.name; }
inline std::ostream& operator<<(std::ostream& os, const HandMadeCase& c) { return os << c.name; }
