// The final report: patterns that matched nothing, the end record after
// the directory, the run's summary for a test, and the summaries of the
// levels for whoever follows the run closely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker/engine/extraction_options.h"
#include "worker/engine/platform.h"
#include "worker/engine/stage_types.h"

class CallbackChannel;

// What the end of a run that went through the directory looks back on.
struct RunEnd {
    std::string archivePath;
    std::vector<std::string> unmatchedPatterns;
    // When the directory was read to its last entry, the end record
    // follows it here.
    ArchiveSource* archive = nullptr;
    bool directoryComplete = false;
    std::uint64_t directoryEnd = 0;
    int selected = 0;
    int badPasswords = 0;
};

// Reports what the run left undone and its test summary; settles the
// run's level.
void ReportEndOfRun(CallbackChannel& channel, const ExtractionOptions& options, const RunEnd& end, RunTally& tally);

// The summaries of the levels, at the very end of every run.
void ReportLevels(CallbackChannel& channel, ArchiveOpening opened, RunLevel level, int selected);
