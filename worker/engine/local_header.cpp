/*
 * Reads one entry's local header at the offset the directory gives. It checks that header, name,
 * extra field and data all lie before the directory, and fills a LocalEntry with the CRC and sizes
 * that extraction uses.
 */
#include "worker/engine/local_header.h"

LocalCheck ReadLocalEntry(ArchiveSource& source, std::int64_t position, std::uint64_t dataLimit,
                          const zipfmt::CentralHeader& central, LocalEntry& entry)
{
    // Cleared first, so a failed check leaves nothing from an earlier entry.
    entry = LocalEntry{};
    if (position < 0)
        return LocalCheck::Impossible;
    const std::uint64_t pos = static_cast<std::uint64_t>(position);
    ArchiveByteSource bytes(source);
    zipfmt::LocalRecord record;
    const zipfmt::RecordFault fault = zipfmt::ReadLocalRecord(bytes, pos, dataLimit, record);
    // The header is kept for reporting even when the signature, name or extra field failed; it is
    // left zeroed only when it could not be read at all.
    if (fault != zipfmt::RecordFault::HeaderOutside && fault != zipfmt::RecordFault::HeaderUnreadable)
        entry.header = record.header;
    switch (fault) {
    case zipfmt::RecordFault::None: break;
    case zipfmt::RecordFault::HeaderOutside: return LocalCheck::Impossible;
    case zipfmt::RecordFault::BadSignature: return LocalCheck::BadSignature;
    case zipfmt::RecordFault::NameOutside: return LocalCheck::BadName;
    case zipfmt::RecordFault::ExtraOutside: return LocalCheck::BadExtra;
    default: return LocalCheck::ReadFailed;
    }
    const zipfmt::LocalHeader& h = entry.header;
    entry.rawName = std::move(record.name);
    const std::uint64_t p = record.dataPos;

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
    // Compared against the room left rather than p + size, so a huge size cannot wrap: for
    // example, a limit of 1000, data at 900 and 150 bytes gives 150 > 100, so the header is
    // refused.
    if (entry.compressedSize > dataLimit - p)
        return LocalCheck::BadHeader;
    // An encrypted entry must at least hold its encryption header.
    if ((h.flags & zipfmt::kFlagEncrypted) && entry.compressedSize < zipfmt::kEncryptionHeaderSize)
        return LocalCheck::BadHeader;
    entry.headerPos = pos;
    entry.dataPos = p;
    entry.dataEnd = p + entry.compressedSize;
    return LocalCheck::Ok;
}
