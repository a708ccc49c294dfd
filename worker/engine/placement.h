// Placement: where an entry written to a file goes. Its name may be
// renamed by the component, is mapped under the base folder (folders made
// on the way), the full path may be changed by the component, and a file
// already there is weighed against the entry and the component asked.
#pragma once

#include <optional>
#include <string>

#include "worker/engine/central_directory.h"
#include "worker/engine/entry_outcome.h"
#include "worker/engine/extraction_options.h"
#include "worker/engine/local_header.h"
#include "worker/engine/platform.h"
#include "worker/engine/stage_types.h"

class CallbackChannel;

class Placement {
public:
    Placement(CallbackChannel& channel, FileSystem& files, const ExtractionOptions& options, RunTally& tally);

    // Takes the folder the entries go below, made absolute; false when it
    // is too long for its entries' paths (said so).
    bool SetBaseFolder(const std::string& folder);

    // Settles the entry's name and its target. Steps that may settle the
    // entry early return its outcome then, nothing when it goes on.
    std::optional<EntryOutcome> Place(const CentralEntry& entry, const LocalEntry& local, std::string& name,
                                      Target& target);

private:
    void ForwardDosBackslashes(const CentralEntry& entry, std::string& name);
    std::optional<EntryOutcome> AskEntryName(std::string& name, bool& fromComponent);
    std::optional<EntryOutcome> AskOutputPath(std::string& path);
    std::optional<EntryOutcome> CheckExisting(const CentralEntry& entry, const LocalEntry& local,
                                              const std::string& name, const Target& target);

    CallbackChannel& channel_;
    FileSystem& files_;
    const ExtractionOptions& options_;
    RunTally& tally_;

    std::string baseFolder_; // absolute, ends with "\"
    bool dosNameWarned_ = false;
};
