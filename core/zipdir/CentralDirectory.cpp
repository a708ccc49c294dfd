#include "core/zipdir/CentralDirectory.h"

#include <algorithm>
#include <optional>

#include "core/zip/LittleEndian.h"
#include "core/zip/ZipNames.h"

ZipCentralFields CentralFieldsOf(const zipfmt::CentralHeader& h)
{
    ZipCentralFields f{};
    f.VersionMadeBy = static_cast<uint8_t>(h.versionMadeBy);
    f.HostSystem = h.HostSystem();
    f.VersionNeeded = h.versionNeeded;
    f.GeneralFlags = h.flags;
    f.Method = h.method;
    f.DosDateTime = h.dosTime | static_cast<uint32_t>(h.dosDate) << 16;
    f.Crc = h.crc;
    f.PackedSize = h.compressedSize;
    f.UnpackedSize = h.size;
    f.NameLength = h.nameLength;
    f.ExtraLength = h.extraLength;
    f.CommentLength = h.commentLength;
    f.DiskStart = h.diskStart;
    f.InternalAttributes = h.internalAttributes;
    f.ExternalAttributes = h.externalAttributes;
    f.LocalHeaderOffset = h.localHeaderOffset;
    return f;
}

DirectoryFault ReadCentralDirectory(ByteSource& source, const EndRecordLocation& end,
                                    const ListingSettings& settings, DirectoryListener& listener, ZipDirList& list,
                                    DirectoryGeometry& geometry)
{
    const zipfmt::EndRecord& record = end.record;
    geometry.lastDisk = record.thisDisk;
    if (geometry.lastDisk > 0)
        geometry.isSpanned = true;

    // The directory ends where the end record (and the comment it counts)
    // begins, so its start follows from its size even when the archive was
    // moved within the file. A directory in another part file of a
    // multi-volume set cannot be reached here: its stored offset is taken,
    // and reading it fails where this file does not hold it.
    int64_t start;
    if (record.directoryDisk == record.thisDisk)
        start = static_cast<int64_t>(end.logicalEnd) - record.directorySize -
                static_cast<int64_t>(zipfmt::kEndRecordSize) - record.commentLength;
    else
        start = record.directoryOffset;
    geometry.zipSOC = start;
    geometry.sfxOffset = end.logicalEnd == zipfmt::kEndRecordSize ? 0 : static_cast<int64_t>(end.logicalEnd);

    if (start != static_cast<int64_t>(record.directoryOffset)) {
        geometry.offsetMismatch = true;
        listener.OffsetMismatch();
    }
    // A directory larger than what precedes its end cannot start in the file.
    if (start < 0)
        return kDirectorySeek;

    listener.DirectoryStarted(record.entriesTotal);
    list.reserve(list.size() + record.entriesTotal);

    // Every length is checked against what the file holds before anything
    // is allocated for it; names longer than a path can hold are refused
    // before they are read.
    const uint64_t fileSize = source.Size();
    zipfmt::CentralLimits limits;
    limits.limit = fileSize;
    limits.longestName = kLongestEntryName;
    uint64_t position = static_cast<uint64_t>(start);
    for (int i = 0; i < record.entriesTotal; ++i) {
        zipfmt::CentralRecord stored;
        const zipfmt::RecordFault fault = zipfmt::ReadCentralRecord(source, position, limits, stored);
        switch (fault) {
        case zipfmt::RecordFault::HeaderOutside:
        case zipfmt::RecordFault::HeaderUnreadable:
            return kDirectoryShortHeader;
        case zipfmt::RecordFault::BadSignature:
            return kDirectoryBadSignature;
        case zipfmt::RecordFault::NameTooLong:
        case zipfmt::RecordFault::NameOutside:
        case zipfmt::RecordFault::NameUnreadable:
            return kDirectoryBadName;
        default:
            break;
        }
        const ZipCentralFields fields = CentralFieldsOf(stored.header);
        if (fields.HostSystem != kHostFat) {
            geometry.archiveHost = fields.HostSystem;
            geometry.archiveVersion = fields.VersionMadeBy;
        }
        if (fault == zipfmt::RecordFault::ExtraOutside || fault == zipfmt::RecordFault::ExtraUnreadable)
            return kDirectorySeek;
        if (fault != zipfmt::RecordFault::None)
            return kDirectoryShortComment;
        position += stored.header.TotalSize();

        auto entry = std::make_unique<ZipDirEntry>();
        static_cast<ZipCentralFields&>(*entry) = fields;
        const std::optional<std::string> name =
            ConvertEntryName(stored.name, fields.GeneralFlags, settings.codePage, fields.HostSystem,
                             fields.VersionMadeBy, settings.oemToAnsi, settings.utf8ToAnsi);
        entry->EntryName = SetSlash(name.value_or(std::string()), 0);
        entry->IsEncrypted = (fields.GeneralFlags & zipfmt::kFlagEncrypted) != 0;
        entry->ExtraBytes = std::move(stored.extra);
        entry->EntryComment = std::move(stored.comment);

        if (!name) {
            listener.NameNotConvertible(i + 1, stored.name);
        } else if (!settings.useDirOnlyEntries && !HasFilePart(entry->EntryName)) {
            ++geometry.dirOnlyCount;
        } else {
            list.push_back(std::move(entry));
            listener.EntryAdded(i + 1, *list.back());
        }
        geometry.sfxOffset = static_cast<int64_t>(
            std::min<uint64_t>(static_cast<uint64_t>(geometry.sfxOffset), fields.LocalHeaderOffset));
        listener.HeaderRead();
    }

    // Nothing may stand between the directory and its end record.
    uint8_t after[zipfmt::kEndRecordSize];
    if (position > fileSize || sizeof after > fileSize - position || !source.ReadExact(position, after, sizeof after))
        return kDirectoryShortHeader;
    if (Le32(after) != zipfmt::kEndSignature)
        return kDirectoryEndMissing;

    geometry.lastDisk = record.thisDisk;
    geometry.sfxOffset += start - static_cast<int64_t>(record.directoryOffset);
    return kDirectoryRead;
}
