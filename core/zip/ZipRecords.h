// The on-disk records of a zip archive, decoded in one place for the
// component's directory reader and the worker's extraction: the end of
// central directory record, the central file header and the local file
// header, each with the variable parts that follow it (name, extra field,
// comment).
//
// The decoders return plain records and, when the bytes do not make one, a
// fault kind. They know nothing of messages or reports: each caller turns
// a fault into its own way of failing. Every length is checked against the
// limit the caller gives before anything is read or allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/zip/ByteSource.h"
#include "core/zip/LittleEndian.h"

namespace zipfmt {

constexpr std::uint32_t kLocalSignature = 0x04034B50;   // "PK\3\4"
constexpr std::uint32_t kCentralSignature = 0x02014B50; // "PK\1\2"
constexpr std::uint32_t kEndSignature = 0x06054B50;     // "PK\5\6"

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kEncryptionHeaderSize = 12;

// General-purpose flag bits that readers look at.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008; // sizes and CRC follow the data

enum Method : std::uint16_t {
    kStored = 0,
    kShrunk = 1,
    kImploded = 6,
    kDeflated = 8,
};

inline std::uint16_t Get16(const std::uint8_t* p) { return Le16(p); }
inline std::uint32_t Get32(const std::uint8_t* p) { return Le32(p); }

struct EndRecord {
    std::uint16_t thisDisk;        // number of the disk holding this record
    std::uint16_t directoryDisk;   // disk where the central directory starts
    std::uint16_t entriesOnDisk;
    std::uint16_t entriesTotal;    // central headers to read
    std::uint32_t directorySize;   // bytes of central directory
    std::uint32_t directoryOffset; // where the writer put it (without any prefix)
    std::uint16_t commentLength;   // archive comment bytes after the record
};

struct CentralHeader {
    std::uint16_t versionMadeBy;   // low byte: version x 10; high byte: host system (0 = MS-DOS)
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

// The fixed parts. Each takes exactly the record's fixed size in bytes,
// fills every field and returns whether the signature is the record's.
bool DecodeEndRecord(const std::uint8_t* p, EndRecord& out);
bool DecodeCentralHeader(const std::uint8_t* p, CentralHeader& out);
bool DecodeLocalHeader(const std::uint8_t* p, LocalHeader& out);

// The start of the end record nearest to the end of `window` (size bytes)
// among the starts below `before` where a whole record fits, with the
// record decoded into out; npos when there is none. The last signature
// wins because an archive comment may hold an older archive's record.
constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
std::size_t FindEndRecordIn(const std::uint8_t* window, std::size_t size, std::size_t before, EndRecord& out);

// What is wrong with a header and the parts that follow it, in the order
// the reader looks: the fixed part, its signature, then the name, extra
// field and comment. "Outside" is past the caller's limit; "Unreadable"
// inside it, but the source failed to deliver the bytes.
enum class RecordFault {
    None,
    HeaderOutside,
    HeaderUnreadable,
    BadSignature,
    NameTooLong,      // longer than the caller allows
    NameOutside,
    NameUnreadable,
    ExtraOutside,
    ExtraUnreadable,
    CommentOutside,
    CommentUnreadable,
};

struct CentralRecord {
    CentralHeader header;
    std::string name;            // as stored
    std::string extra;           // as stored; left empty unless asked for
    std::string comment;         // as stored; left empty unless asked for
};

struct CentralLimits {
    // Nothing of the header may reach past this position.
    std::uint64_t limit = 0;
    // Names longer than this are refused before they are read.
    std::uint16_t longestName = 0xFFFF;
    // Read the extra field and comment too (their bounds are checked either way).
    bool readExtraAndComment = true;
};

// Reads the central header at `position` with its name (and, when asked,
// extra field and comment). Every part's bounds are checked before any of
// them is read.
RecordFault ReadCentralRecord(ByteSource& source, std::uint64_t position, const CentralLimits& limits,
                              CentralRecord& out);

struct LocalRecord {
    LocalHeader header;
    std::string name;            // as stored
    std::uint64_t dataPos = 0;   // first byte after the header, name and extra field
};

// Reads the local header at `position` and its name, and finds where its
// data starts; nothing of them may reach past `limit`. The data's own
// length is the caller's to check, since it may come from the directory.
RecordFault ReadLocalRecord(ByteSource& source, std::uint64_t position, std::uint64_t limit, LocalRecord& out);

// Seconds since 1 January 1980 00:00 of an MS-DOS date and time, read as a
// calendar time (no time zone). A stamp with a month, day, hour, minute or
// second out of range gives false.
bool DosStampToSeconds(std::uint16_t dosDate, std::uint16_t dosTime, std::int64_t& seconds);

// The same scale for any calendar date and time (month and day from 1).
std::int64_t CalendarSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

} // namespace zipfmt
