/*
 * Drives one extraction run over a zip archive. Run calls Setup, opens the archive from disk or
 * memory, locates its central directory and lets the selection pre-scan the entries. It then walks
 * the directory again in batches, checks each selected entry's local header and hands the entry to
 * placement and to EntryData, and finally sends the end-of-run and level reports. The tally passed
 * to selection_, placement_ and entryData_ is shared, so every part raises the same run level and
 * counts. Directory and header reads go through the buffered source, while entry data is read from
 * the archive itself.
 */
#include "worker/engine/extraction.h"

#include "core/base/Format.h"
#include "worker/engine/buffered_source.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"
#include "worker/engine/final_report.h"

namespace {

// Central entries are read this many at a time before any of them is processed.
constexpr std::size_t kBatch = 64;

} // namespace

Extraction::Extraction(CallbackChannel& channel, FileSystem& files, CodePages& codes, ExtractionOptions options)
    : channel_(channel), files_(files), options_(std::move(options)),
      selection_(channel, codes, options_, tally_), placement_(channel, files, options_, tally_),
      entryData_(channel, files, codes, options_, tally_)
{
}

Extraction::~Extraction() = default;

// ---- Setup ----------------------------------------------------------------

bool Extraction::Setup()
{
    archivePath_ = options_.archivePath;
    // A path that is not an existing file is tried once more with .zip appended; memory input
    // skips this check.
    if (!options_.fromMemory && files_.Query(archivePath_).kind != PathState::File) {
        const std::string withExtension = archivePath_ + ".zip";
        if (files_.Query(withExtension).kind != PathState::File) {
            channel_.Send(kError, Format(" can't find zipfile [ %s ]", archivePath_.c_str()));
            return false;
        }
        archivePath_ = withExtension;
    }

    if (!entryData_.AllocateBuffers())
        return false;
    // Only a bad base folder sets refusal_; memory output without a block also fails setup, but
    // without a message.
    if (!placement_.SetBaseFolder(options_.extractFolder)) {
        refusal_ = ZP_RESULT_BAD_FOLDER;
        return false;
    }

    if (options_.toMemory && options_.outBlock == nullptr)
        return false;
    return true;
}

// ---- Opening --------------------------------------------------------------

ArchiveOpening Extraction::OpenArchive()
{
    if (options_.fromMemory) {
        // Missing and Folder results let Run try again with .zip appended. An open failure returns
        // Done after its error report and a fatal level, so no second try is made.
        if (options_.inBlock == nullptr)
            return ArchiveOpening::NotFound;
        archive_ = std::make_unique<MemorySource>(options_.inBlock, options_.inBlockSize);
    } else {
        const PathState state = files_.Query(archivePath_);
        if (state.kind == PathState::Missing)
            return ArchiveOpening::NotFound;
        if (state.kind == PathState::Folder)
            return ArchiveOpening::Folder;
        std::uint32_t error = 0;
        archive_ = files_.OpenArchive(archivePath_, error);
        if (!archive_) {
            channel_.ErrorReport(report::kOpenFailed, archivePath_);
            tally_.Raise(kRunFatal);
            return ArchiveOpening::Done;
        }
    }
    // The buffered source serves the directory and the local headers, while Extract reads entry
    // data from archive_ directly.
    source_ = std::make_unique<BufferedSource>(*archive_);

    if (options_.quiet == Quietness::Normal && options_.haveOwnerWindow)
        channel_.Message(0, Format("Archive:  %s", archivePath_.c_str()));

    const OpenResult result = LocateCentralDirectory(*source_, archivePath_, channel_, layout_);
    // A NothingDone level is set outright, replacing any earlier level; any other level only
    // raises the run's level.
    if (layout_.level == kRunNothingDone)
        tally_.level = kRunNothingDone;
    else
        tally_.Raise(layout_.level);
    if (result != OpenResult::Opened)
        return ArchiveOpening::Done;
    dataLimit_ = layout_.directoryStart;
    // With a zero prefix there is nothing to correct, so CheckLocal never retries.
    prefixChecked_ = layout_.prefix == 0;
    channel_.Send(kTraceHigh, Format("central directory at %llu, %u entries, prefix %lld",
                                     static_cast<unsigned long long>(layout_.directoryStart), layout_.entries,
                                     static_cast<long long>(layout_.prefix)));
    return ArchiveOpening::Opened;
}

// ---- Extraction pass ------------------------------------------------------

void Extraction::ExtractionPass()
{
    // position carries across batches, because ReadCentralEntry advances it past each entry it
    // reads.
    std::uint64_t position = layout_.directoryStart;
    std::vector<CentralEntry> batch;
    batch.reserve(kBatch);
    std::uint32_t index = 0;
    bool stop = ended_;
    while (!stop && index < layout_.entries) {
        batch.clear();
        while (batch.size() < kBatch && index < layout_.entries) {
            CentralEntry entry;
            if (ReadCentralEntry(*source_, layout_, position, entry) != CentralRead::Ok) {
                // Reported by the pre-scan already.
                stop = true;
                break;
            }
            entry.index = index++;
            batch.push_back(std::move(entry));
        }
        // The directory counts as complete only when every entry was read without error; its end
        // position then goes to the end-of-run report.
        if (!stop && index == layout_.entries) {
            directoryComplete_ = true;
            directoryEnd_ = position;
        }
        for (const CentralEntry& entry : batch) {
            // The stop flag is checked before each entry, so a stop between entries ends the run
            // with its own report.
            if (channel_.Stopped()) {
                channel_.ErrorReport(report::kAbortedBetween);
                ended_ = stop = true;
                break;
            }
            if (!selection_.IsSelected(entry.index))
                continue;
            const EntryOutcome outcome = ProcessEntry(entry);
            if (outcome.EndsTheRun()) {
                channel_.ErrorReport(outcome.Report());
                ended_ = stop = true;
                break;
            }
        }
    }
    channel_.ClearArguments();
    // The batch-end action is sent whether or not the pass stopped early.
    channel_.Send(ZP_ACTION_BATCH_END);
}

RunLevel Extraction::CheckLocal(const CentralEntry& entry, LocalEntry& local)
{
    for (;;) {
        // The prefix is added to each directory offset. When the first header read this way is
        // impossible or lacks its signature, the prefix is set to 0 and the same read is repeated.
        // Example: with a prefix of 512, offset 0 is read at 512; if that fails it is read again
        // at 0, and the prefix stays 0 for every later entry.
        const std::int64_t position = static_cast<std::int64_t>(entry.header.localHeaderOffset) + layout_.prefix;
        const LocalCheck check = ReadLocalEntry(*source_, position, dataLimit_, entry.header, local);
        if ((check == LocalCheck::Impossible || check == LocalCheck::BadSignature) && !prefixChecked_) {
            // The prefix guessed from the directory's position was wrong:
            // the offsets are absolute after all.
            channel_.Message(0, "attempting to recompensate");
            layout_.prefix = 0;
            prefixChecked_ = true;
            continue;
        }
        // Whatever the outcome, only the first header read can change the prefix.
        prefixChecked_ = true;
        switch (check) {
        case LocalCheck::Ok: break;
        case LocalCheck::Impossible: channel_.ErrorReport(report::kLocalImpossible); return kRunError;
        case LocalCheck::ReadFailed: channel_.ErrorReport(report::kLocalReadFailed); return kRunFatal;
        case LocalCheck::BadSignature: channel_.ErrorReport(report::kLocalBadSignature); return kRunError;
        case LocalCheck::BadHeader: channel_.ErrorReport(report::kLocalBadHeader); return kRunError;
        case LocalCheck::BadName: channel_.ErrorReport(report::kLocalBadName); return kRunError;
        case LocalCheck::BadExtra: channel_.ErrorReport(report::kLocalBadExtra); return kRunError;
        }
        break;
    }
    // Two entries sharing bytes are a crafted archive (one block of data
    // multiplied many times over); the later one is refused.
    const std::uint64_t begin = local.headerPos, end = local.dataEnd;
    // used_ maps each accepted entry's header start to its data end. next is the first range
    // starting after begin, and the range before it starts at or before begin. Example: with 100
    // to 200 taken, 150 to 250 is refused because 200 is past 150, and 50 to 120 is refused
    // because 100 is before 120, while 200 to 300 is accepted.
    auto next = used_.upper_bound(begin);
    if (next != used_.end() && next->first < end) {
        channel_.ErrorReport(report::kLocalImpossible);
        return kRunError;
    }
    if (next != used_.begin()) {
        auto previous = std::prev(next);
        if (previous->second > begin) {
            channel_.ErrorReport(report::kLocalImpossible);
            return kRunError;
        }
    }
    used_.emplace(begin, end);
    return kRunClean;
}

// ---- One entry ------------------------------------------------------------

EntryOutcome Extraction::ProcessEntry(const CentralEntry& entry)
{
    LocalEntry local;
    const RunLevel localLevel = CheckLocal(entry, local);
    if (localLevel != kRunClean) {
        tally_.Raise(localLevel);
        // A read failure ends the run; any other bad header drops only this entry, after its error
        // report and with the level raised.
        return localLevel == kRunFatal ? EntryOutcome::EndRun(report::kLocalReadFailed) : EntryOutcome::Ignored();
    }

    // Selected in the pre-scan, so its name converts.
    std::string name = selection_.EntryName(entry, false).value_or(std::string());
    channel_.Send(kTraceLow, Format("%s: method %u, %u bytes stored at %llu, %u bytes", name.c_str(),
                                    local.header.method, local.compressedSize,
                                    static_cast<unsigned long long>(local.dataPos), local.size));
    selection_.CompareLocalName(entry, local, name);

    Target target;
    if (options_.ToFile()) {
        // Placement comes before Unlock, so an entry refused a target is dropped before any
        // password question.
        if (const std::optional<EntryOutcome> placed = placement_.Place(entry, local, name, target))
            return *placed;
    }
    if (const std::optional<EntryOutcome> locked = entryData_.Unlock(name, local, *source_))
        return *locked;

    // The item-start action follows a successful unlock, so a skipped or dropped entry never gets
    // one.
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Size = local.size;
    channel_.Send(ZP_ACTION_ITEM_START);

    return Conclude(name, local, entryData_.Extract(entry, local, name, target, *archive_));
}

EntryOutcome Extraction::Conclude(const std::string& name, const LocalEntry& local, EntryOutcome outcome)
{
    // A tested entry counts both as acted on and as tested.
    if (outcome.IsDone()) {
        channel_.Message(0, Format("%s file %s of size %lu", options_.testOnly ? "Tested  " : "Unzipped", name.c_str(),
                                   static_cast<unsigned long>(local.size)));
        ++tally_.actedOn;
        if (options_.testOnly)
            ++tally_.tested;
        return outcome;
    }
    // A failed entry raises the level to warning or error, is reported as skipped with its error
    // number and is returned as Skipped, so the run goes on.
    if (outcome.Failed()) {
        tally_.Raise(outcome.Result() == kEntryWarning ? kRunWarning : kRunError);
        ReportSkipped(channel_, tally_, name, ZP_SKIP_FAILED, outcome.Result());
        return EntryOutcome::Skipped();
    }
    // Any other outcome that Extract gives here ends the run, so the level becomes fatal.
    tally_.Raise(kRunFatal);
    return outcome;
}

int Extraction::Run()
{
    // A setup failure returns 0 and sends no level reports.
    if (!Setup())
        return 0;
    ArchiveOpening opened = OpenArchive();
    // A not-found or folder result gets a second try with .zip appended, whether or not Setup
    // already added it.
    if ((opened == ArchiveOpening::NotFound || opened == ArchiveOpening::Folder) && !options_.fromMemory) {
        archivePath_ += ".zip";
        opened = OpenArchive();
    }
    if (opened == ArchiveOpening::Opened) {
        // A failed pre-scan ends the run before the extraction pass. The end-of-run report is sent
        // only when the run did not end and no stop was raised, but level reports are sent in
        // every case once setup has passed.
        ended_ = !selection_.PreScan(*source_, layout_);
        if (!ended_)
            ExtractionPass();
        if (!ended_ && !channel_.Stopped())
            EndOfRun();
    }
    ReportLevels(channel_, opened, tally_.level, selection_.Count());
    // The result is the number of entries extracted or tested.
    return tally_.actedOn;
}

void Extraction::EndOfRun()
{
    // Collects the directory state and counts for ReportEndOfRun; directoryEnd_ holds a position
    // only when directoryComplete_ is true.
    RunEnd end;
    end.archivePath = archivePath_;
    end.unmatchedPatterns = selection_.UnmatchedPatterns();
    end.archive = source_.get();
    end.directoryComplete = directoryComplete_;
    end.directoryEnd = directoryEnd_;
    end.selected = selection_.Count();
    end.badPasswords = entryData_.BadPasswords();
    ReportEndOfRun(channel_, options_, end, tally_);
}
