#include "setup/procedures/Uninstall.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "base/Files.h"
#include "base/Registry.h"
#include "base/Text.h"
#include "setup/Deployment.h"
#include "setup/Log.h"
#include "setup/Texts.h"
#include "setup/procedures/Installation.h"
#include "setup/procedures/Product.h"
#include "setup/procedures/Report.h"
#include "sysint/ShellLink.h"

namespace {

constexpr char kTcpipParameters[] = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr char kMediaSenseValue[] = "DisableDHCPMediaSense";

// Deletes the shortcut of that name below a special folder. One that is
// gone already, or a folder the shell cannot name, leaves nothing to delete.
void DeleteShortcut(int folderId, const std::string& linkName)
{
    const std::string folder = SpecialFolderPath(folderId);
    const std::string path = folder + "\\" + linkName + ".lnk";
    if (!folder.empty() && DeleteFileA(path.c_str()))
        Log("Deleted " + AnsiToUtf8(path));
}

} // namespace

std::wstring FolderToUninstall(const std::wstring& given)
{
    // A key without a folder in it names none: the folder given stays,
    // rather than files being deleted from the root of the current drive.
    const FoundInstallation found = FindInstallation();
    return found.registeredFolder.empty() ? given : AnsiToWide(found.registeredFolder);
}

bool UninstallApplication(const std::wstring& folderGiven, ProcedureReport& report)
{
    NoteProcedureOutcome(false);

    // Written on every attempt, also on one refused below.
    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(kTcpipParameters, true)) {
        registry.WriteInteger(kMediaSenseValue, 1);
        registry.CloseKey();
    }

    // A folder the ANSI code page cannot spell names no installation of
    // ours: refused as the install refuses it, nothing removed.
    const std::optional<std::string> folder = SpelledFolder(folderGiven, report);
    if (!folder)
        return false;

    const std::string mainExecutable = *folder + "\\" + kMainExecutable;
    Log("Uninstall from " + AnsiToUtf8(*folder));
    if (FileExists(mainExecutable) && !DeleteFileA(mainExecutable.c_str())) {
        Log("Cannot delete " + AnsiToUtf8(mainExecutable) + ": " + SystemErrorUtf8(GetLastError()));
        report.Message(Utf8ToWide(texts::UninstallBlocked), texts::UninstallBlockedCaption, BoxIcon::Error);
        return false;
    }
    Log("Deleted " + AnsiToUtf8(mainExecutable));

    if (registry.DeleteKey(kAppRegistryKey))
        Log("Registry: deleted HKEY_LOCAL_MACHINE\\" + std::string(kAppRegistryKey));
    DeleteShortcut(CSIDL_DESKTOP, kLinkName);
    DeleteShortcut(CSIDL_PROGRAMS, kLinkNameUnderPrograms);
    if (RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_WOW64_32KEY, 0) == ERROR_SUCCESS)
        Log("Installed applications: entry deleted");
    // The copy that was started from the list of installed applications
    // waits for this run to end before it can be deleted.
    const std::string setupCopy = SetupCopyPath();
    if (!setupCopy.empty() && FileExists(setupCopy)) {
        if (DeleteFileA(setupCopy.c_str()))
            Log("Deleted " + AnsiToUtf8(setupCopy));
        else
            DeleteWhenSetupEnds(setupCopy);
        RemoveFolderWhenSetupEnds(SetupCopyFolder());
    }

    NoteProcedureOutcome(true);
    report.Message(Utf8ToWide(texts::Uninstalled), kProductName, BoxIcon::Information);
    return true;
}
