#include "setup/procedures/Recovery.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <vector>

#include "base/ExactText.h"
#include "base/Text.h"
#include "setup/Deployment.h"
#include "setup/FileTransaction.h"
#include "setup/procedures/Installation.h"
#include "setup/procedures/Product.h"
#include "worker/protocol/ZpRecords.h"

namespace {

// prefix (three letters, in any case), from one to maxDigits hex digits,
// ".tmp".
bool IsHexTemporary(const std::string& name, const char* prefix, size_t maxDigits)
{
    const size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
    return dot > 3 && dot <= 3 + maxDigits && _strnicmp(name.c_str(), prefix, 3) == 0 &&
           _stricmp(name.c_str() + dot, ".tmp") == 0 &&
           std::all_of(name.begin() + 3, name.begin() + dot, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// What earlier versions of this setup wrote beside an installed file
// (GetTempFileName's "new" files: "new" and up to four hex digits).
bool IsOlderSetupsNewFile(const std::string& name) { return IsHexTemporary(name, "new", 4); }

// The worker's temporary files, by the pattern it makes them with; and the
// shorter hex names of the same form that the recovery has always removed
// too, which a machine set up by an older setup may still have.
bool IsWorkerTemporary(const std::string& name)
{
    return ZpIsTemporaryName(name.c_str()) || IsHexTemporary(name, ZP_TEMP_PREFIX, ZP_TEMP_DIGITS - 1);
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A target a journal may name for this recovery to act on: a file the setup
// installs into appFolder or the system folder, its own copy, or a file of
// the database server's tree; named exactly as the ANSI code page spells it
// (a name that converts to another would be another file).
bool IsInstalledFile(const std::string& target, const std::string& appFolder, const std::string& systemFolder)
{
    const std::optional<std::string> exact = WideToAnsiExact(AnsiToWide(target));
    if (!exact || *exact != target)
        return false;
    const auto same = [&](const std::string& path) { return _stricmp(target.c_str(), path.c_str()) == 0; };
    for (const ApplicationFile& file : kApplicationFiles)
        if (same((file.place == InstallPlace::AppFolder ? appFolder : systemFolder) + "\\" + file.name))
            return true;
    if (same(SetupCopyPath()))
        return true;
    const std::string tree = appFolder + "\\" + kServerTree + "\\";
    return target.size() > tree.size() && _strnicmp(target.c_str(), tree.c_str(), tree.size()) == 0;
}

} // namespace

bool RecoverInterruptedInstall(const std::string& journalFolder, const std::string& appFolder,
                               const std::string& systemFolder, const std::string& setupCopyFolder)
{
    const auto installedHere = [&](const std::string& target) { return IsInstalledFile(target, appFolder, systemFolder); };
    if (!UndoInterruptedCommit(journalFolder, installedHere))
        return false;
    RemoveFilesNamed(
        appFolder, "*",
        [](const std::string& name) {
            return IsTransactionLeftover(name) || IsWorkerTemporary(name) || IsOlderSetupsNewFile(name);
        },
        false);
    // Only what was written beside the client library: the system folder is
    // not ours.
    RemoveFilesNamed(
        systemFolder, (std::string(kClientLibrary) + ".~z*").c_str(),
        [](const std::string& name) { return IsTransactionLeftoverOf(name, kClientLibrary); }, false);
    // The server's tree is part of the commit: its staged and kept-aside
    // files lie beside the tree's files, and so do the worker's temporary
    // files.
    RemoveFilesNamed(
        appFolder + "\\" + kServerTree, "*",
        [](const std::string& name) { return IsTransactionLeftover(name) || IsWorkerTemporary(name); }, true);
    if (!setupCopyFolder.empty())
        RemoveFilesNamed(setupCopyFolder, "*", IsTransactionLeftover, false);
    return true;
}

bool RecoverInstallIn(const std::string& appFolder, const std::string& systemFolder)
{
    const std::string setupFolder = SetupCopyFolder();
    const bool trusted = IsFolder(setupFolder) && PrepareSetupCopyFolder() == 0;
    return RecoverInterruptedInstall(trusted ? setupFolder : std::string(), appFolder, systemFolder, setupFolder);
}

void RecoverAtStartUp() noexcept
{
    try {
        const std::optional<std::string> systemFolder = SystemFolder();
        if (!systemFolder)
            return;
        // The folders the setup may offer: the registered one, the default.
        const FoundInstallation found = FindInstallation();
        std::vector<std::string> folders;
        if (found.registered && !found.problem)
            folders.push_back(found.registeredFolder);
        folders.push_back(WideToAnsi(kDefaultAppFolder));
        for (size_t i = 0; i < folders.size(); ++i) {
            std::string& folder = folders[i];
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
            if (folder.empty() || !IsFolder(folder))
                continue;
            if (i > 0 && _stricmp(folder.c_str(), folders[0].c_str()) == 0)
                continue;
            RecoverInstallIn(folder, *systemFolder);
        }
    } catch (...) {
        // Nothing here may keep the window from opening.
    }
}
