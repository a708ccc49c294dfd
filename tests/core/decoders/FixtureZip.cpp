/*
 * Writes a one-entry zip archive in memory: a local header with the name and the already
 * compressed data, a central directory record for that entry, and an end record that points back
 * to it. Multi-byte fields are little-endian through Put16 and Put32. Crc32 is there to compute
 * the crc field from the uncompressed bytes with zlib.
 */
#include "tests/core/decoders/FixtureZip.h"

#include <zlib.h>

namespace {

void Put16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    // The low half goes first, so the whole 32-bit value comes out little-endian.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

constexpr unsigned kVersionNeeded = 10; // 1.0: Shrink and Implode
constexpr unsigned kDosTime = 0x6000;   // 12:00:00
constexpr unsigned kDosDate = 0x5A21;   // 2025-01-01

} // namespace

std::uint32_t Crc32(const Bytes& data)
{
    // crc32(0, Z_NULL, 0) gives zlib's starting value, and the data is run through it in a single
    // call.
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

Bytes MakeZip(const FixtureEntry& entry)
{
    Bytes zip;
    // Local header, then the data.
    Put32(zip, 0x04034B50);
    Put16(zip, kVersionNeeded);
    // Flags, method, crc and sizes go the same in both headers, so a reader that trusts either one
    // sees the same entry.
    Put16(zip, entry.flags);
    Put16(zip, entry.method);
    Put16(zip, kDosTime);
    Put16(zip, kDosDate);
    Put32(zip, entry.crc);
    Put32(zip, static_cast<std::uint32_t>(entry.compressed.size()));
    Put32(zip, entry.size);
    Put16(zip, static_cast<unsigned>(entry.name.size()));
    Put16(zip, 0);
    zip.insert(zip.end(), entry.name.begin(), entry.name.end());
    zip.insert(zip.end(), entry.compressed.begin(), entry.compressed.end());

    // Central directory of the one entry.
    const std::uint32_t centralStart = static_cast<std::uint32_t>(zip.size());
    Put32(zip, 0x02014B50);
    Put16(zip, kVersionNeeded); // made by MS-DOS
    Put16(zip, kVersionNeeded);
    Put16(zip, entry.flags);
    Put16(zip, entry.method);
    Put16(zip, kDosTime);
    Put16(zip, kDosDate);
    Put32(zip, entry.crc);
    Put32(zip, static_cast<std::uint32_t>(entry.compressed.size()));
    Put32(zip, entry.size);
    Put16(zip, static_cast<unsigned>(entry.name.size()));
    Put16(zip, 0); // extra field
    Put16(zip, 0); // comment
    Put16(zip, 0); // disk
    Put16(zip, 0); // internal attributes
    Put32(zip, 0x20); // external attributes: archive
    // The local header begins the archive, so its offset is 0.
    Put32(zip, 0);    // local header offset
    zip.insert(zip.end(), entry.name.begin(), entry.name.end());
    const std::uint32_t centralSize = static_cast<std::uint32_t>(zip.size()) - centralStart;

    // End of central directory.
    Put32(zip, 0x06054B50);
    // Disk numbers are 0, and the entry counts on this disk and in all are 1 each.
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, centralSize);
    Put32(zip, centralStart);
    Put16(zip, 0);
    return zip;
}
