#include "core/zip/EndRecord.h"

#include <algorithm>
#include <vector>

#include "core/zip/LittleEndian.h"

namespace {

constexpr uint32_t kSpanMarker = 0x08074B50;
constexpr size_t kEndRecordSize = zipfmt::kEndRecordSize;
// Offsets are 32-bit: a file this large cannot be an archive of this format.
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;
// Trailing bytes below this count may be filler.
constexpr size_t kFillerLimit = 512;

} // namespace

bool IsFillerTail(const uint8_t* bytes, size_t count)
{
    if (count >= kFillerLimit)
        return false;
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return static_cast<int8_t>(b) < 47; });
}

EndRecordTail SearchEndRecord(ByteSource& source, uint64_t span, size_t skipLast)
{
    EndRecordTail tail;
    const uint64_t size = source.Size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, span));
    if (n < kEndRecordSize)
        return tail;
    tail.start = size - n;
    tail.bytes.resize(n);
    if (!source.ReadExact(tail.start, tail.bytes.data(), n))
        return tail;
    const size_t places = n - kEndRecordSize + 1;
    if (skipLast < places)
        tail.at = zipfmt::FindEndRecordIn(tail.bytes.data(), n, places - skipLast, tail.record);
    return tail;
}

EndRecordLocation FindEndRecord(ByteSource& source)
{
    EndRecordLocation at;

    uint8_t head[8];
    if (source.ReadExact(0, head, sizeof head) && Le32(head) == kSpanMarker &&
        Le32(head + 4) == zipfmt::kLocalSignature)
        at.spanMarker = true;

    const uint64_t size = source.Size();
    if (size > kLargestFile) {
        at.realFileSize = size;
        at.outcome = EndRecordOutcome::TooLarge;
        return at;
    }
    at.realFileSize = at.logicalEnd = size;
    if (size < kEndRecordSize)
        return at;

    // The usual case: no comment, the record ends the file.
    uint8_t tail[kEndRecordSize];
    zipfmt::EndRecord last;
    if (source.ReadExact(size - kEndRecordSize, tail, sizeof tail) && zipfmt::DecodeEndRecord(tail, last)) {
        at.record = last;
        at.endOffset = size - kEndRecordSize;
        at.outcome = EndRecordOutcome::Found;
        return at;
    }

    // The record at the very end was looked at above.
    const EndRecordTail searched = SearchEndRecord(source, kEndRecordSearchSpan, 1);
    if (searched.at != zipfmt::kNoRecord) {
        const std::vector<uint8_t>& window = searched.bytes;
        const size_t n = window.size();
        const uint64_t base = searched.start;
        const size_t p = searched.at;
        at.record = searched.record;
        at.endOffset = base + p;
        const size_t afterRecord = p + kEndRecordSize;
        const size_t c = at.record.commentLength;
        // The comment, or what the file holds of it.
        at.comment.assign(reinterpret_cast<const char*>(&window[afterRecord]), std::min(c, n - afterRecord));
        const size_t zipEnd = afterRecord + c;  // within the window, or past it
        if (zipEnd != n) {
            // The zip data ends at the comment's end, whether bytes follow it
            // or the file stops short of it.
            at.logicalEnd = base + zipEnd;
            if (zipEnd < n)
                at.garbageAfterComment = !IsFillerTail(&window[zipEnd], n - zipEnd);
        }
        at.outcome = EndRecordOutcome::Found;
    }
    return at;
}
