#include "worker/engine/placement.h"

#include <algorithm>

#include "core/base/Format.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"
#include "worker/engine/output_path.h"

namespace {

constexpr std::size_t kMaxBaseFolder = ZP_MAX_BASE_FOLDER;

} // namespace

Placement::Placement(CallbackChannel& channel, FileSystem& files, const ExtractionOptions& options, RunTally& tally)
    : channel_(channel), files_(files), options_(options), tally_(tally)
{
}

bool Placement::SetBaseFolder(const std::string& extractFolder)
{
    std::string folder = extractFolder;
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
        return false;
    }
    return true;
}

std::optional<EntryOutcome> Placement::Place(const CentralEntry& entry, const LocalEntry& local, std::string& name,
                                             Target& target)
{
    ForwardDosBackslashes(entry, name);

    bool fromComponent = false;
    if (const std::optional<EntryOutcome> asked = AskEntryName(name, fromComponent))
        return asked;

    // MS-DOS volume labels are no files.
    if (entry.header.HostSystem() == 0 && (entry.header.externalAttributes & 0x08) != 0)
        return EntryOutcome::Ignored();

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
        ++tally_.actedOn;
        return EntryOutcome::Done();
    default:
        tally_.Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    target.path = mapped.path;
    target.folders = std::move(mapped.folders);

    const std::string mappedPath = target.path;
    if (const std::optional<EntryOutcome> asked = AskOutputPath(target.path))
        return asked;
    // A path of the component's own that lies below the base folder has its
    // folders held as the mapped one has.
    if (target.path != mappedPath &&
        HoldFoldersBelow(baseFolder_, target.path, name, files_, channel_, target.folders) != MapResult::File) {
        tally_.Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    return CheckExisting(entry, local, name, target);
}

void Placement::ForwardDosBackslashes(const CentralEntry& entry, std::string& name)
{
    // MS-DOS archivers that wrote "\" between folders.
    if (entry.header.HostSystem() != 0 || name.find('/') != std::string::npos ||
        name.find('\\') == std::string::npos)
        return;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!dosNameWarned_) {
        dosNameWarned_ = true;
        channel_.ErrorReport(report::kDosBackslashes);
        tally_.Raise(kRunWarning);
    }
}

std::optional<EntryOutcome> Placement::AskEntryName(std::string& name, bool& fromComponent)
{
    channel_.ClearArguments();
    channel_.Record().ItemText = name.c_str();
    channel_.Record().Data = nullptr;
    if (channel_.Send(ZP_ACTION_ENTRY_NAME) != 0)
        return EntryOutcome::Ignored();
    if (channel_.Record().ActionCode != ZP_ANSWER_YES)
        return std::nullopt;
    const std::string reply = channel_.Reply();
    if (reply.empty()) {
        tally_.Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    name = reply;
    fromComponent = true;
    return std::nullopt;
}

std::optional<EntryOutcome> Placement::AskOutputPath(std::string& path)
{
    channel_.ClearArguments();
    channel_.Record().ItemText = path.c_str();
    channel_.Record().Data = nullptr;
    if (channel_.Send(ZP_ACTION_OUTPUT_PATH) != 0)
        return EntryOutcome::Ignored();
    if (channel_.Record().ActionCode == ZP_ANSWER_YES) {
        const std::string reply = channel_.Reply();
        if (!reply.empty())
            path = reply;
    }
    return std::nullopt;
}

std::optional<EntryOutcome> Placement::CheckExisting(const CentralEntry& entry, const LocalEntry& local,
                                                     const std::string& name, const Target& target)
{
    // Only a file is asked about; a folder in the way makes the creation
    // fail later, with its message.
    const PathState state = files_.Query(target.path);
    if (state.link) {
        // Replacing the link would write nothing through it, but setting
        // the attributes of what stands there might: refused as a link on
        // the way is.
        ReportLink(channel_, target.path, name);
        tally_.Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    if (state.kind != PathState::File) {
        if (options_.freshen) {
            ReportSkipped(channel_, tally_, name, ZP_SKIP_NO_FILE_TO_FRESHEN, 0);
            return EntryOutcome::Skipped();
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
    channel_.Record().Arg3 = older ? ZP_EXISTING_OLDER : ZP_EXISTING_NEWER;
    if (channel_.Send(ZP_ACTION_OVERWRITE) != 0)
        return EntryOutcome::Ignored();
    const std::int32_t answer = channel_.Record().ActionCode;
    const bool overwrite = answer == ZP_ANSWER_YES ? true : answer == ZP_ANSWER_NO ? false : proposal;
    if (overwrite)
        return std::nullopt;
    ReportSkipped(channel_, tally_, name, older ? ZP_SKIP_EXISTING_OLDER : ZP_SKIP_EXISTING_NEWER, 0);
    return EntryOutcome::Skipped();
}
