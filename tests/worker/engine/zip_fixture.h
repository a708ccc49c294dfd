// Builds small zip archives in memory for the tests, so that no opaque
// binary fixture is kept: each test states the entries it needs, and
// hostile variants are made by patching the fields named below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    std::uint16_t versionMadeBy = 20; // high byte: host (0 MS-DOS, 3 Unix)
    std::uint32_t externalAttributes = 0x20;
    std::uint16_t internalAttributes = 0;
    std::string localName; // empty: the same as name
    // Data already compressed by the test (Shrink, Implode): stored as it
    // is, with these general-purpose bits added to the flags.
    Bytes compressed;
    std::uint16_t methodFlags = 0;
};

struct FixtureLayout {
    std::vector<std::size_t> local;   // position of each local header
    std::vector<std::size_t> central; // position of each central header
    std::size_t directory = 0;
    std::size_t end = 0;
};

// Field positions inside the headers, for patching hostile variants.
namespace field {
constexpr std::size_t kLocalFlags = 6, kLocalCrc = 14, kLocalCompressedSize = 18, kLocalSize = 22,
                      kLocalNameLength = 26, kLocalExtraLength = 28;
constexpr std::size_t kCentralMethod = 10, kCentralCrc = 16, kCentralCompressedSize = 20, kCentralSize = 24,
                      kCentralLocalOffset = 42;
constexpr std::size_t kEndEntries = 10, kEndDirectorySize = 12, kEndDirectoryOffset = 16, kEndThisDisk = 4,
                      kEndDirectoryDisk = 6;
} // namespace field

// stubSize bytes of a pretend program go before the archive, whose offsets
// stay relative to its own start (as a self-extractor's stub leaves them).
Bytes BuildZip(const std::vector<FixtureEntry>& entries, FixtureLayout* layout = nullptr, std::size_t stubSize = 0);

Bytes Text(const std::string& s);
// Deterministic bytes that look like a program: runs, small integers and
// strings, which Deflate at level 9 shrinks to about 41 percent.
Bytes PseudoProgram(std::size_t size, std::uint32_t seed);
void Put16(Bytes& b, std::size_t at, std::uint16_t v);
void Put32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t Crc32(const Bytes& data);
