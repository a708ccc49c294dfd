// Writes a zip archive of one entry whose data is already compressed, for
// checking fixtures with an independent unzip program. Test-only: no
// encryption, no data descriptor, no zip64.
#pragma once

#include <cstdint>
#include <string>

#include "tests/core/decoders/SampleData.h"

struct FixtureEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;   // general-purpose flags
    Bytes compressed;
    std::uint32_t crc = 0;     // of the uncompressed data
    std::uint32_t size = 0;    // uncompressed
};

Bytes MakeZip(const FixtureEntry& entry);

std::uint32_t Crc32(const Bytes& data);
