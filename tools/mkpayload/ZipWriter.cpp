#include "tools/mkpayload/ZipWriter.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include <zlib.h>

#include "core/crypto/TraditionalCipher.h"

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
// Version 2.0 in the low byte, host 0 (MS-DOS, FAT attributes) in the high.
constexpr std::uint16_t kVersionMadeBy = 20;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kAttributeFolder = 0x10;

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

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

std::uint32_t Crc32(const Bytes& data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// Raw Deflate (no zlib wrapper), the strongest level.
Bytes Deflate(const Bytes& data, const ManifestEntry& e)
{
    if (data.size() > std::numeric_limits<uInt>::max() / 2)
        throw std::runtime_error(e.location + ": source too large to compress in one piece");
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error(e.location + ": zlib refused to start");
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error(e.location + ": compression did not finish");
    out.resize(produced);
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

struct Written {
    const ManifestEntry* entry;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t size;
    std::uint32_t localHeaderOffset;
};

} // namespace

Bytes BuildArchive(const std::vector<ManifestEntry>& entries, const std::string& password)
{
    Bytes out;
    std::vector<Written> written;
    written.reserve(entries.size());

    for (const ManifestEntry& e : entries) {
        Bytes data;
        if (!e.IsFolder())
            data = ReadSource(e);
        const std::uint32_t size = To32(data.size(), e, "the source");
        const std::uint32_t crc = Crc32(data);
        Bytes stored = e.method == Method::Deflated ? Deflate(data, e) : std::move(data);
        if (e.IsEncrypted()) {
            TraditionalCipher cipher(password);
            // No data descriptor follows, so the check byte is the CRC's high byte.
            const auto header = cipher.MakeHeader(HeaderRandomFor(e.name, crc), static_cast<std::uint8_t>(crc >> 24));
            cipher.Encrypt(stored.data(), stored.size());
            stored.insert(stored.begin(), header.begin(), header.end());
        }
        const Written w{&e, crc, To32(stored.size(), e, "the compressed data"), size,
                        To32(out.size(), e, "the archive before this entry")};
        written.push_back(w);

        Put32(out, kLocalHeaderSignature);
        Put16(out, kVersionNeeded);
        Put16(out, e.flags);
        Put16(out, static_cast<std::uint16_t>(e.method));
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        Put32(out, w.crc);
        Put32(out, w.compressedSize);
        Put32(out, w.size);
        Put16(out, static_cast<std::uint16_t>(e.name.size()));
        Put16(out, 0); // extra field length
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), stored.begin(), stored.end());
    }

    const std::size_t directoryStart = out.size();
    for (const Written& w : written) {
        const ManifestEntry& e = *w.entry;
        Put32(out, kCentralHeaderSignature);
        Put16(out, kVersionMadeBy);
        Put16(out, kVersionNeeded);
        Put16(out, e.flags);
        Put16(out, static_cast<std::uint16_t>(e.method));
        Put16(out, e.dosTime);
        Put16(out, e.dosDate);
        Put32(out, w.crc);
        Put32(out, w.compressedSize);
        Put32(out, w.size);
        Put16(out, static_cast<std::uint16_t>(e.name.size()));
        Put16(out, 0); // extra field length
        Put16(out, 0); // comment length
        Put16(out, 0); // disk number start
        Put16(out, 0); // internal attributes: binary
        Put32(out, e.IsFolder() ? kAttributeFolder : kAttributeArchive);
        Put32(out, w.localHeaderOffset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const ManifestEntry& last = entries.back();
    const std::uint32_t directorySize = To32(out.size() - directoryStart, last, "the central directory");
    const std::uint32_t directoryOffset = To32(directoryStart, last, "the archive before its directory");

    Put32(out, kEndRecordSignature);
    Put16(out, 0); // this disk
    Put16(out, 0); // disk with the directory
    Put16(out, static_cast<std::uint16_t>(written.size()));
    Put16(out, static_cast<std::uint16_t>(written.size()));
    Put32(out, directorySize);
    Put32(out, directoryOffset);
    Put16(out, 0); // archive comment length
    return out;
}
