// One extraction run: what ZP_UnzExec does between a valid command record
// and its result. It opens the archive, walks the directory and hands each
// entry through its stages, talking to the component through the callback
// channel throughout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "worker/engine/central_directory.h"
#include "worker/engine/entry_data.h"
#include "worker/engine/entry_outcome.h"
#include "worker/engine/extraction_options.h"
#include "worker/engine/local_header.h"
#include "worker/engine/placement.h"
#include "worker/engine/platform.h"
#include "worker/engine/selection.h"
#include "worker/engine/stage_types.h"

class CallbackChannel;

// The run owns its stages, each a unit of its own with its state: the
// selection of entries by the patterns (selection.h), the placement of an
// entry's output (placement.h), its data with the password that unlocks
// it (entry_data.h) and the final report (final_report.h). The run itself
// opens the archive, checks each entry's local header and walks the
// selected entries through the stages.
class Extraction {
public:
    Extraction(CallbackChannel& channel, FileSystem& files, CodePages& codes, ExtractionOptions options);
    ~Extraction();

    // Runs and returns the number of entries acted on.
    int Run();
    // The call's result when the command was refused before the run (a
    // negative ZP_RESULT_), else 0.
    std::int32_t Refusal() const { return refusal_; }

private:
    bool Setup();
    ArchiveOpening OpenArchive();
    void ExtractionPass();
    EntryOutcome ProcessEntry(const CentralEntry& entry);
    RunLevel CheckLocal(const CentralEntry& entry, LocalEntry& local);
    EntryOutcome Conclude(const std::string& name, const LocalEntry& local, EntryOutcome outcome);
    void EndOfRun();

    CallbackChannel& channel_;
    FileSystem& files_;
    const ExtractionOptions options_;
    RunTally tally_;
    Selection selection_;
    Placement placement_;
    EntryData entryData_;

    std::string archivePath_;
    std::unique_ptr<ArchiveSource> archive_;
    std::unique_ptr<ArchiveSource> source_; // the archive behind a read-ahead
    ArchiveLayout layout_;
    std::uint64_t dataLimit_ = 0; // entries' data lies before this position
    bool prefixChecked_ = false;  // the first local header has confirmed the prefix
    bool directoryComplete_ = false; // every entry was read; the end record follows
    std::uint64_t directoryEnd_ = 0; // position after the last entry read
    // Data ranges of the entries read so far: overlapping entries are refused.
    std::map<std::uint64_t, std::uint64_t> used_;
    bool ended_ = false; // an error or a stop ended the run early
    std::int32_t refusal_ = 0;
};

// The version line's numbers.
constexpr int kBuildMajor = 1, kBuildMinor = 79, kBuildRelease = 8, kBuildNumber = 1;
