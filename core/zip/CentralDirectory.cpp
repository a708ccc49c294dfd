#include "core/zip/CentralDirectory.h"

#include <algorithm>
#include <optional>

#include "core/zip/LittleEndian.h"
#include "core/zip/ZipNames.h"

CentralHeader DecodeCentralHeader(const uint8_t* p)
{
    CentralHeader h;
    h.signature = Le32(p);
    ZipCentralFields& f = h.fields;
    f.VersionMadeBy = p[4];
    f.HostSystem = p[5];
    f.VersionNeeded = Le16(p + 6);
    f.GeneralFlags = Le16(p + 8);
    f.Method = Le16(p + 10);
    f.DosDateTime = Le32(p + 12);
    f.Crc = Le32(p + 16);
    f.PackedSize = Le32(p + 20);
    f.UnpackedSize = Le32(p + 24);
    f.NameLength = Le16(p + 28);
    f.ExtraLength = Le16(p + 30);
    f.CommentLength = Le16(p + 32);
    f.DiskStart = Le16(p + 34);
    f.InternalAttributes = Le16(p + 36);
    f.ExternalAttributes = Le32(p + 38);
    f.LocalHeaderOffset = Le32(p + 42);
    return h;
}

namespace {

// Reads the directory front to back. Every length is checked against
// what the file still holds before anything is allocated for it.
class DirectoryCursor {
public:
    DirectoryCursor(ByteSource& source, uint64_t start) : source_(source), size_(source.Size()), pos_(start) {}

    bool Read(void* buffer, size_t len)
    {
        if (pos_ > size_ || len > size_ - pos_ || !source_.ReadExact(pos_, buffer, len))
            return false;
        pos_ += len;
        return true;
    }

    bool ReadText(std::string& text, size_t len)
    {
        if (pos_ > size_ || len > size_ - pos_)
            return false;
        text.resize(len);
        return len == 0 || Read(&text[0], len);
    }

private:
    ByteSource& source_;
    const uint64_t size_;
    uint64_t pos_;
};

} // namespace

DirectoryFault ReadCentralDirectory(ByteSource& source, const EndRecordLocation& end, const ListingSettings& settings,
                         DirectoryListener& listener, ZipDirList& list, DirectoryGeometry& geometry)
{
    const EndRecord& record = end.record;
    geometry.lastDisk = record.thisDisk;
    if (geometry.lastDisk > 0)
        geometry.isSpanned = true;

    // The directory ends where the end record (and the comment it counts)
    // begins, so its start follows from its size even when the archive was
    // moved within the file. A directory in another part file of a
    // multi-volume set cannot be reached here: its stored offset is taken,
    // and reading it fails where this file does not hold it.
    int64_t start;
    if (record.centralDisk == record.thisDisk)
        start = static_cast<int64_t>(end.logicalEnd) - record.centralSize - static_cast<int64_t>(kEndRecordSize) -
                record.commentLength;
    else
        start = record.centralOffset;
    geometry.zipSOC = start;
    geometry.sfxOffset = end.logicalEnd == kEndRecordSize ? 0 : static_cast<int64_t>(end.logicalEnd);

    if (start != static_cast<int64_t>(record.centralOffset)) {
        geometry.offsetMismatch = true;
        listener.OffsetMismatch();
    }
    // A directory larger than what precedes its end cannot start in the file.
    if (start < 0)
        return kDirectorySeek;

    listener.DirectoryStarted(record.totalEntries);
    list.reserve(list.size() + record.totalEntries);

    DirectoryCursor cursor(source, static_cast<uint64_t>(start));
    for (int i = 0; i < record.totalEntries; ++i) {
        uint8_t fixed[kCentralHeaderSize];
        if (!cursor.Read(fixed, sizeof fixed))
            return kDirectoryShortHeader;
        const CentralHeader header = DecodeCentralHeader(fixed);
        if (header.signature != kCentralHeaderSignature)
            return kDirectoryBadSignature;
        // Refused before reading, so no name longer than a path can hold
        // ever reaches a buffer.
        std::string stored;
        if (header.fields.NameLength > kLongestEntryName || !cursor.ReadText(stored, header.fields.NameLength))
            return kDirectoryBadName;

        if (header.fields.HostSystem != kHostFat) {
            geometry.archiveHost = header.fields.HostSystem;
            geometry.archiveVersion = header.fields.VersionMadeBy;
        }

        auto entry = std::make_unique<ZipDirEntry>();
        static_cast<ZipCentralFields&>(*entry) = header.fields;
        const std::optional<std::string> name =
            ConvertEntryName(stored, header.fields.GeneralFlags, settings.codePage, header.fields.HostSystem,
                             header.fields.VersionMadeBy, settings.oemToAnsi, settings.utf8ToAnsi);
        entry->EntryName = SetSlash(name.value_or(std::string()), 0);
        entry->IsEncrypted = (header.fields.GeneralFlags & 1) != 0;
        if (!cursor.ReadText(entry->ExtraBytes, header.fields.ExtraLength))
            return kDirectorySeek;
        if (!cursor.ReadText(entry->EntryComment, header.fields.CommentLength))
            return kDirectoryShortComment;

        if (!name) {
            listener.NameNotConvertible(i + 1, stored);
        } else if (!settings.useDirOnlyEntries && !HasFilePart(entry->EntryName)) {
            ++geometry.dirOnlyCount;
        } else {
            list.push_back(std::move(entry));
            listener.EntryAdded(i + 1, *list.back());
        }
        geometry.sfxOffset = static_cast<int64_t>(
            std::min<uint64_t>(static_cast<uint64_t>(geometry.sfxOffset), header.fields.LocalHeaderOffset));
        listener.HeaderRead();
    }

    // Nothing may stand between the directory and its end record.
    uint8_t after[kEndRecordSize];
    if (!cursor.Read(after, sizeof after))
        return kDirectoryShortHeader;
    if (Le32(after) != kEndRecordSignature)
        return kDirectoryEndMissing;

    geometry.lastDisk = record.thisDisk;
    geometry.sfxOffset += start - static_cast<int64_t>(record.centralOffset);
    return kDirectoryRead;
}
