#include "core/zipdir/ZipProbe.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/zip/ZipRecords.h"

namespace {

constexpr uint32_t kSpanSig = 0x08074B50;
constexpr size_t kEndRecordSize = zipfmt::kEndRecordSize;
// The end record plus the longest comment it can carry.
constexpr uint64_t kEndSearchSpan = 65535 + kEndRecordSize;

// Checks that the central directory sits where the end record says and, on
// the same disk, that the first local header sits where it says. Returns
// false when a read failed or the central signature is wrong.
bool CheckPlaces(ByteSource& source, const zipfmt::EndRecord& end, int& bits)
{
    uint8_t bytes[zipfmt::kCentralHeaderSize];
    zipfmt::CentralHeader central;
    if (!source.ReadExact(end.directoryOffset, bytes, sizeof bytes) || !zipfmt::DecodeCentralHeader(bytes, central))
        return false;
    bits |= kProbeCentralInPlace;
    if (central.diskStart == end.thisDisk) {
        uint8_t local[4];
        if (source.ReadExact(central.localHeaderOffset, local, sizeof local) &&
            zipfmt::Get32(local) == zipfmt::kLocalSignature)
            bits |= kProbeLocalInPlace;
    }
    return true;
}

} // namespace

int ProbeZip(ByteSource& source)
{
    uint8_t head[4];
    if (!source.ReadExact(0, head, sizeof head))
        return 0;
    int bits = 0;
    const uint32_t sig = zipfmt::Get32(head);
    if (head[0] == 'M' && head[1] == 'Z')
        bits = kProbeStartsWithMZ;
    else if (sig == zipfmt::kLocalSignature)
        bits = kProbeStartsWithLocal;
    else if (sig == zipfmt::kCentralSignature)
        bits = kProbeStartsWithCentral;
    else if (sig == kSpanSig)
        bits = kProbeStartsWithSpanMarker;

    const uint64_t size = source.Size();
    if (size < kEndRecordSize)
        return 0;
    uint8_t tail[kEndRecordSize];
    if (!source.ReadExact(size - kEndRecordSize, tail, sizeof tail))
        return 0;
    bool endAtEnd = false;
    zipfmt::EndRecord end;
    if (zipfmt::DecodeEndRecord(tail, end)) {
        endAtEnd = true;
        bits |= kProbeEndRecordFound;
        if (end.commentLength == 0)
            bits |= kProbeEndRecordAtEnd;
        if (end.thisDisk == end.directoryDisk) {
            CheckPlaces(source, end, bits);
            return bits;
        }
        bits &= ~(kProbeEndRecordFound | kProbeCentralInPlace | kProbeLocalInPlace);
    }

    // No usable end record at the very end: search backwards through the
    // span a comment could cover.
    const uint64_t n = std::min(size, kEndSearchSpan);
    std::vector<uint8_t> window(static_cast<size_t>(n));
    const uint64_t base = size - n;
    if (!source.ReadExact(base, window.data(), window.size()))
        return endAtEnd ? bits | kProbeEndRecordFound : bits;
    // Starts from n - 23: the record at n - 22 was looked at above. A record
    // of another disk does not end the search.
    for (size_t before = static_cast<size_t>(n) - kEndRecordSize;;) {
        const size_t pos = zipfmt::FindEndRecordIn(window.data(), window.size(), before, end);
        if (pos == zipfmt::kNoRecord)
            break;
        bits |= kProbeEndRecordFound;
        if (static_cast<uint64_t>(pos) + kEndRecordSize + end.commentLength == n)
            bits |= kProbeEndRecordAtEnd;
        if (end.thisDisk == end.directoryDisk) {
            CheckPlaces(source, end, bits);
            break;
        }
        bits &= ~(kProbeEndRecordFound | kProbeCentralInPlace | kProbeLocalInPlace);
        before = pos;
    }
    if (endAtEnd)
        bits |= kProbeEndRecordFound;
    return bits;
}
