/*
 * Closes a run that went through the directory. ReportEndOfRun reports the patterns no entry
 * matched, checks the end record's signature after a fully read directory, settles the tally's
 * level and, for a test, sends the summary. ReportLevels then sends verbose lines from how the
 * archive opened and that final level.
 */
#include "worker/engine/final_report.h"

#include "core/base/Format.h"
#include "core/zip/ZipRecords.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

void ReportEndOfRun(CallbackChannel& channel, const ExtractionOptions& options, const RunEnd& end, RunTally& tally)
{
    RunLevel& level = tally.level;
    for (const std::string& pattern : end.unmatchedPatterns) {
        channel.ErrorReport(report::kSpecNotMatched, Format("Filespec Not Matched: %s", pattern.c_str()));
        // An unmatched pattern drops the run to nothing-done unless an error level is already
        // recorded.
        if (level < kRunError)
            level = kRunNothingDone;
    }

    if (end.directoryComplete) {
        std::uint8_t signature[4];
        // A failed read of the four bytes marks the end record missing; bytes that can be read but
        // differ only raise a warning.
        if (!end.archive->ReadAt(end.directoryEnd, signature, sizeof signature)) {
            level = kRunEndRecordMissing;
            channel.Verbose("bad signature at end of archive, or premature EOF");
        } else if (zipfmt::Get32(signature) != zipfmt::kEndSignature) {
            channel.Send(kWarning, "Bad Ending Signature for Central dir");
            tally.Raise(kRunWarning);
        }
    }

    // No selected entry overrides every earlier level; skipped entries only turn a clean run into
    // a warning.
    if (end.selected == 0) {
        channel.ErrorReport(report::kNoFilesFound, "no files found");
        level = kRunNothingDone;
    } else if (tally.skipped > 0 && level == kRunClean) {
        channel.Message(0, "some files skipped");
        level = kRunWarning;
    }

    if (options.testOnly && options.quiet != Quietness::NoTestSummary) {
        const bool brief = options.quiet != Quietness::Normal;
        const char* path = end.archivePath.c_str();
        const int tested = tally.tested;
        // With a warning level the line reads "Error In Archive warning- <path>"; nothing-done
        // falls through to the counts below.
        if (level > kRunClean && level != kRunNothingDone) {
            channel.ErrorReport(report::kTestErrors,
                                Format("Error In Archive %s %s", level == kRunWarning ? "warning-" : "", path));
        } else if (tested == 0) {
            channel.Message(0, brief ? Format("No Files Tested %s", path) : Format("Zero Files Tested %s", path));
        } else if (brief) {
            channel.Message(0, Format("no error in %s", path));
        } else if (tested == 1) {
            channel.Message(0, Format("No Error Found In %d Tested File of %s", tested, path));
        } else {
            channel.Message(0, Format("No Errors Found In %d Tested Files of %s", tested, path));
        }
        if (tally.skipped > 0)
            channel.ErrorReport(report::kTestSkipped, Format("Skipped %d Files: %d", tally.skipped, level));
        if (end.badPasswords > 0)
            channel.ErrorReport(report::kTestBadPasswords, Format("Files with bad pwd: %d", end.badPasswords));
    }
}

void ReportLevels(CallbackChannel& channel, ArchiveOpening opened, RunLevel level, int selected)
{
    if (opened == ArchiveOpening::Folder)
        channel.Verbose("zip file was dir");
    else if (opened == ArchiveOpening::NotFound || (level > kRunWarning && level != kRunNothingDone))
        channel.Verbose("file(s) not found");
    else if (level == kRunWarning)
        channel.Verbose("warnings were given");
    // A stopped run does not also claim that nothing was found.
    if (opened == ArchiveOpening::Opened && selected == 0 && !channel.Stopped())
        channel.Verbose("no files found");
}
