// Finding an archive's central directory and reading its entries.
#pragma once

#include <cstdint>
#include <string>

#include "worker/engine/platform.h"
#include "worker/engine/run_levels.h"
#include "core/zip/ZipRecords.h"

class CallbackChannel;

// Where the parts of an opened archive are, in file positions.
struct ArchiveLayout {
    std::uint64_t endRecordPos = 0;  // the end record; the directory ends here
    std::uint64_t directoryStart = 0; // where the first central header really is
    std::uint32_t entries = 0;
    // Added to every recorded offset: the length of a stub before the
    // archive (positive), or of bytes missing from its start (negative).
    std::int64_t prefix = 0;
    RunLevel level = kRunClean; // the run level that opening reached
};

enum class OpenResult { Opened, Empty, Failed };

// Searches the end record within the last 66000 bytes, refuses multi-disk
// archives, works out the prefix and checks the directory's signature;
// reports what it finds through the channel.
OpenResult LocateCentralDirectory(ArchiveSource& source, const std::string& archivePath, CallbackChannel& channel,
                                  ArchiveLayout& layout);

struct CentralEntry {
    zipfmt::CentralHeader header;
    std::string rawName;          // the name as stored
    std::uint32_t index = 0;      // position in the directory, from 0
    std::uint64_t position = 0;   // of its header
};

enum class CentralRead { Ok, Bad, ReadFailed };

// Reads the central header at position (which must lie inside the
// directory) and moves position past it, name, extra field and comment.
CentralRead ReadCentralEntry(ArchiveSource& source, const ArchiveLayout& layout, std::uint64_t& position,
                             CentralEntry& entry);
