/*
 * Reads what the application's registry key records about an installation, and turns the folder
 * the user gave into the forms the procedures use: trailing backslashes trimmed, an ANSI spelling
 * or a refusal the user is told of, the system folder, and the log's line for the run.
 */
#include "setup/procedures/Installation.h"

#include <windows.h>

#include "base/Text.h"
#include "setup/Texts.h"
#include "setup/procedures/Report.h"

std::wstring FoundInstallation::Folder() const
{
    // An empty folder, whether the key names none or its value could not be read, offers the
    // default.
    return registeredFolder.empty() ? std::wstring(kDefaultAppFolder) : AnsiToWide(registeredFolder);
}

FoundInstallation FindInstallation()
{
    FoundInstallation found;
    Registry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(kAppRegistryKey))
        return found;
    found.registered = true;
    try {
        found.registeredFolder = registry.ReadString(kAppPathValue);
    } catch (const ERegistryException& e) {
        // The key exists all the same: the installation is upgraded, and
        // uninstalling must stay possible, from the default folder.
        found.problem = e;
    }
    registry.CloseKey();
    return found;
}

std::wstring WithoutTrailingBackslashes(std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

std::optional<std::string> SpelledFolder(const std::wstring& folder, ProcedureReport& report)
{
    if (std::optional<std::string> spelled = WideToAnsiSpelled(folder))
        return spelled;
    std::wstring text = Utf8ToWide(texts::UnsupportedFolder);
    text.replace(text.find(L"%s"), 2, folder);
    report.Message(text, kBoxCaption, BoxIcon::Error);
    return std::nullopt;
}

std::optional<std::string> SystemFolder()
{
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // When the buffer is too small, the call returns the size it needs, so any length above
    // MAX_PATH means the path did not fit.
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    return std::string(folder, length);
}

std::string DescribeRun(bool uninstall, bool silent, bool registered, const std::wstring& folder)
{
    // For example, no uninstall, silent and registered gives "Upgrade, silent; folder " followed
    // by the folder.
    return std::string(uninstall ? "Uninstall" : registered ? "Upgrade" : "Install") +
           (silent ? ", silent" : ", with the window") + "; folder " + WideToUtf8(folder);
}
