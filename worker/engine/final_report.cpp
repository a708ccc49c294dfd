#include "worker/engine/extraction.h"

#include "core/base/Format.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

// The final report: patterns that matched nothing, the end record after
// the directory, the run's summary for a test, and the summaries of the
// levels for whoever follows the run closely.

void Extraction::EndOfRun()
{
    for (int i = 0; i < options_.specCount; ++i) {
        const ZpSpecEntry& spec = options_.specs[i];
        if (spec.MatchState == 1 || spec.MatchState == -1) {
            channel_.ErrorReport(report::kSpecNotMatched, Format("Filespec Not Matched: %s", spec.Text));
            if (level_ < kRunError)
                level_ = kRunNothingDone;
        }
    }

    if (directoryComplete_) {
        std::uint8_t signature[4];
        if (!source_->ReadAt(directoryEnd_, signature, sizeof signature)) {
            level_ = kRunEndRecordMissing;
            channel_.Verbose("bad signature at end of archive, or premature EOF");
        } else if (zipfmt::Get32(signature) != zipfmt::kEndSignature) {
            channel_.Send(kWarning, "Bad Ending Signature for Central dir");
            Raise(kRunWarning);
        }
    }

    if (selected_ == 0) {
        channel_.ErrorReport(report::kNoFilesFound, "no files found");
        level_ = kRunNothingDone;
    } else if (skipped_ > 0 && level_ == kRunClean) {
        channel_.Message(0, "some files skipped");
        level_ = kRunWarning;
    }

    if (options_.testOnly && options_.quiet < 2) {
        const char* path = archivePath_.c_str();
        if (level_ > kRunClean && level_ != kRunNothingDone) {
            channel_.ErrorReport(report::kTestErrors,
                                 Format("Error In Archive %s %s", level_ == kRunWarning ? "warning-" : "", path));
        } else if (tested_ == 0) {
            channel_.Message(0, options_.quiet == 0 ? Format("Zero Files Tested %s", path)
                                                    : Format("No Files Tested %s", path));
        } else if (options_.quiet != 0) {
            channel_.Message(0, Format("no error in %s", path));
        } else if (tested_ == 1) {
            channel_.Message(0, Format("No Error Found In %d Tested File of %s", tested_, path));
        } else {
            channel_.Message(0, Format("No Errors Found In %d Tested Files of %s", tested_, path));
        }
        if (skipped_ > 0)
            channel_.ErrorReport(report::kTestSkipped, Format("Skipped %d Files: %d", skipped_, level_));
        if (badPasswords_ > 0)
            channel_.ErrorReport(report::kTestBadPasswords, Format("Files with bad pwd: %d", badPasswords_));
    }
}

void Extraction::FinalReport(Open opened)
{
    // Summaries of the levels, for whoever follows the run closely.
    if (opened == Open::Folder)
        channel_.Verbose("zip file was dir");
    else if (opened == Open::NotFound || (level_ > kRunWarning && level_ != kRunNothingDone))
        channel_.Verbose("file(s) not found");
    else if (level_ == kRunWarning)
        channel_.Verbose("warnings were given");
    if (opened == Open::Opened && selected_ == 0 && !Stopped())
        channel_.Verbose("no files found");
}
