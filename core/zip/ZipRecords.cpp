/*
 * Decodes the fixed parts of the end, central and local records at their byte offsets, and finds
 * an end record inside a window of bytes. Central and local records are read only after every
 * variable part is checked against a limit the caller gives. MS-DOS date and time stamps become
 * seconds counted from 1 January 1980. Each decoder fills every field before it tests the
 * signature, so the outcome rests on the returned flag alone.
 */
#include "core/zip/ZipRecords.h"

#include <algorithm>

namespace zipfmt {

bool DecodeEndRecord(const std::uint8_t* p, EndRecord& out)
{
    out.thisDisk = Get16(p + 4);
    out.directoryDisk = Get16(p + 6);
    out.entriesOnDisk = Get16(p + 8);
    out.entriesTotal = Get16(p + 10);
    out.directorySize = Get32(p + 12);
    out.directoryOffset = Get32(p + 16);
    out.commentLength = Get16(p + 20);
    // The fields are filled even when the signature does not match.
    return Get32(p) == kEndSignature;
}

bool DecodeCentralHeader(const std::uint8_t* p, CentralHeader& out)
{
    out.versionMadeBy = Get16(p + 4);
    out.versionNeeded = Get16(p + 6);
    out.flags = Get16(p + 8);
    out.method = Get16(p + 10);
    // The time is the low word at offset 12 and the date the high word at 14.
    out.dosTime = Get16(p + 12);
    out.dosDate = Get16(p + 14);
    out.crc = Get32(p + 16);
    out.compressedSize = Get32(p + 20);
    out.size = Get32(p + 24);
    out.nameLength = Get16(p + 28);
    out.extraLength = Get16(p + 30);
    out.commentLength = Get16(p + 32);
    out.diskStart = Get16(p + 34);
    out.internalAttributes = Get16(p + 36);
    out.externalAttributes = Get32(p + 38);
    out.localHeaderOffset = Get32(p + 42);
    return Get32(p) == kCentralSignature;
}

bool DecodeLocalHeader(const std::uint8_t* p, LocalHeader& out)
{
    out.versionNeeded = Get16(p + 4);
    out.flags = Get16(p + 6);
    out.method = Get16(p + 8);
    out.dosTime = Get16(p + 10);
    out.dosDate = Get16(p + 12);
    out.crc = Get32(p + 14);
    out.compressedSize = Get32(p + 18);
    out.size = Get32(p + 22);
    out.nameLength = Get16(p + 26);
    out.extraLength = Get16(p + 28);
    return Get32(p) == kLocalSignature;
}

std::size_t FindEndRecordIn(const std::uint8_t* window, std::size_t size, std::size_t before, EndRecord& out)
{
    if (size < kEndRecordSize)
        return kNoRecord;
    // before counts the candidate start positions, from 0 up. Capping it at size - 22 + 1 keeps
    // any record found inside the window. With size 30 and before 100, the positions tested are 8
    // down to 0. The search runs backwards, so the match nearest the end is returned.
    std::size_t at = std::min(before, size - kEndRecordSize + 1);
    while (at-- > 0) {
        if (Get32(window + at) == kEndSignature) {
            // The signature has already matched, so the decoder's result is not needed.
            DecodeEndRecord(window + at, out);
            return at;
        }
    }
    return kNoRecord;
}

namespace {

// Reads len bytes at pos into text; a length of 0 reads nothing.
bool ReadPart(ByteSource& source, std::uint64_t pos, std::string& text, std::size_t len)
{
    // The string is sized to len before the read.
    text.assign(len, '\0');
    return len == 0 || source.ReadExact(pos, &text[0], len);
}

} // namespace

RecordFault ReadCentralRecord(ByteSource& source, std::uint64_t position, const CentralLimits& limits,
                              CentralRecord& out)
{
    const std::uint64_t limit = limits.limit;
    // position is tested against limit first, so limit - position cannot wrap around.
    if (position > limit || limit - position < kCentralHeaderSize)
        return RecordFault::HeaderOutside;
    std::uint8_t fixed[kCentralHeaderSize];
    if (!source.ReadExact(position, fixed, sizeof fixed))
        return RecordFault::HeaderUnreadable;
    CentralHeader& h = out.header;
    if (!DecodeCentralHeader(fixed, h))
        return RecordFault::BadSignature;
    // The name length is refused against longestName before any bounds test and before anything is
    // read.
    if (h.nameLength > limits.longestName)
        return RecordFault::NameTooLong;

    // Each part must fit in what is left before the limit after the parts
    // before it. The sums stay far below 2^64: a position below the limit
    // plus three 16-bit lengths.
    const std::uint64_t namePos = position + kCentralHeaderSize;
    // With position 100 and limit 200, namePos is 146, so a 54-byte name fits and a 55-byte name
    // returns NameOutside.
    if (h.nameLength > limit - namePos)
        return RecordFault::NameOutside;
    const std::uint64_t extraPos = namePos + h.nameLength;
    if (h.extraLength > limit - extraPos)
        return RecordFault::ExtraOutside;
    const std::uint64_t commentPos = extraPos + h.extraLength;
    if (h.commentLength > limit - commentPos)
        return RecordFault::CommentOutside;

    if (!ReadPart(source, namePos, out.name, h.nameLength))
        return RecordFault::NameUnreadable;
    out.extra.clear();
    out.comment.clear();
    // Without readExtraAndComment, the extra field and comment stay empty, but they still had to
    // fit within the limit.
    if (limits.readExtraAndComment) {
        if (!ReadPart(source, extraPos, out.extra, h.extraLength))
            return RecordFault::ExtraUnreadable;
        if (!ReadPart(source, commentPos, out.comment, h.commentLength))
            return RecordFault::CommentUnreadable;
    }
    return RecordFault::None;
}

RecordFault ReadLocalRecord(ByteSource& source, std::uint64_t position, std::uint64_t limit, LocalRecord& out)
{
    if (position > limit || limit - position < kLocalHeaderSize)
        return RecordFault::HeaderOutside;
    std::uint8_t fixed[kLocalHeaderSize];
    if (!source.ReadExact(position, fixed, sizeof fixed))
        return RecordFault::HeaderUnreadable;
    LocalHeader& h = out.header;
    if (!DecodeLocalHeader(fixed, h))
        return RecordFault::BadSignature;

    // The name is read before the extra length is checked, so out.name is already filled when
    // ExtraOutside is returned.
    const std::uint64_t namePos = position + kLocalHeaderSize;
    if (h.nameLength > limit - namePos)
        return RecordFault::NameOutside;
    if (!ReadPart(source, namePos, out.name, h.nameLength))
        return RecordFault::NameUnreadable;
    const std::uint64_t extraPos = namePos + h.nameLength;
    if (h.extraLength > limit - extraPos)
        return RecordFault::ExtraOutside;
    // dataPos is where the entry's data begins; nothing checks it against the limit.
    out.dataPos = extraPos + h.extraLength;
    return RecordFault::None;
}

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// algorithm), valid for every date an MS-DOS stamp can hold.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls last.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy counts days from 1 March; (153 * mp + 2) / 5 adds up the lengths of the months before
    // month mp.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

bool DosStampToSeconds(std::uint16_t dosDate, std::uint16_t dosTime, std::int64_t& seconds)
{
    // The year has 7 bits (1980 to 2107), the month 4 bits and the day 5 bits.
    const int year = 1980 + (dosDate >> 9);
    const unsigned month = (dosDate >> 5) & 15;
    const unsigned day = dosDate & 31;
    const unsigned hour = dosTime >> 11;
    const unsigned minute = (dosTime >> 5) & 63;
    // Seconds are stored in two-second units, so a field of 30 gives 60 and is refused.
    const unsigned second = (dosTime & 31) * 2;
    // For example, date 0x0021 and time 0x6000 give 1980-01-01 12:00:00, which is 43200 seconds. A
    // month of 0 or 13 to 15 is refused.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    seconds = CalendarSeconds(year, month, day, hour, minute, second);
    return true;
}

std::int64_t CalendarSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    // The days are counted from 1 January 1980, so 1980-01-02 12:00:00 gives 86400 + 43200 =
    // 129600.
    const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1980, 1, 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace zipfmt
