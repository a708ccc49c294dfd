#include "worker/engine/extraction.h"

#include <algorithm>

#include "core/base/Format.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"
#include "worker/engine/output_path.h"

// Placement: where an entry written to a file goes. Its name may be
// renamed by the component, is mapped under the base folder (folders made
// on the way), the full path may be changed by the component, and a file
// already there is weighed against the entry and the component asked.

std::optional<EntryOutcome> Extraction::PlaceEntry(const CentralEntry& entry, const LocalEntry& local,
                                                   std::string& name, Target& target)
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
        ++actedOn_;
        return EntryOutcome::Done();
    default:
        Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    target.path = mapped.path;

    if (const std::optional<EntryOutcome> asked = AskOutputPath(target.path))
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
        channel_.ErrorReport(report::kDosBackslashes);
        Raise(kRunWarning);
    }
}

std::optional<EntryOutcome> Extraction::AskEntryName(std::string& name, bool& fromComponent)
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
        Raise(kRunError);
        return EntryOutcome::Ignored();
    }
    name = reply;
    fromComponent = true;
    return std::nullopt;
}

std::optional<EntryOutcome> Extraction::AskOutputPath(std::string& path)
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

std::optional<EntryOutcome> Extraction::CheckExisting(const CentralEntry& entry, const LocalEntry& local,
                                                      const std::string& name, Target& target)
{
    // Only a file is asked about; a folder in the way makes the creation
    // fail later, with its message.
    const PathState state = files_.Query(target.path);
    if (state.kind != PathState::File) {
        if (options_.freshen) {
            Skipped(name, ZP_SKIP_NO_FILE_TO_FRESHEN, 0);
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
    channel_.Record().Arg3 = older ? 1 : 2;
    if (channel_.Send(ZP_ACTION_OVERWRITE) != 0)
        return EntryOutcome::Ignored();
    const std::int32_t answer = channel_.Record().ActionCode;
    const bool overwrite = answer == ZP_ANSWER_YES ? true : answer == ZP_ANSWER_NO ? false : proposal;
    if (overwrite)
        return std::nullopt;
    Skipped(name, older ? ZP_SKIP_EXISTING_OLDER : ZP_SKIP_EXISTING_NEWER, 0);
    return EntryOutcome::Skipped();
}
