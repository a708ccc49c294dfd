// Builds zip archives in memory for the tests, so that no opaque binary
// fixture is kept: each test states the entries it needs, and hostile
// variants are made by patching the fields named below or by claiming a
// CRC or size the data does not have. Portable: the native tests and the
// tests under Wine build their archives with the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/ZipWriter.h"

using Bytes = std::vector<std::uint8_t>;

struct FixtureEntry {
    std::string name;
    Bytes data;
    std::uint16_t method = 8;      // 0 stored, 8 deflated (level 9)
    std::string password;          // not empty: traditional encryption
    bool dataDescriptor = false;   // sizes and CRC after the data (flag bit 3)
    std::uint16_t dosDate = (45 << 9) | (1 << 5) | 15; // 2025-01-15
    std::uint16_t dosTime = (12 << 11) | (30 << 5) | 10; // 12:30:20
    std::uint16_t versionNeeded = 20;
    std::uint16_t versionMadeBy = 20; // high byte: host (0 MS-DOS, 3 Unix, 11 NTFS)
    std::uint32_t externalAttributes = 0x20;
    std::uint16_t internalAttributes = 0;
    std::string localName; // empty: the same as name
    // Data already compressed by the test (Shrink, Implode): stored as it
    // is.
    Bytes compressed;
    // General-purpose bits added to the flags as they are: the data is not
    // touched (bit 0 without a password marks an entry encrypted whose
    // bytes are plain).
    std::uint16_t methodFlags = 0;
    std::string extra;   // the central header's extra field
    std::string comment; // the entry's comment
    // What the headers claim instead of what the data has.
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> size;
};

// Where the records landed, as positions in the built bytes (a stub
// included).
using FixtureLayout = zipwrite::Positions;

// Field positions inside the headers, for patching hostile variants.
namespace field {
constexpr std::size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14, kLocalCompressedSize = 18,
                      kLocalSize = 22, kLocalNameLength = 26, kLocalExtraLength = 28;
constexpr std::size_t kCentralMethod = 10, kCentralCrc = 16, kCentralCompressedSize = 20, kCentralSize = 24,
                      kCentralNameLength = 28, kCentralExtraLength = 30, kCentralCommentLength = 32,
                      kCentralLocalOffset = 42;
constexpr std::size_t kEndThisDisk = 4, kEndDirectoryDisk = 6, kEndEntries = 10, kEndDirectorySize = 12,
                      kEndDirectoryOffset = 16;
constexpr std::size_t kCentralHeaderSize = 46, kEndRecordSize = 22;
} // namespace field

struct FixtureArchive {
    std::vector<FixtureEntry> entries;
    std::string comment;
    std::uint16_t thisDisk = 0;
    std::uint16_t directoryDisk = 0;
    // Bytes of a pretend program before the archive, whose offsets stay
    // relative to its own start (as a self-extractor's stub leaves them).
    std::size_t stubSize = 0;

    FixtureLayout layout; // of the last Build()

    FixtureArchive& Add(FixtureEntry e);
    Bytes Build();
};

Bytes BuildZip(const std::vector<FixtureEntry>& entries, FixtureLayout* layout = nullptr, std::size_t stubSize = 0);

// A stored entry as the listing tests write it: version 1.0 needed, made by
// the given host and version, dated 2025-01-01 0:00, a folder's attribute
// for a name ending in '/', and the CRC claimed (the listing never checks
// it).
FixtureEntry Stored(std::string name, const std::string& data, std::uint8_t host = 0, std::uint8_t version = 20,
                    std::uint16_t flags = 0, std::string extra = {}, std::string comment = {}, std::uint32_t crc = 0);

// Two small files "a.txt" and "dir/b.txt".
FixtureArchive TwoFiles();

// One stored entry "a.txt" holding "hi", with an archive comment and the
// disk numbers of the end record given; no date, no attributes, CRC 0.
Bytes TinyZip(const std::string& comment = "", std::uint16_t thisDisk = 0, std::uint16_t directoryDisk = 0);

Bytes Text(const std::string& s);
Bytes Prepend(Bytes z, std::size_t count, std::uint8_t fill);
Bytes AppendBytes(Bytes z, std::size_t count, std::uint8_t fill);
// Deterministic bytes that look like a program: runs, small integers and
// strings, which Deflate at level 9 shrinks to about 41 percent.
Bytes PseudoProgram(std::size_t size, std::uint32_t seed);
void Put16(Bytes& b, std::size_t at, std::uint16_t v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t Crc32(const Bytes& data);
