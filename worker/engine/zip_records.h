// The on-disk records of a zip archive that extraction reads: the end of
// central directory record, the central file header and the local file
// header. Each is decoded from its fixed-size part into a named struct; the
// variable parts (name, extra field, comment) follow it on disk and are read
// by the caller, which has checked that their lengths fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipfmt {

constexpr std::uint32_t kLocalSignature = 0x04034B50;   // "PK\3\4"
constexpr std::uint32_t kCentralSignature = 0x02014B50; // "PK\1\2"
constexpr std::uint32_t kEndSignature = 0x06054B50;     // "PK\5\6"

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kEncryptionHeaderSize = 12;

// General-purpose flag bits that extraction looks at.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008; // sizes and CRC follow the data

enum Method : std::uint16_t {
    kStored = 0,
    kShrunk = 1,
    kImploded = 6,
    kDeflated = 8,
};

inline std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct EndRecord {
    std::uint16_t thisDisk;        // number of this disk
    std::uint16_t directoryDisk;   // disk where the central directory starts
    std::uint16_t entriesOnDisk;
    std::uint16_t entriesTotal;
    std::uint32_t directorySize;   // bytes of central directory
    std::uint32_t directoryOffset; // where it starts, as recorded (without any prefix)
    std::uint16_t commentLength;
};

struct CentralHeader {
    std::uint16_t versionMadeBy;   // high byte: host system (0 = MS-DOS)
    std::uint16_t versionNeeded;   // low byte: version x 10; high byte checked too
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t dosTime;
    std::uint16_t dosDate;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t size;
    std::uint16_t nameLength;
    std::uint16_t extraLength;
    std::uint16_t commentLength;
    std::uint16_t diskStart;
    std::uint16_t internalAttributes; // bit 0: text
    std::uint32_t externalAttributes; // low byte: MS-DOS attributes
    std::uint32_t localHeaderOffset;  // as recorded (without any prefix)

    std::uint8_t HostSystem() const { return static_cast<std::uint8_t>(versionMadeBy >> 8); }
    // Bytes of this header on disk, fixed part included.
    std::uint32_t TotalSize() const
    {
        return static_cast<std::uint32_t>(kCentralHeaderSize) + nameLength + extraLength + commentLength;
    }
};

struct LocalHeader {
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t dosTime;
    std::uint16_t dosDate;
    std::uint32_t crc;              // 0 when bit 3 is set
    std::uint32_t compressedSize;   // 0 when bit 3 is set
    std::uint32_t size;             // 0 when bit 3 is set
    std::uint16_t nameLength;
    std::uint16_t extraLength;
};

// Each decoder takes exactly the record's fixed size in bytes and checks
// only the signature; range checks belong to whoever knows the file.
bool DecodeEndRecord(const std::uint8_t* p, EndRecord& out);
bool DecodeCentralHeader(const std::uint8_t* p, CentralHeader& out);
bool DecodeLocalHeader(const std::uint8_t* p, LocalHeader& out);

// Seconds since 1 January 1980 00:00 of an MS-DOS date and time, read as a
// calendar time (no time zone). A stamp with a month, day, hour, minute or
// second out of range gives false.
bool DosStampToSeconds(std::uint16_t dosDate, std::uint16_t dosTime, std::int64_t& seconds);

// The same scale for any calendar date and time (month and day from 1).
std::int64_t CalendarSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

} // namespace zipfmt
