#include "worker/engine/local_header.h"

LocalCheck ReadLocalEntry(ArchiveSource& source, std::int64_t position, std::uint64_t dataLimit,
                          const zipfmt::CentralHeader& central, LocalEntry& entry)
{
    entry = LocalEntry{};
    if (position < 0 || static_cast<std::uint64_t>(position) > dataLimit ||
        dataLimit - static_cast<std::uint64_t>(position) < zipfmt::kLocalHeaderSize)
        return LocalCheck::Impossible;
    const std::uint64_t pos = static_cast<std::uint64_t>(position);
    std::uint8_t fixed[zipfmt::kLocalHeaderSize];
    if (!source.ReadAt(pos, fixed, sizeof fixed))
        return LocalCheck::ReadFailed;
    if (!zipfmt::DecodeLocalHeader(fixed, entry.header))
        return LocalCheck::BadSignature;
    const zipfmt::LocalHeader& h = entry.header;

    // All sums stay far below 2^64: a position below the limit plus 16-bit
    // and 32-bit lengths.
    std::uint64_t p = pos + zipfmt::kLocalHeaderSize;
    if (h.nameLength > dataLimit - p)
        return LocalCheck::BadName;
    entry.rawName.assign(h.nameLength, '\0');
    if (h.nameLength != 0 && !source.ReadAt(p, &entry.rawName[0], h.nameLength))
        return LocalCheck::ReadFailed;
    p += h.nameLength;
    if (h.extraLength > dataLimit - p)
        return LocalCheck::BadExtra;
    p += h.extraLength;

    // A local header that defers its sizes to a data descriptor has zeros
    // in them; the central directory has the real values.
    if (h.flags & zipfmt::kFlagDataDescriptor) {
        entry.crc = central.crc;
        entry.compressedSize = central.compressedSize;
        entry.size = central.size;
    } else {
        entry.crc = h.crc;
        entry.compressedSize = h.compressedSize;
        entry.size = h.size;
    }
    if (entry.compressedSize > dataLimit - p)
        return LocalCheck::BadHeader;
    if ((h.flags & zipfmt::kFlagEncrypted) && entry.compressedSize < zipfmt::kEncryptionHeaderSize)
        return LocalCheck::BadHeader;
    entry.headerPos = pos;
    entry.dataPos = p;
    entry.dataEnd = p + entry.compressedSize;
    return LocalCheck::Ok;
}
