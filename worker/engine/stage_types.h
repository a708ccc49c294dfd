// The small values the run and its stages hand each other: where an entry
// goes, the run's counts and level, and how the archive opened.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "worker/engine/platform.h"
#include "worker/engine/run_levels.h"

class CallbackChannel;

// A folder on the way to a target, held as itself.
struct FolderOnTheWay {
    std::string path;
    std::unique_ptr<HeldFolder> held;
};

// Where an entry is written when it goes to a file.
struct Target {
    std::string path; // the full output path
    // Each folder between the base folder and the file, held until the
    // entry is in place or given up.
    std::vector<FolderOnTheWay> folders;
};

// The run's counts and level, kept up by every stage that reaches them.
struct RunTally {
    RunLevel level = kRunClean;
    int skipped = 0; // entries left out (with a skip report, or a name with no ANSI form)
    int actedOn = 0; // entries written or tested, and folder entries made
    int tested = 0;

    void Raise(RunLevel reached) { level = std::max(level, reached); }
};

// Tells the component that an entry is skipped (a ZP_SKIP_ reason, and an
// entry's error number or 0), and counts it.
void ReportSkipped(CallbackChannel& channel, RunTally& tally, const std::string& name, int reason, int error);

enum class ArchiveOpening { Opened, NotFound, Folder, Done };
