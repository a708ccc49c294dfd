#include "core/zip/ZipProbe.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kSpanSig = 0x08074B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
// The end record plus the longest comment it can carry.
constexpr uint64_t kEndSearchSpan = 65557;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The fields of an end-of-central-directory record the probe looks at.
struct EndRecord {
    uint16_t thisDisk;
    uint16_t centralDisk;
    uint32_t centralOffset;
    uint16_t commentLength;
};

EndRecord ReadEnd(const uint8_t* p) { return {Le16(p + 4), Le16(p + 6), Le32(p + 16), Le16(p + 20)}; }

// Checks that the central directory sits where the end record says and, on
// the same disk, that the first local header sits where it says. Returns
// false when a read failed or the central signature is wrong.
bool CheckPlaces(ByteSource& source, const EndRecord& end, int& bits)
{
    uint8_t central[kCentralHeaderSize];
    if (!source.ReadExact(end.centralOffset, central, sizeof central) || Le32(central) != kCentralSig)
        return false;
    bits |= kProbeCentralInPlace;
    // Disk number start of the first entry.
    if (Le16(central + 34) == end.thisDisk) {
        uint8_t local[4];
        if (source.ReadExact(Le32(central + 42), local, sizeof local) && Le32(local) == kLocalSig)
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
    const uint32_t sig = Le32(head);
    if (head[0] == 'M' && head[1] == 'Z')
        bits = kProbeStartsWithMZ;
    else if (sig == kLocalSig)
        bits = kProbeStartsWithLocal;
    else if (sig == kCentralSig)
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
    if (Le32(tail) == kEndSig) {
        endAtEnd = true;
        bits |= kProbeEndRecordFound;
        const EndRecord end = ReadEnd(tail);
        if (end.commentLength == 0)
            bits |= kProbeEndRecordAtEnd;
        if (end.thisDisk == end.centralDisk) {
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
    for (int64_t pos = static_cast<int64_t>(n) - 23; pos >= 0; --pos) {
        const uint8_t* p = window.data() + pos;
        if (Le32(p) != kEndSig)
            continue;
        bits |= kProbeEndRecordFound;
        const EndRecord end = ReadEnd(p);
        if (static_cast<uint64_t>(pos) + kEndRecordSize + end.commentLength == n)
            bits |= kProbeEndRecordAtEnd;
        if (end.thisDisk == end.centralDisk) {
            CheckPlaces(source, end, bits);
            break;
        }
        bits &= ~(kProbeEndRecordFound | kProbeCentralInPlace | kProbeLocalInPlace);
    }
    if (endAtEnd)
        bits |= kProbeEndRecordFound;
    return bits;
}
