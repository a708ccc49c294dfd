#include "worker/engine/extraction.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/Format.h"
#include "worker/engine/buffered_source.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"

namespace {

constexpr std::size_t kMaxPassword = ZP_MAX_PASSWORD;
constexpr std::size_t kMaxBaseFolder = ZP_MAX_BASE_FOLDER;
constexpr std::size_t kBatch = 64;

} // namespace

bool Extraction::HasHighBytes(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

ExtractionOptions ExtractionOptions::FromCommand(const ZpUnzipCommand& c)
{
    ExtractionOptions o;
    o.testOnly = c.TestOnly != 0;
    o.quiet = c.Quiet;
    o.haveOwnerWindow = c.OwnerWindow != nullptr;
    o.textConversion = c.TextConversion;
    o.update = c.UpdateOnly != 0;
    o.freshen = c.FreshenOnly != 0;
    o.keepFolderNames = c.KeepDirNames != 0;
    o.overwriteAll = c.OverwriteAll != 0;
    o.specs = c.SpecCount > 0 ? c.SpecList : nullptr;
    o.specCount = o.specs != nullptr ? c.SpecCount : 0;
    o.archivePath = c.ArchivePath != nullptr ? c.ArchivePath : "";
    o.toMemory = c.ToMemory != 0;
    o.outBlock = static_cast<std::uint8_t*>(c.OutBlock);
    o.outBlockSize = c.OutBlockSize;
    o.fromMemory = c.FromMemory != 0;
    o.inBlock = c.InBlock;
    o.inBlockSize = c.InBlockSize;
    o.passwordTries = c.PasswordTries;
    if (c.PasswordText != nullptr)
        o.password.assign(c.PasswordText, strnlen(c.PasswordText, kMaxPassword));
    o.nameCodePage = c.NameCodePage;
    if (c.ExtractFolder != nullptr)
        o.extractFolder.assign(c.ExtractFolder, strnlen(c.ExtractFolder, 260));
    return o;
}

Extraction::Extraction(CallbackChannel& channel, FileSystem& files, CodePages& codes, ExtractionOptions options)
    : channel_(channel), files_(files), codes_(codes), options_(std::move(options))
{
}

Extraction::~Extraction() = default;

void Extraction::Raise(RunLevel level)
{
    level_ = std::max(level_, level);
}

bool Extraction::Stopped() const
{
    return channel_.StopFlags() != 0;
}

void Extraction::Skipped(const std::string& name, int reason, int error)
{
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Arg2 = reason;
    channel_.Record().Arg1 = error;
    channel_.Send(ZP_ACTION_SKIPPED);
    ++skipped_;
}

// ---- Setup ----------------------------------------------------------------

bool Extraction::Setup()
{
    archivePath_ = options_.archivePath;
    if (!options_.fromMemory && files_.Query(archivePath_).kind != PathState::File) {
        const std::string withExtension = archivePath_ + ".zip";
        if (files_.Query(withExtension).kind != PathState::File) {
            channel_.Send(kError, Format(" can't find zipfile [ %s ]", archivePath_.c_str()));
            return false;
        }
        archivePath_ = withExtension;
    }

    if (!options_.password.empty()) {
        currentPassword_ = options_.password.substr(0, kMaxPassword);
    }
    passwordQuestions_ = options_.passwordTries & ZP_MAX_PASSWORD_TRIES;

    input_.reset(new (std::nothrow) std::uint8_t[kInputSize + 1]);
    if (!input_) {
        channel_.Message(report::kNoMemoryForInput, " out of memory");
        return false;
    }
    window_.reset(new (std::nothrow) std::uint8_t[kWindowSize + 4]);
    converted_.reset(new (std::nothrow) std::uint8_t[2 * kWindowSize]);
    if (!window_ || !converted_) {
        channel_.Message(report::kNoMemoryForOutput, " out of memory");
        return false;
    }

    std::string folder = options_.extractFolder;
    if (folder.empty())
        folder = ".\\";
    else if (folder.back() != '\\' && folder.back() != ':')
        folder += '\\';
    baseFolder_ = files_.FullPath(folder);
    // "C:" comes back as that drive's current folder, without a backslash.
    if (!baseFolder_.empty() && baseFolder_.back() != '\\' && baseFolder_.back() != '/')
        baseFolder_ += '\\';
    if (baseFolder_.size() > kMaxBaseFolder) {
        // Its entries' paths would not fit: refused as a whole, and said so,
        // rather than failing entry by entry or acting on nothing silently.
        channel_.Send(kError, Format("checkdir error:  path too long: %s", baseFolder_.c_str()));
        refusal_ = ZP_RESULT_BAD_FOLDER;
        return false;
    }

    if (options_.toMemory && options_.outBlock == nullptr)
        return false;
    return true;
}

// ---- Opening --------------------------------------------------------------

Extraction::Open Extraction::OpenArchive()
{
    if (options_.fromMemory) {
        if (options_.inBlock == nullptr)
            return Open::NotFound;
        archive_ = std::make_unique<MemorySource>(options_.inBlock, options_.inBlockSize);
    } else {
        const PathState state = files_.Query(archivePath_);
        if (state.kind == PathState::Missing)
            return Open::NotFound;
        if (state.kind == PathState::Folder)
            return Open::Folder;
        std::uint32_t error = 0;
        archive_ = files_.OpenArchive(archivePath_, error);
        if (!archive_) {
            channel_.ErrorReport(report::kOpenFailed, archivePath_);
            Raise(kRunFatal);
            return Open::Done;
        }
    }
    source_ = std::make_unique<BufferedSource>(*archive_);

    if (options_.quiet == 0 && options_.haveOwnerWindow)
        channel_.Message(0, Format("Archive:  %s", archivePath_.c_str()));

    const OpenResult result = LocateCentralDirectory(*source_, archivePath_, channel_, layout_);
    if (layout_.level == kRunNothingDone)
        level_ = kRunNothingDone;
    else
        Raise(layout_.level);
    if (result != OpenResult::Opened)
        return Open::Done;
    dataLimit_ = layout_.directoryStart;
    prefixChecked_ = layout_.prefix == 0;
    channel_.Send(kTraceHigh, Format("central directory at %llu, %u entries, prefix %lld",
                                     static_cast<unsigned long long>(layout_.directoryStart), layout_.entries,
                                     static_cast<long long>(layout_.prefix)));
    return Open::Opened;
}

// ---- Extraction pass ------------------------------------------------------

void Extraction::ExtractionPass()
{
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
        if (!stop && index == layout_.entries) {
            directoryComplete_ = true;
            directoryEnd_ = position;
        }
        for (const CentralEntry& entry : batch) {
            if (Stopped()) {
                channel_.ErrorReport(report::kAbortedBetween);
                ended_ = stop = true;
                break;
            }
            if (entry.index >= states_.size() || states_[entry.index] != kSelected)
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
    channel_.Send(ZP_ACTION_BATCH_END);
}

RunLevel Extraction::CheckLocal(const CentralEntry& entry, LocalEntry& local)
{
    for (;;) {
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
        Raise(localLevel);
        return localLevel == kRunFatal ? EntryOutcome::EndRun(report::kLocalReadFailed) : EntryOutcome::Ignored();
    }

    // Selected in the pre-scan, so its name converts.
    std::string name = EntryName(entry, false).value_or(std::string());
    channel_.Send(kTraceLow, Format("%s: method %u, %u bytes stored at %llu, %u bytes", name.c_str(),
                                    local.header.method, local.compressedSize,
                                    static_cast<unsigned long long>(local.dataPos), local.size));
    CompareLocalName(entry, local, name);

    Target target;
    if (ToFile()) {
        if (const std::optional<EntryOutcome> placed = PlaceEntry(entry, local, name, target))
            return *placed;
    }
    if (const std::optional<EntryOutcome> locked = Unlock(name, local))
        return *locked;

    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Size = local.size;
    channel_.Send(ZP_ACTION_ITEM_START);

    return Conclude(name, local, ExtractData(entry, local, name, target));
}

EntryOutcome Extraction::Conclude(const std::string& name, const LocalEntry& local, EntryOutcome outcome)
{
    if (outcome.IsDone()) {
        channel_.Message(0, Format("%s file %s of size %lu", options_.testOnly ? "Tested  " : "Unzipped", name.c_str(),
                                   static_cast<unsigned long>(local.size)));
        ++actedOn_;
        if (options_.testOnly)
            ++tested_;
        return outcome;
    }
    if (outcome.Failed()) {
        Raise(outcome.Result() == kEntryWarning ? kRunWarning : kRunError);
        Skipped(name, ZP_SKIP_FAILED, outcome.Result());
        return EntryOutcome::Skipped();
    }
    Raise(kRunFatal);
    return outcome;
}

int Extraction::Run()
{
    if (!Setup())
        return 0;
    Open opened = OpenArchive();
    if ((opened == Open::NotFound || opened == Open::Folder) && !options_.fromMemory) {
        archivePath_ += ".zip";
        opened = OpenArchive();
    }
    if (opened == Open::Opened) {
        PreScan();
        if (!ended_)
            ExtractionPass();
        if (!ended_ && !Stopped())
            EndOfRun();
    }
    FinalReport(opened);
    return actedOn_;
}
