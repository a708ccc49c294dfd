// Registration of an installation: the main executable's shortcuts on the
// desktop and in the maker's folder of the Start menu, and the application
// folder in the registry, where the next run of the setup finds it to offer
// upgrade and uninstall.
#include <windows.h>
#include <shlobj.h>

#include "base/Registry.h"
#include "sysint/ShellLink.h"
#include "base/Text.h"
#include "setup/uUpd.h"

namespace {

constexpr char kLinkName[] = "Corvenna Ostrakine";
// The same shortcut addressed from the Programs folder itself.
constexpr char kLinkNameUnderPrograms[] = "Corvenna\\Corvenna Ostrakine";
constexpr char kMakerFolder[] = "\\Corvenna";

} // namespace

void TuUpd::RegisterInstallation()
{
    // The target doubles as the icon file. An existing shortcut of the same
    // name is left as it is, even one that starts an older installation.
    const std::string target = AppFolder() + "\\velkor.exe";
    std::string shortcutPath; // where a shortcut went does not matter here

    // Without the desktop shortcut nothing else is registered.
    CreateShortcutInSpecialFolder(Handle(), target, "", target, 0, kLinkName, CSIDL_DESKTOP, true, nullptr,
                                  shortcutPath);

    bool startMenuFailed = false;
    try {
        const std::string programs = SpecialFolderPath(CSIDL_PROGRAMS);
        if (programs.empty())
            throw Exception("The Programs folder has no path");
        const std::string makerFolder = programs + kMakerFolder;
        // Fails when the folder exists already, as on every upgrade; a
        // folder that cannot be made shows up as a shortcut that cannot be
        // saved, which is not reported either.
        CreateDirectoryA(makerFolder.c_str(), nullptr);
        CreateShortcutInDirectory(Handle(), target, "", target, 0, kLinkName, makerFolder, true, nullptr,
                                  shortcutPath);
    } catch (const Exception&) {
        startMenuFailed = true; // not shown: the second way may still work
    }
    if (startMenuFailed)
        CreateShortcutInSpecialFolder(Handle(), target, "", target, 0, kLinkNameUnderPrograms, CSIDL_PROGRAMS, true,
                                      nullptr, shortcutPath);

    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(kAppRegistryKey, true)) {
        registry.WriteString(kAppPathValue, AppFolder());
        registry.CloseKey();
    }
}
