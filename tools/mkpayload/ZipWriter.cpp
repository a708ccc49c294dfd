#include "tools/mkpayload/ZipWriter.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/crypto/TraditionalCipher.h"

namespace {

// Version 2.0 in the low byte, host 0 (MS-DOS, FAT attributes) in the high.
constexpr std::uint16_t kVersionMadeBy = 20;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kAttributeFolder = 0x10;

using Bytes = zipwrite::Bytes;

std::uint32_t To32(std::size_t n, const ManifestEntry& e, const char* what)
{
    // 0xFFFFFFFF itself would announce a zip64 record.
    if (n >= 0xFFFFFFFFu)
        throw std::runtime_error(e.location + ": " + what + " does not fit a zip without zip64");
    return static_cast<std::uint32_t>(n);
}

Bytes ReadSource(const ManifestEntry& e)
{
    std::ifstream in(e.source, std::ios::binary);
    if (!in)
        throw std::runtime_error(e.location + ": cannot open \"" + e.source + "\"");
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error(e.location + ": cannot read \"" + e.source + "\"");
    return data;
}

// Raw Deflate, the strongest level.
Bytes Deflate(const Bytes& data, const ManifestEntry& e)
{
    Bytes out;
    switch (zipwrite::Deflate(data, out)) {
    case zipwrite::DeflateResult::Done: break;
    case zipwrite::DeflateResult::TooLarge:
        throw std::runtime_error(e.location + ": source too large to compress in one piece");
    case zipwrite::DeflateResult::NotStarted: throw std::runtime_error(e.location + ": zlib refused to start");
    case zipwrite::DeflateResult::NotFinished:
        throw std::runtime_error(e.location + ": compression did not finish");
    }
    return out;
}

// The 11 random bytes of an encryption header. They only need to differ
// between entries so that no two share a key stream; drawing them from the
// entry's name and CRC keeps the archive the same from build to build.
TraditionalCipher::HeaderRandom HeaderRandomFor(const std::string& name, std::uint32_t crc)
{
    std::uint64_t state = 0xCBF29CE484222325ull; // FNV-1a over the name
    for (unsigned char c : name)
        state = (state ^ c) * 0x100000001B3ull;
    state ^= static_cast<std::uint64_t>(crc) << 32 | crc;
    TraditionalCipher::HeaderRandom random{};
    for (auto& b : random) {
        // SplitMix64: every output bit depends on every seed bit.
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        b = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
    return random;
}

} // namespace

Bytes BuildArchive(const std::vector<ManifestEntry>& entries, const std::string& password)
{
    Bytes out;
    zipwrite::ZipWriter writer(out);
    for (const ManifestEntry& e : entries) {
        Bytes data;
        if (!e.IsFolder())
            data = ReadSource(e);
        zipwrite::EntryFields fields;
        fields.name = fields.localName = e.name;
        fields.versionMadeBy = kVersionMadeBy;
        fields.versionNeeded = kVersionNeeded;
        fields.flags = e.flags;
        fields.method = static_cast<std::uint16_t>(e.method);
        fields.dosTime = e.dosTime;
        fields.dosDate = e.dosDate;
        fields.size = To32(data.size(), e, "the source");
        fields.crc = zipwrite::Crc32(data.data(), data.size());
        fields.externalAttributes = e.IsFolder() ? kAttributeFolder : kAttributeArchive;
        Bytes stored = e.method == Method::Deflated ? Deflate(data, e) : std::move(data);
        if (e.IsEncrypted()) {
            // No data descriptor follows, so the check byte is the CRC's high byte.
            zipwrite::Encrypt(stored, password, HeaderRandomFor(e.name, fields.crc),
                              static_cast<std::uint8_t>(fields.crc >> 24));
        }
        To32(stored.size(), e, "the compressed data");
        To32(writer.Offset(), e, "the archive before this entry");
        writer.AddEntry(fields, stored.data(), stored.size());
    }
    writer.WriteDirectory();
    const ManifestEntry& last = entries.back();
    To32(writer.DirectorySize(), last, "the central directory");
    To32(writer.DirectoryOffset(), last, "the archive before its directory");
    writer.WriteEnd();
    return out;
}
