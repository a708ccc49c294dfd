// An entry's local header, checked against the file and the central
// directory before its data is touched.
#pragma once

#include <cstdint>
#include <string>

#include "worker/engine/platform.h"
#include "core/zip/ZipRecords.h"

struct LocalEntry {
    zipfmt::LocalHeader header;
    std::string rawName;
    std::uint64_t headerPos = 0;
    std::uint64_t dataPos = 0;      // first byte after header, name and extra field
    std::uint64_t dataEnd = 0;      // one past its stored data
    // What extraction uses: the local header's values, or the central ones
    // when the local header defers them to a data descriptor.
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
};

enum class LocalCheck {
    Ok,
    Impossible,   // the header is not inside the area before the directory
    ReadFailed,   // the system failed to read
    BadSignature,
    BadHeader,    // its data would run past the area, or is too short to hold an encryption header
    BadName,      // the name runs past the area
    BadExtra,     // the extra field runs past the area
};

// Reads the header at position; everything of the entry must lie before
// dataLimit (the start of the central directory).
LocalCheck ReadLocalEntry(ArchiveSource& source, std::int64_t position, std::uint64_t dataLimit,
                          const zipfmt::CentralHeader& central, LocalEntry& entry);
