// Uninstall: removes the main executable, the application registry key, the
// two shortcuts the registration made, the entry in the list of installed
// applications and the setup's copy, then closes the window. The companion
// executables, the database server, the client library, the folders and the
// firewall entries stay.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "base/Registry.h"
#include "sysint/ShellLink.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "setup/Deployment.h"
#include "setup/Log.h"
#include "setup/uUpd.h"
#include "base/Files.h"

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

void TuUpd::UninstallApplication()
{
    NoteProcedureOutcome(false);
    const std::wstring blocked = Utf8ToWide(texts::UninstallBlocked);

    // Written on every attempt, also on one refused below.
    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(kTcpipParameters, true)) {
        registry.WriteInteger(kMediaSenseValue, 1);
        registry.CloseKey();
    }

    // The folder the registration recorded wins over whatever was typed.
    // A value of another type names no folder: start-up has reported it and
    // shown a folder instead, and that folder is the one uninstalled; failing
    // on the same value here would make uninstalling impossible.
    if (registry.OpenKeyReadOnly(kAppRegistryKey)) {
        try {
            Edit_AppPath->SetText(AnsiToWide(registry.ReadString(kAppPathValue)));
        } catch (const ERegistryException&) {
        }
        registry.CloseKey();
    }

    // A folder the ANSI code page cannot spell names no installation of
    // ours: refused as the install refuses it, nothing removed.
    if (!AppFolderIsUsable())
        return;

    // A main executable that cannot be deleted is taken as the application
    // still running: nothing is removed, and the window stays so that the
    // user can close it and try again. The boxes have no owner window.
    const std::string mainExecutable = AppFolder() + "\\velkor.exe";
    Log("Uninstall from " + AnsiToUtf8(AppFolder()));
    if (FileExists(mainExecutable) && !DeleteFileA(mainExecutable.c_str())) {
        Log("Cannot delete " + AnsiToUtf8(mainExecutable) + ": " + SystemErrorUtf8(GetLastError()));
        SetupMessageBox(nullptr, blocked, texts::UninstallBlockedCaption, MB_OK | MB_ICONSTOP);
        return;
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
    SetupMessageBox(nullptr, Utf8ToWide(texts::Uninstalled), kProductName, MB_OK | MB_ICONINFORMATION);
    Close();
}
