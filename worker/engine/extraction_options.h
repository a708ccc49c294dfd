// The options of a run, from the command record: read by the run and its
// stages, never changed during it.
#pragma once

#include <cstdint>
#include <string>

#include "core/zip/ZipDirEntry.h"
#include "worker/protocol/ZpRecords.h"

// How much the run says beyond what it is asked (the command's Quiet).
enum class Quietness {
    Normal,        // 0: the "Archive:" line, the test summaries in full
    Brief,         // 1 (and any other value below 2): no "Archive:" line, short test summaries
    NoTestSummary, // 2 and above: no test summaries either
};

// Whose line ends become CR LF (the command's TextConversion).
enum class LineEndConversion {
    Never,       // 0
    TextEntries, // 1: entries flagged as text
    All,         // any other value
};

struct ExtractionOptions {
    bool testOnly = false;
    Quietness quiet = Quietness::Normal;
    bool haveOwnerWindow = false;
    LineEndConversion lineEnds = LineEndConversion::Never;
    bool update = false;
    bool freshen = false;
    bool keepFolderNames = false;
    bool overwriteAll = false;
    ZpSpecEntry* specs = nullptr;
    int specCount = 0;
    std::string archivePath;
    bool toMemory = false;
    // The caller's block for the first entry; a run from memory may be
    // handed another one per entry (the entry's data keeps that).
    std::uint8_t* outBlock = nullptr;
    std::uint32_t outBlockSize = 0;
    bool fromMemory = false;
    const void* inBlock = nullptr;
    std::uint32_t inBlockSize = 0;
    int passwordTries = 0;
    std::string password;
    // The command's NameCodePage: 0 automatic, 2 OEM, any other none.
    CPOpts nameCodePage = cpAuto;
    std::string extractFolder;
    // For fuzzing only, never set from a command record: accept any
    // password and any CRC, so that mutated data reaches the decoders.
    bool skipChecks = false;

    // Entries are written to files, or into the caller's block; a test
    // writes neither.
    bool ToFile() const { return !testOnly && !toMemory; }
    bool ToMemory() const { return toMemory && !testOnly; }

    static ExtractionOptions FromCommand(const ZpUnzipCommand& command);
};
