// What became of one entry, as the run goes on from it: a result to report
// (written or tested, or an entry error number), an entry dropped or
// skipped, or an error report that ends the run.
#pragma once

#include <cstdint>

#include "worker/engine/run_levels.h"

class EntryOutcome {
public:
    enum class Kind {
        Result,  // written or tested (kEntryDone), or failed with an entry error number
        Ignored, // dropped without a skip report
        Skipped, // skipped, its skip report already sent
        EndsRun, // the run ends with this error report
    };

    static constexpr EntryOutcome Of(EntryResult result) { return EntryOutcome(Kind::Result, result, 0); }
    static constexpr EntryOutcome Done() { return Of(kEntryDone); }
    static constexpr EntryOutcome Ignored() { return EntryOutcome(Kind::Ignored, kEntryDone, 0); }
    static constexpr EntryOutcome Skipped() { return EntryOutcome(Kind::Skipped, kEntryDone, 0); }
    static constexpr EntryOutcome EndRun(std::uint32_t report) { return EntryOutcome(Kind::EndsRun, kEntryDone, report); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool IsDone() const { return kind_ == Kind::Result && result_ == kEntryDone; }
    constexpr bool EndsTheRun() const { return kind_ == Kind::EndsRun; }
    // An entry that failed with an error number (1, 2, 6 or 50).
    constexpr bool Failed() const { return kind_ == Kind::Result && result_ != kEntryDone; }
    constexpr EntryResult Result() const { return result_; }
    constexpr std::uint32_t Report() const { return report_; }

private:
    constexpr EntryOutcome(Kind kind, EntryResult result, std::uint32_t report)
        : kind_(kind), result_(result), report_(report)
    {
    }

    Kind kind_;
    EntryResult result_;
    std::uint32_t report_;
};
