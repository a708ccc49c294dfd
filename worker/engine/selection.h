// Selection: which entries of the directory the run acts on, and the names
// they go by. The pre-scan reads the whole directory once, converts each
// name as the component lists it, matches it against the patterns and
// leaves out entries no decoder of this library can handle, with a skip
// report; then it tells the component how many entries and bytes to expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "worker/engine/central_directory.h"
#include "worker/engine/extraction_options.h"
#include "worker/engine/local_header.h"
#include "worker/engine/platform.h"
#include "worker/engine/stage_types.h"

class CallbackChannel;

class Selection {
public:
    Selection(CallbackChannel& channel, CodePages& codes, const ExtractionOptions& options, RunTally& tally);

    // Reads the directory of the opened archive and selects its entries;
    // false when a stop ended the scan (reported).
    bool PreScan(ArchiveSource& source, const ArchiveLayout& layout);
    bool IsSelected(std::uint32_t index) const;
    int Count() const { return selected_; }
    // The patterns that matched no entry, in their order.
    std::vector<std::string> UnmatchedPatterns() const;

    // An entry's name in the ANSI code page, cut to what a Windows path
    // holds (said so when warn), or none when it has no ANSI form.
    std::optional<std::string> EntryName(const CentralEntry& entry, bool warn);
    // Warns when the local header names the entry otherwise.
    void CompareLocalName(const CentralEntry& entry, const LocalEntry& local, const std::string& name);

private:
    std::optional<std::string> ConvertName(const std::string& raw, const zipfmt::CentralHeader& header);
    void StartPatterns();
    bool Select(const std::string& name);
    bool PatternsDone() const;
    int Unsupported(const zipfmt::CentralHeader& header) const;

    CallbackChannel& channel_;
    CodePages& codes_;
    const ExtractionOptions& options_;
    RunTally& tally_;

    enum EntryState : std::uint8_t { kNotSelected, kSelected, kRejected };
    std::vector<std::uint8_t> states_; // per directory entry
    int selected_ = 0;
};
