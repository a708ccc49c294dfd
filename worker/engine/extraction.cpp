#include "worker/engine/extraction.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "core/base/Format.h"
#include "worker/engine/buffered_source.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/entry_decoder.h"
#include "worker/engine/line_ends.h"
#include "core/zip/EntryNames.h"
#include "core/zip/name_match.h"
#include "worker/engine/output_path.h"

namespace {

constexpr std::size_t kInputSize = 32768;
constexpr std::size_t kWindowSize = 32768;
constexpr std::size_t kMaxPassword = ZP_MAX_PASSWORD;
constexpr std::size_t kMaxBaseFolder = ZP_MAX_BASE_FOLDER;
constexpr std::size_t kMaxName = 259;
constexpr std::size_t kBatch = 64;

// Error reports of the run: text in bits 16 to 23, the place in 8 to 15,
// the level in 0 to 7.
constexpr std::uint32_t kLocalImpossible = 0x30603;
constexpr std::uint32_t kLocalReadFailed = 0x30803;
constexpr std::uint32_t kLocalBadSignature = 0x30A03;
constexpr std::uint32_t kLocalBadHeader = 0x30D03;
constexpr std::uint32_t kLocalBadName = 0x30E03;
constexpr std::uint32_t kLocalBadExtra = 0x30F03;
constexpr std::uint32_t kDosBackslashes = 0x31003;
constexpr std::uint32_t kCentralBad = 0x30103;
constexpr std::uint32_t kOpenFailed = 0xD010D;
constexpr std::uint32_t kWriteFailed = 0xE010E;
constexpr std::uint32_t kReadFailed = 0xB010B;
constexpr std::uint32_t kOutOfMemory = 0x40104;
constexpr std::uint32_t kAbortedScan = 0x90109;
constexpr std::uint32_t kAbortedBetween = 0x90209;
constexpr std::uint32_t kAbortedInflate = 0x90309;
constexpr std::uint32_t kAbortedStored = 0x90409;
constexpr std::uint32_t kSpecNotMatched = 0x7F0364;
constexpr std::uint32_t kNoFilesFound = 0x7F0464;
constexpr std::uint32_t kTestErrors = 0x7F0108;
constexpr std::uint32_t kTestSkipped = 0x7F0208;
constexpr std::uint32_t kTestBadPasswords = 0x7F0514;

bool HasHighBytes(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

// An MS-DOS time's check byte for entries whose CRC follows the data.
std::uint8_t CheckByte(const LocalEntry& local)
{
    if (local.header.flags & zipfmt::kFlagDataDescriptor)
        return static_cast<std::uint8_t>(local.header.dosTime >> 8);
    return static_cast<std::uint8_t>(local.crc >> 24);
}

} // namespace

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
    passwordQuestions_ = options_.passwordTries & 15;

    input_.reset(new (std::nothrow) std::uint8_t[kInputSize + 1]);
    if (!input_) {
        channel_.Message((kError << 24) | 0x0104, " out of memory");
        return false;
    }
    window_.reset(new (std::nothrow) std::uint8_t[kWindowSize + 4]);
    converted_.reset(new (std::nothrow) std::uint8_t[2 * kWindowSize]);
    if (!window_ || !converted_) {
        channel_.Message((kError << 24) | 0x0304, " out of memory");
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
            channel_.ErrorReport(kOpenFailed, archivePath_);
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

// ---- Names ----------------------------------------------------------------

std::optional<std::string> Extraction::ConvertName(const std::string& raw, const zipfmt::CentralHeader& header)
{
    // The component's directory converts by the same rule (EntryNames.h):
    // the name it lists is the name selected and written here.
    const CPOpts mode = options_.nameCodePage == 0 ? cpAuto : options_.nameCodePage == 2 ? cpOEM : cpNone;
    return ConvertEntryName(
        raw, header.flags, mode, header.HostSystem(), static_cast<std::uint8_t>(header.versionMadeBy & 0xFF),
        [this](std::string_view text) {
            const std::string stored(text);
            return HasHighBytes(stored) ? codes_.OemToAnsi(stored) : stored;
        },
        [this](std::string_view text) { return codes_.Utf8ToAnsi(std::string(text)); });
}

std::optional<std::string> Extraction::EntryName(const CentralEntry& entry, bool warn)
{
    std::optional<std::string> converted = ConvertName(entry.rawName, entry.header);
    if (!converted)
        return std::nullopt;
    std::string name = std::move(*converted);
    // A zero inside a stored name would end it early in every C string the
    // component sees; it ends it here too.
    const std::size_t zero = name.find('\0');
    if (zero != std::string::npos)
        name.resize(zero);
    if (name.size() > kMaxName) {
        if (warn)
            channel_.Send(kWarning, " filename too long; truncated");
        name.resize(kMaxName);
    }
    return name;
}

// ---- Pre-scan -------------------------------------------------------------

void Extraction::PreScan()
{
    ZpSpecEntry* specs = options_.specs;
    const int specCount = options_.specCount;
    for (int i = 0; i < specCount; ++i) {
        const char* text = specs[i].Text;
        if (text == nullptr || *text == '\0')
            specs[i].MatchState = 0;
        else
            specs[i].MatchState = HasWildcards(text) ? -1 : 1;
    }
    auto allDone = [&] {
        for (int i = 0; i < specCount; ++i)
            if (specs[i].MatchState != 0)
                return false;
        return true;
    };

    states_.assign(layout_.entries, kNotSelected);
    std::uint64_t totalSize = 0;
    std::uint64_t position = layout_.directoryStart;
    CentralEntry entry;
    std::uint32_t index = 0;
    for (; index < layout_.entries; ++index) {
        if (Stopped())
            break;
        const CentralRead read = ReadCentralEntry(*source_, layout_, position, entry);
        if (read != CentralRead::Ok) {
            channel_.ErrorReport(read == CentralRead::Bad ? kCentralBad : kReadFailed);
            Raise(kRunFatal);
            break;
        }
        entry.index = index;
        const std::optional<std::string> converted = EntryName(entry, true);
        if (!converted) {
            // Never written under a mangled name: left out, and counted.
            channel_.Send(kWarning, Format("entry %u skipped: its UTF-8 name has no form in the ANSI code page",
                                           static_cast<unsigned>(index + 1)));
            ++skipped_;
            continue;
        }
        const std::string& name = *converted;

        bool selected = specCount == 0;
        for (int i = 0; i < specCount && !selected; ++i) {
            if (specs[i].MatchState == 0 || !MatchesSpec(specs[i].Text, name))
                continue;
            if (specs[i].MatchState == 1)
                specs[i].MatchState = 0;
            else
                specs[i].MatchState &= ~1;
            selected = true;
        }
        if (selected) {
            const zipfmt::CentralHeader& h = entry.header;
            const unsigned version = h.versionNeeded & 0xFF;
            const bool upperTwo = (h.versionNeeded >> 8) == 2;
            int reason = 0;
            if (version > (upperTwo ? 42u : 20u))
                reason = ZP_SKIP_VERSION;
            else if (upperTwo && !options_.testOnly && !options_.overwriteAll)
                reason = ZP_SKIP_NEEDS_OVERWRITE;
            else if (h.method != zipfmt::kStored && h.method != zipfmt::kShrunk && h.method != zipfmt::kImploded &&
                     h.method != zipfmt::kDeflated)
                reason = ZP_SKIP_METHOD;
            if (reason == 0) {
                states_[index] = kSelected;
                ++selected_;
                totalSize += h.size;
            } else {
                states_[index] = kRejected;
                Skipped(name, reason, 0);
            }
        }
        if (specCount > 0 && allDone()) {
            ++index;
            break;
        }
    }
    readable_ = index;
    if (Stopped()) {
        channel_.ErrorReport(kAbortedScan);
        ended_ = true;
        return;
    }

    channel_.ClearArguments();
    channel_.Record().Arg1 = selected_;
    channel_.Send(ZP_ACTION_COUNT);
    channel_.ClearArguments();
    channel_.Record().Size = static_cast<std::int64_t>(totalSize);
    channel_.Send(ZP_ACTION_BYTES);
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
                channel_.ErrorReport(kAbortedBetween);
                ended_ = stop = true;
                break;
            }
            if (entry.index >= states_.size() || states_[entry.index] != kSelected)
                continue;
            const int result = ProcessEntry(entry);
            if (result > kEntryDone && EndsRun(result)) {
                channel_.ErrorReport(static_cast<std::uint32_t>(result));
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
        case LocalCheck::Impossible: channel_.ErrorReport(kLocalImpossible); return kRunError;
        case LocalCheck::ReadFailed: channel_.ErrorReport(kLocalReadFailed); return kRunFatal;
        case LocalCheck::BadSignature: channel_.ErrorReport(kLocalBadSignature); return kRunError;
        case LocalCheck::BadHeader: channel_.ErrorReport(kLocalBadHeader); return kRunError;
        case LocalCheck::BadName: channel_.ErrorReport(kLocalBadName); return kRunError;
        case LocalCheck::BadExtra: channel_.ErrorReport(kLocalBadExtra); return kRunError;
        }
        break;
    }
    // Two entries sharing bytes are a crafted archive (one block of data
    // multiplied many times over); the later one is refused.
    const std::uint64_t begin = local.headerPos, end = local.dataEnd;
    auto next = used_.upper_bound(begin);
    if (next != used_.end() && next->first < end) {
        channel_.ErrorReport(kLocalImpossible);
        return kRunError;
    }
    if (next != used_.begin()) {
        auto previous = std::prev(next);
        if (previous->second > begin) {
            channel_.ErrorReport(kLocalImpossible);
            return kRunError;
        }
    }
    used_.emplace(begin, end);
    return kRunClean;
}

// ---- One entry ------------------------------------------------------------

// Where an entry is written when it goes to a file.
struct Extraction::Target {
    std::string path; // the full output path
};

int Extraction::ProcessEntry(const CentralEntry& entry)
{
    LocalEntry local;
    const RunLevel localLevel = CheckLocal(entry, local);
    if (localLevel != kRunClean) {
        Raise(localLevel);
        return localLevel == kRunFatal ? static_cast<int>(kLocalReadFailed) : kIgnored;
    }

    // Selected in the pre-scan, so its name converts.
    std::string name = EntryName(entry, false).value_or(std::string());
    channel_.Send(kTraceLow, Format("%s: method %u, %u bytes stored at %llu, %u bytes", name.c_str(),
                                    local.header.method, local.compressedSize,
                                    static_cast<unsigned long long>(local.dataPos), local.size));
    CompareLocalName(entry, local, name);

    Target target;
    if (ToFile()) {
        if (const std::optional<int> placed = PlaceEntry(entry, local, name, target))
            return *placed;
    }
    if (const std::optional<int> locked = Unlock(name, local))
        return *locked;

    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Size = local.size;
    channel_.Send(ZP_ACTION_ITEM_START);

    return Conclude(name, local, ExtractData(entry, local, name, target));
}

void Extraction::CompareLocalName(const CentralEntry& entry, const LocalEntry& local, const std::string& name)
{
    std::string localName = ConvertName(local.rawName, entry.header).value_or(std::string());
    const std::size_t zero = localName.find('\0');
    if (zero != std::string::npos)
        localName.resize(zero);
    if (localName.size() > kMaxName)
        localName.resize(kMaxName);
    if (localName != name)
        channel_.Send(kWarning, Format("Names do not match - using '%s' [local:%s]", name.c_str(), localName.c_str()));
}

std::optional<int> Extraction::PlaceEntry(const CentralEntry& entry, const LocalEntry& local, std::string& name,
                                          Target& target)
{
    ForwardDosBackslashes(entry, name);

    bool fromComponent = false;
    if (const std::optional<int> asked = AskEntryName(name, fromComponent))
        return asked;

    // MS-DOS volume labels are no files.
    if (entry.header.HostSystem() == 0 && (entry.header.externalAttributes & 0x08) != 0)
        return kIgnored;

    OutputPathOptions pathOptions;
    pathOptions.baseFolder = baseFolder_;
    pathOptions.keepFolderNames = options_.keepFolderNames;
    pathOptions.mayCreateFolders = !options_.freshen || fromComponent;
    MappedPath mapped;
    switch (MapOutputPath(name, fromComponent && IsAbsoluteName(name), pathOptions, files_, channel_, mapped)) {
    case MapResult::File:
        break;
    case MapResult::FolderEntry:
        if (mapped.folderCreated)
            channel_.Message(0, Format("   creating: %-22s", name.c_str()));
        ++actedOn_;
        return kEntryDone;
    default:
        Raise(kRunError);
        return kIgnored;
    }
    target.path = mapped.path;

    if (const std::optional<int> asked = AskOutputPath(target.path))
        return asked;
    return CheckExisting(entry, local, name, target);
}

void Extraction::ForwardDosBackslashes(const CentralEntry& entry, std::string& name)
{
    // MS-DOS archivers that wrote "\" between folders.
    if (entry.header.HostSystem() != 0 || name.find('/') != std::string::npos ||
        name.find('\\') == std::string::npos)
        return;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!dosNameWarned_) {
        dosNameWarned_ = true;
        channel_.ErrorReport(kDosBackslashes);
        Raise(kRunWarning);
    }
}

std::optional<int> Extraction::AskEntryName(std::string& name, bool& fromComponent)
{
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Data = nullptr;
    if (channel_.Send(ZP_ACTION_ENTRY_NAME) != 0)
        return kIgnored;
    if (channel_.Record().ActionCode != ZP_ANSWER_YES)
        return std::nullopt;
    const std::string reply = channel_.Reply();
    if (reply.empty()) {
        Raise(kRunError);
        return kIgnored;
    }
    name = reply;
    fromComponent = true;
    return std::nullopt;
}

std::optional<int> Extraction::AskOutputPath(std::string& path)
{
    channel_.ClearArguments();
    channel_.Record().ItemText = path.c_str();
    channel_.Record().Data = nullptr;
    if (channel_.Send(ZP_ACTION_OUTPUT_PATH) != 0)
        return kIgnored;
    if (channel_.Record().ActionCode == ZP_ANSWER_YES) {
        const std::string reply = channel_.Reply();
        if (!reply.empty())
            path = reply;
    }
    return std::nullopt;
}

std::optional<int> Extraction::CheckExisting(const CentralEntry& entry, const LocalEntry& local,
                                             const std::string& name, Target& target)
{
    // Only a file is asked about; a folder in the way makes the creation
    // fail later, with its message.
    const PathState state = files_.Query(target.path);
    if (state.kind != PathState::File) {
        if (options_.freshen) {
            Skipped(name, ZP_SKIP_NO_FILE_TO_FRESHEN, 0);
            return kSkipped;
        }
        return std::nullopt;
    }
    // File systems that keep two-second times round odd seconds up.
    std::int64_t fileTime = state.modified;
    if (fileTime % 2 != 0)
        ++fileTime;
    std::int64_t entryTime = 0;
    if (!zipfmt::DosStampToSeconds(local.header.dosDate, local.header.dosTime, entryTime))
        entryTime = 0;
    const bool older = fileTime < entryTime;
    const bool proposal = older ? options_.overwriteAll : options_.overwriteAll && !options_.update && !options_.freshen;
    channel_.ClearArguments();
    channel_.Record().ItemText = target.path.c_str();
    channel_.Record().Arg1 = proposal ? 1 : 0;
    channel_.Record().Arg2 = static_cast<std::int32_t>(entry.index);
    channel_.Record().Arg3 = older ? 1 : 2;
    if (channel_.Send(ZP_ACTION_OVERWRITE) != 0)
        return kIgnored;
    const std::int32_t answer = channel_.Record().ActionCode;
    const bool overwrite = answer == ZP_ANSWER_YES ? true : answer == ZP_ANSWER_NO ? false : proposal;
    if (overwrite)
        return std::nullopt;
    Skipped(name, older ? ZP_SKIP_EXISTING_OLDER : ZP_SKIP_EXISTING_NEWER, 0);
    return kSkipped;
}

std::optional<int> Extraction::Unlock(const std::string& name, const LocalEntry& local)
{
    cipher_.reset();
    if ((local.header.flags & zipfmt::kFlagEncrypted) == 0)
        return std::nullopt;
    if (ObtainPassword(name, local))
        return std::nullopt;
    ++badPasswords_;
    Skipped(name, ZP_SKIP_BAD_PASSWORD, 0);
    return kSkipped;
}

int Extraction::Conclude(const std::string& name, const LocalEntry& local, int result)
{
    if (result == kEntryDone) {
        channel_.Message(0, Format("%s file %s of size %lu", options_.testOnly ? "Tested  " : "Unzipped", name.c_str(),
                                   static_cast<unsigned long>(local.size)));
        ++actedOn_;
        if (options_.testOnly)
            ++tested_;
        return kEntryDone;
    }
    if (!EndsRun(result)) {
        Raise(result == kEntryWarning ? kRunWarning : kRunError);
        Skipped(name, ZP_SKIP_FAILED, result);
        return kSkipped;
    }
    Raise(kRunFatal);
    return result;
}

// ---- Passwords ------------------------------------------------------------

bool Extraction::TestPassword(const std::string& password, const TraditionalCipher::Header& header,
                              std::uint8_t check)
{
    TraditionalCipher typed(password);
    TraditionalCipher::Header h = header;
    if (typed.CheckHeader(h, check) || options_.skipChecks) {
        cipher_ = typed;
        return true;
    }
    // A password typed here in ANSI, used by an MS-DOS program in OEM.
    if (HasHighBytes(password)) {
        const std::string oem = codes_.AnsiToOem(password);
        if (oem != password) {
            TraditionalCipher converted(oem);
            h = header;
            if (converted.CheckHeader(h, check)) {
                cipher_ = converted;
                return true;
            }
        }
    }
    return false;
}

bool Extraction::ObtainPassword(const std::string& name, const LocalEntry& local)
{
    if (passwordQuestions_ == 0)
        return false;
    TraditionalCipher::Header header{};
    if (!source_->ReadAt(local.dataPos, header.data(), header.size()))
        return false;
    const std::uint8_t check = CheckByte(local);

    if (firstEncrypted_) {
        firstEncrypted_ = false;
        if (!currentPassword_.empty())
            havePassword_ = true;
    }
    if (havePassword_ && TestPassword(currentPassword_, header, check))
        return true;
    if (noMoreQuestions_)
        return false;

    int offered = passwordQuestions_;
    int attempts = 15;
    do {
        channel_.ClearArguments();
        channel_.Record().Arg1 = offered;
        channel_.Record().ItemText = name.c_str();
        channel_.Send(ZP_ACTION_PASSWORD);
        const std::int32_t answer = channel_.Record().ActionCode;
        if (answer <= ZP_ANSWER_NO_TO_ALL) {
            noMoreQuestions_ = true;
            attempts = 1;
        }
        const int limit = std::min(attempts, static_cast<int>(channel_.Record().Arg1 & 15));
        if (answer == ZP_ANSWER_YES) {
            currentPassword_ = channel_.Reply().substr(0, kMaxPassword);
            havePassword_ = true;
            if (TestPassword(currentPassword_, header, check))
                return true;
        }
        offered = limit - 1;
    } while (offered > 0 && --attempts > 0 && !Stopped());
    return false;
}

// ---- Data -----------------------------------------------------------------
//
// An entry's data goes through five stages: the source (its bytes in the
// archive, read through the 32 KB input buffer), the cipher (traditional
// decryption, when encrypted), the decoder (by method), the CRC (over what
// the decoder produced) and the output (the file, the caller's block, or
// nothing when testing).

// The source stage: where the entry's remaining bytes are, and what of
// them the input buffer holds.
struct Extraction::EntryInput {
    std::uint64_t position = 0; // next archive byte to read
    std::uint64_t left = 0;     // archive bytes not yet read
    std::size_t at = 0;         // next byte of the input buffer to decode
    std::size_t have = 0;       // bytes in the input buffer
};

// A file output under its temporary name beside the target. It takes the
// target's place only once the entry is whole; on every other way out
// (a data or write error, a full disk, a stop, an exception) it is deleted,
// and a file that was there stays as it was.
class Extraction::PendingFile {
public:
    explicit PendingFile(FileSystem& files) : files_(files) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        if (file_)
            file_->Close();
        if (!temporary_.empty())
            files_.RemoveTemporary(temporary_);
    }

    bool Create(const std::string& target, std::uint32_t& error)
    {
        file_ = files_.CreateTemporary(target, temporary_, error);
        return file_ != nullptr;
    }
    OutputFile& File() { return *file_; }
    // Flushes and closes the file and puts it in place; kept for deletion on
    // failure. Flushed first: a target replaced by a file whose bytes are
    // still in the cache is lost with them when the power goes.
    bool PutInPlace(const std::string& target, std::uint32_t& error)
    {
        if (!file_->Flush(error))
            return false;
        file_->Close();
        file_.reset();
        if (!files_.ReplaceWith(temporary_, target, error))
            return false;
        temporary_.clear();
        return true;
    }

private:
    FileSystem& files_;
    std::unique_ptr<OutputFile> file_;
    std::string temporary_;
};

// The CRC and output stages, and what a flush reports when a stop is seen.
struct Extraction::Progress {
    std::uint32_t crc = 0;
    std::unique_ptr<PendingFile> file;
    LineEndConverter lineEnds;
    bool convert = false;
    std::uint32_t abortCode = kAbortedInflate;
};

int Extraction::ExtractData(const CentralEntry& entry, const LocalEntry& local, const std::string& name,
                            const Target& target)
{
    std::unique_ptr<EntryDecoder> decoder;
    const int prepared = PrepareDecoder(local, decoder);
    if (prepared != kEntryDone)
        return prepared;

    Progress progress;
    progress.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    progress.abortCode = local.header.method == zipfmt::kStored ? kAbortedStored : kAbortedInflate;
    if (ToMemory()) {
        const int fitted = FitMemoryBlock(local);
        if (fitted != kEntryDone)
            return fitted;
    }
    if (ToFile()) {
        const int opened = OpenOutput(entry, target, progress);
        if (opened != kEntryDone)
            return opened;
    }

    const int result = Decode(local, *decoder, progress);
    if (result > kEntryWarning)
        return result; // a file output is deleted with progress
    const int checked = CheckCrc(name, local, progress.crc);
    if (checked > kEntryWarning)
        return checked;
    if (progress.file) {
        const int placed = PlaceOutput(entry, local, target, *progress.file);
        if (placed != kEntryDone)
            return placed;
    }
    return checked;
}

int Extraction::PrepareDecoder(const LocalEntry& local, std::unique_ptr<EntryDecoder>& decoder)
{
    decoder = MakeEntryDecoder(local.header.method);
    if (!decoder) {
        channel_.Message(0, "Error unzipping files - unknown method");
        return kEntryWarning;
    }
    if (decoder->Init(local.header.flags, local.size) == EntryDecoder::Result::OutOfMemory)
        return kEntryNoMemory;
    return kEntryDone;
}

int Extraction::FitMemoryBlock(const LocalEntry& local)
{
    if (options_.outBlockSize == local.size)
        return kEntryDone;
    // In stream mode the component sizes its block on request; in memory
    // mode its block was sized from the directory and must fit.
    if (!options_.fromMemory)
        return kEntryOutputError;
    channel_.ClearArguments();
    channel_.Record().Size = local.size;
    channel_.Send(ZP_ACTION_BLOCK_SIZE);
    const ZpCallbackRecord& r = channel_.Record();
    if (r.ActionCode != ZP_ANSWER_YES || r.Data == nullptr || r.Size < static_cast<std::int64_t>(local.size))
        return kEntryOutputError;
    options_.outBlock = static_cast<std::uint8_t*>(r.Data);
    options_.outBlockSize = local.size;
    return kEntryDone;
}

int Extraction::OpenOutput(const CentralEntry& entry, const Target& target, Progress& progress)
{
    // A folder in the way cannot be replaced by the file.
    std::uint32_t error = 0;
    auto pending = std::make_unique<PendingFile>(files_);
    if (files_.Query(target.path).kind == PathState::Folder || !pending->Create(target.path, error)) {
        channel_.Message(0, Format("Error opening file %s for write", target.path.c_str()));
        return kEntryOutputError;
    }
    progress.file = std::move(pending);
    const int mode = options_.textConversion;
    progress.convert = mode == 1 ? (entry.header.internalAttributes & 1) != 0 : mode != 0;
    return kEntryDone;
}

bool Extraction::ReadInput(EntryInput& in)
{
    const std::size_t n = in.left < kInputSize ? static_cast<std::size_t>(in.left) : kInputSize;
    if (!archive_->ReadAt(in.position, input_.get(), n))
        return false;
    if (cipher_)
        cipher_->Decrypt(input_.get(), n);
    in.position += n;
    in.left -= n;
    in.at = 0;
    in.have = n;
    return true;
}

int Extraction::Decode(const LocalEntry& local, EntryDecoder& decoder, Progress& progress)
{
    EntryInput in;
    in.position = local.dataPos;
    in.left = local.compressedSize;
    if (local.header.flags & zipfmt::kFlagEncrypted) {
        in.position += zipfmt::kEncryptionHeaderSize;
        in.left -= zipfmt::kEncryptionHeaderSize;
    }
    const bool toMemory = ToMemory();

    // Output goes to the caller's block directly (which then is the
    // decoder's window) or through the 32 KB window. No more than the
    // entry's size is ever written: a decoder with more to give makes the
    // entry fail, tried on a one-byte scratch so nothing spills.
    const std::uint64_t size = local.size;
    std::uint64_t produced = 0;
    std::uint64_t flushed = 0; // block output: bytes checked and reported
    std::size_t windowFill = 0;
    std::uint8_t scratch[1];
    int result = kEntryDone;
    bool done = false;
    while (!done) {
        if (in.at == in.have && in.left > 0 && !ReadInput(in)) {
            result = static_cast<int>(kReadFailed);
            break;
        }

        std::uint8_t* out;
        std::uint64_t room;
        if (toMemory) {
            out = options_.outBlock + produced;
            room = size - produced;
        } else {
            out = window_.get() + windowFill;
            room = std::min<std::uint64_t>(kWindowSize - windowFill, size - produced);
        }
        const bool probe = room == 0;
        if (probe) {
            out = scratch;
            room = 1;
        }
        std::size_t consumed = 0, made = 0;
        const std::size_t roomNow = room < kInputSize * 1024 ? static_cast<std::size_t>(room) : kInputSize * 1024;
        const EntryDecoder::Result r = decoder.Decode(input_.get() + in.at, in.have - in.at, consumed, out, roomNow, made);
        in.at += consumed;
        if (probe && made != 0) {
            channel_.Message(0, "Error unzipping files");
            result = kEntryDataError;
            break;
        }
        produced += made;
        if (!toMemory)
            windowFill += made;

        if (r == EntryDecoder::Result::Done) {
            done = true;
        } else if (r == EntryDecoder::Result::DataError) {
            channel_.Message(0, "Error unzipping files");
            result = kEntryDataError;
            break;
        } else if (r == EntryDecoder::Result::OutOfMemory) {
            channel_.Message(0, "Error unzipping files");
            result = kEntryNoMemory;
            break;
        } else if (consumed == 0 && made == 0 && (in.at < in.have || in.left == 0)) {
            // No progress with input at hand, or no input left: damaged or
            // truncated data.
            channel_.Message(0, "Error unzipping files");
            result = kEntryDataError;
            break;
        }

        if (toMemory) {
            while (produced - flushed >= kWindowSize || (done && produced > flushed)) {
                const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, produced - flushed));
                result = Flush(options_.outBlock + flushed, chunk, progress);
                flushed += chunk;
                if (result != kEntryDone)
                    break;
            }
        } else if (windowFill == kWindowSize || (done && windowFill > 0)) {
            result = Flush(window_.get(), windowFill, progress);
            windowFill = 0;
        }
        if (result != kEntryDone)
            break;
    }
    if (result == kEntryDone && produced != size) {
        channel_.Message(0, "Error unzipping files");
        result = kEntryDataError;
    }
    return result;
}

int Extraction::Flush(const std::uint8_t* data, std::size_t size, Progress& progress)
{
    progress.crc = static_cast<std::uint32_t>(crc32(progress.crc, data, static_cast<uInt>(size)));
    if (progress.file) {
        const std::uint8_t* out = data;
        std::size_t outSize = size;
        if (progress.convert) {
            outSize = progress.lineEnds.Convert(data, size, converted_.get());
            out = converted_.get();
        }
        if (!progress.file->File().Write(out, outSize)) {
            channel_.ErrorReport(kWriteFailed);
            return kEntryOutputError;
        }
    }
    channel_.ClearArguments();
    channel_.Record().Size = static_cast<std::int64_t>(size);
    if (channel_.Send(ZP_ACTION_PROGRESS) != 0)
        return static_cast<int>(progress.abortCode);
    return kEntryDone;
}

int Extraction::PlaceOutput(const CentralEntry& entry, const LocalEntry& local, const Target& target,
                            PendingFile& file)
{
    // The time goes with the file through the rename; the attributes are
    // the target's own and follow it.
    SetTime(file.File(), local);
    std::uint32_t error = 0;
    if (!file.PutInPlace(target.path, error)) {
        // As a file that could not be deleted always was: the system's
        // reason at the verbose level.
        channel_.Verbose(files_.ErrorText(error));
        return kEntryOutputError;
    }
    SetAttributes(entry, target.path);
    return kEntryDone;
}

void Extraction::SetTime(OutputFile& file, const LocalEntry& local)
{
    const TimeResult time = file.SetModifiedTime(local.header.dosDate, local.header.dosTime);
    switch (time.failed) {
    case TimeStep::None: break;
    case TimeStep::DosDateTime: channel_.Message(0, Format("DosDateTime failed: %u", time.error)); break;
    case TimeStep::LocalFileTime: channel_.Message(0, Format("LocalFileTime failed: %u", time.error)); break;
    case TimeStep::CreateFile: channel_.Message(0, Format("CreateFile error %u when trying set filetime", time.error)); break;
    case TimeStep::SetFileTime: channel_.Message(0, Format("SetFileTime failed: %u", time.error)); break;
    }
}

void Extraction::SetAttributes(const CentralEntry& entry, const std::string& path)
{
    const std::uint32_t attributes = ((entry.header.externalAttributes & 0xFF) | 0x20) & 0x7F;
    std::uint32_t error = 0;
    if (!files_.SetAttributes(path, attributes, error))
        channel_.Send(kWarning, Format("(%u): could not set file attributes", error));
}

int Extraction::CheckCrc(const std::string& name, const LocalEntry& local, std::uint32_t crc)
{
    if (crc == local.crc || options_.skipChecks)
        return kEntryDone;
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Arg1 = static_cast<std::int32_t>(crc);
    channel_.Record().Arg2 = static_cast<std::int32_t>(local.crc);
    channel_.Send(ZP_ACTION_CRC_ERROR);
    const std::int32_t answer = channel_.Record().ActionCode;
    if (answer == ZP_ANSWER_YES)
        return kEntryDone;
    // Refused: the output is deleted (a file output was never put in place).
    if (answer == ZP_ANSWER_NO_TO_ALL)
        return kEntryDataError;
    channel_.Message(0, Format("After extraction, file %s had a CRC error", name.c_str()));
    if (local.header.flags & zipfmt::kFlagEncrypted)
        channel_.Message(0, Format("May be Bad Password for file: %s", name.c_str()));
    return kEntryWarning;
}

// ---- End of the run -------------------------------------------------------

void Extraction::EndOfRun()
{
    for (int i = 0; i < options_.specCount; ++i) {
        const ZpSpecEntry& spec = options_.specs[i];
        if (spec.MatchState == 1 || spec.MatchState == -1) {
            channel_.ErrorReport(kSpecNotMatched, Format("Filespec Not Matched: %s", spec.Text));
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
        channel_.ErrorReport(kNoFilesFound, "no files found");
        level_ = kRunNothingDone;
    } else if (skipped_ > 0 && level_ == kRunClean) {
        channel_.Message(0, "some files skipped");
        level_ = kRunWarning;
    }

    if (options_.testOnly && options_.quiet < 2) {
        const char* path = archivePath_.c_str();
        if (level_ > kRunClean && level_ != kRunNothingDone) {
            channel_.ErrorReport(kTestErrors,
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
            channel_.ErrorReport(kTestSkipped, Format("Skipped %d Files: %d", skipped_, level_));
        if (badPasswords_ > 0)
            channel_.ErrorReport(kTestBadPasswords, Format("Files with bad pwd: %d", badPasswords_));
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
