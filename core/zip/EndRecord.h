// The end-of-central-directory record: decoding it and finding it at the
// end of an archive file, behind a comment and possibly behind bytes that
// some tool appended after the zip data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/zip/ByteSource.h"
#include "core/zip/ZipRecords.h"

// The end record plus the longest comment it can carry: how far back the
// search looks.
constexpr uint64_t kEndRecordSearchSpan = 65535 + zipfmt::kEndRecordSize;

enum class EndRecordOutcome {
    Found,
    NotFound,   // no record in the last 65557 bytes, or the file is too short
    TooLarge,   // 4 GB or more: offsets of this format cannot address it
};

// What the search learnt about the file.
struct EndRecordLocation {
    EndRecordOutcome outcome = EndRecordOutcome::NotFound;
    zipfmt::EndRecord record{};
    // Physical size of the file.
    uint64_t realFileSize = 0;
    // Where the zip data ends: the file size, less any bytes found after the
    // comment (more when the comment is cut short by the end of the file, so
    // that the directory start computed from it stays right).
    uint64_t logicalEnd = 0;
    // Offset of the record in the file.
    uint64_t endOffset = 0;
    // The archive comment bytes as stored; empty when the record ends the file.
    std::string comment;
    // Bytes after the comment that are not filler: the caller warns about them.
    bool garbageAfterComment = false;
    // The file starts with the multi-volume marker followed by a local header.
    bool spanMarker = false;
};

// Bytes following the zip data are filler, not worth a warning, when there
// are fewer than 512 and each, read as a signed 8-bit number, is below 47
// (zeros, blanks, bytes 0x80 to 0xFF: what padding tools write).
bool IsFillerTail(const uint8_t* bytes, size_t count);

// The last bytes of a file and the end record found in them.
struct EndRecordTail {
    std::vector<uint8_t> bytes;      // the bytes read, which end the file
    uint64_t start = 0;              // their position in the file
    size_t at = zipfmt::kNoRecord;   // the record's position within them, if found
    zipfmt::EndRecord record{};
};

// Reads the file's last `span` bytes (the whole file when it is shorter)
// and searches them backwards for the end record: the match nearest to the
// end wins, as a comment may hold an older archive's record. The last
// `skipLast` places a record could start at are passed over (a caller that
// has looked there already). Nothing is read from a file too short to hold
// a record; `at` stays kNoRecord when none is found or the read fails. The
// span decides which damaged archives are still found, so each reader keeps
// its own.
EndRecordTail SearchEndRecord(ByteSource& source, uint64_t span, size_t skipLast = 0);

// Finds the end record. One 22-byte read when the record ends the file;
// otherwise one read of at most 65557 bytes searched backwards, where the
// match nearest to the end wins.
EndRecordLocation FindEndRecord(ByteSource& source);
