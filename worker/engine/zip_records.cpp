/*
 * Decodes the three fixed-size zip records from little-endian bytes at fixed offsets, filling a
 * struct only after its signature matches. It also turns MS-DOS date and time stamps into seconds
 * since 1980 through a day count. That day count is shared with callers that put other calendar
 * times on the same scale.
 */
#include "worker/engine/zip_records.h"

namespace zipfmt {

bool DecodeEndRecord(const std::uint8_t* p, EndRecord& out)
{
    if (Get32(p) != kEndSignature)
        return false;
    out.thisDisk = Get16(p + 4);
    out.directoryDisk = Get16(p + 6);
    out.entriesOnDisk = Get16(p + 8);
    out.entriesTotal = Get16(p + 10);
    out.directorySize = Get32(p + 12);
    out.directoryOffset = Get32(p + 16);
    out.commentLength = Get16(p + 20);
    return true;
}

bool DecodeCentralHeader(const std::uint8_t* p, CentralHeader& out)
{
    if (Get32(p) != kCentralSignature)
        return false;
    out.versionMadeBy = Get16(p + 4);
    out.versionNeeded = Get16(p + 6);
    out.flags = Get16(p + 8);
    out.method = Get16(p + 10);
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
    return true;
}

bool DecodeLocalHeader(const std::uint8_t* p, LocalHeader& out)
{
    if (Get32(p) != kLocalSignature)
        return false;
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
    return true;
}

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// algorithm), valid for every date an MS-DOS stamp can hold.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    // Moves January and February to the end of the previous year, so the leap day falls last; for
    // example, 1980-02-01 becomes month 11 of 1979, with doy 337.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

bool DosStampToSeconds(std::uint16_t dosDate, std::uint16_t dosTime, std::int64_t& seconds)
{
    // The year is bits 15–9 counted from 1980, the month bits 8–5 and the day bits 4–0; seconds
    // are stored halved, so a time of 0x0001 gives 2 seconds.
    const int year = 1980 + (dosDate >> 9);
    const unsigned month = (dosDate >> 5) & 15;
    const unsigned day = dosDate & 31;
    const unsigned hour = dosTime >> 11;
    const unsigned minute = (dosTime >> 5) & 63;
    const unsigned second = (dosTime & 31) * 2;
    // The bit fields let the hour reach 31 and the seconds reach 62, so these are checked; the
    // year needs no check, since 7 bits give 1980 to 2107.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    seconds = CalendarSeconds(year, month, day, hour, minute, second);
    return true;
}

std::int64_t CalendarSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    // Subtracting the day count of 1980-01-01 moves the epoch; for example, 1980-01-02 12:00:00
    // gives 1 day, 86400 + 43200 = 129600 seconds.
    const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1980, 1, 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace zipfmt
