#include "worker/engine/central_directory.h"

#include <algorithm>
#include <vector>

#include "core/base/Format.h"
#include "core/zip/EndRecord.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

namespace {

// The end record and its comment (at most 65535 bytes) sit in the file's
// last 66000 bytes: the worker looks a little further back than the
// component's directory reader (kEndRecordSearchSpan).
constexpr std::uint64_t kEndSearchSpan = 66000;

bool SignatureAt(ArchiveSource& source, std::uint64_t limit, std::int64_t pos, std::uint32_t signature)
{
    std::uint8_t b[4];
    if (pos < 0 || static_cast<std::uint64_t>(pos) > limit || limit - static_cast<std::uint64_t>(pos) < 4)
        return false;
    return source.ReadAt(static_cast<std::uint64_t>(pos), b, 4) && zipfmt::Get32(b) == signature;
}

} // namespace

OpenResult LocateCentralDirectory(ArchiveSource& source, const std::string& archivePath, CallbackChannel& channel,
                                  ArchiveLayout& layout)
{
    layout = ArchiveLayout{};
    // The last signature wins: a comment may hold an older archive's record.
    ArchiveByteSource bytes(source);
    const EndRecordTail tail = SearchEndRecord(bytes, kEndSearchSpan);
    if (tail.at == zipfmt::kNoRecord) {
        channel.ErrorReport(report::kEndRecordMissing);
        return OpenResult::Failed;
    }
    layout.endRecordPos = tail.start + tail.at;
    const zipfmt::EndRecord& end = tail.record;

    if (end.thisDisk == 1 && end.directoryDisk == 1) {
        // Some archivers number a single disk 1.
        channel.Message(0, Format("maybe a pak bug in %s", archivePath.c_str()));
        layout.level = kRunWarning;
    } else if (end.thisDisk != 0 || end.directoryDisk != 0) {
        channel.ErrorReport(report::kSeveralDisks);
        layout.level = kRunNothingDone;
        return OpenResult::Failed;
    }

    // Where the directory really starts (it ends at the end record) against
    // where the record says it starts: the difference is a stub before the
    // archive, or bytes missing from it.
    std::int64_t recorded = end.directoryOffset;
    const std::int64_t realStart = static_cast<std::int64_t>(layout.endRecordPos) - end.directorySize;
    std::int64_t prefix = realStart - recorded;
    if (prefix < 0) {
        channel.Message(0, "missing bytes in zipfile");
        layout.level = std::max(layout.level, kRunError);
    } else if (prefix > 0) {
        if (recorded == 0 && end.entriesTotal != 0) {
            // A writer that left the offset out: the directory is where it
            // ends up, and the local offsets are taken as they are.
            channel.Message(0, "NULL central dir");
            recorded = prefix;
            prefix = 0;
            layout.level = std::max(layout.level, kRunError);
        } else {
            channel.Send(kWarning, "extra bytes at start of zipfile");
            layout.level = std::max(layout.level, kRunWarning);
        }
    }

    if (end.entriesTotal == 0 && end.directorySize == 0) {
        channel.Message(0, "Empty zipfile");
        layout.level = std::max(layout.level, kRunWarning);
        return OpenResult::Empty;
    }

    std::int64_t start = recorded + prefix;
    if (!SignatureAt(source, layout.endRecordPos, start, zipfmt::kCentralSignature)) {
        prefix = 0;
        start = recorded;
        if (!SignatureAt(source, layout.endRecordPos, start, zipfmt::kCentralSignature)) {
            channel.ErrorReport(report::kDirectoryMissing);
            layout.level = std::max(layout.level, kRunFatal);
            return OpenResult::Failed;
        }
    }
    layout.directoryStart = static_cast<std::uint64_t>(start);
    layout.prefix = prefix;
    layout.entries = end.entriesTotal;
    return OpenResult::Opened;
}

CentralRead ReadCentralEntry(ArchiveSource& source, const ArchiveLayout& layout, std::uint64_t& position,
                             CentralEntry& entry)
{
    // Every header, name, extra field and comment lies inside the directory,
    // which cannot extend past the end record.
    ArchiveByteSource bytes(source);
    zipfmt::CentralLimits limits;
    limits.limit = layout.endRecordPos;
    limits.readExtraAndComment = false;
    zipfmt::CentralRecord record;
    switch (zipfmt::ReadCentralRecord(bytes, position, limits, record)) {
    case zipfmt::RecordFault::None:
        break;
    case zipfmt::RecordFault::HeaderUnreadable:
    case zipfmt::RecordFault::NameUnreadable:
        return CentralRead::ReadFailed;
    default:
        return CentralRead::Bad;
    }
    entry.header = record.header;
    entry.rawName = std::move(record.name);
    entry.position = position;
    position += record.header.TotalSize();
    return CentralRead::Ok;
}
