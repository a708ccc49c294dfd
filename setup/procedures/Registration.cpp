#include "setup/procedures/Registration.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

#include "base/Handles.h"
#include "base/Registry.h"
#include "sysint/ShellLink.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "setup/Deployment.h"
#include "setup/Log.h"
#include "setup/Texts.h"
#include "setup/procedures/Product.h"

namespace {

// Bytes of the files below a folder, its sub-folders included.
std::uint64_t SizeOfTree(const std::wstring& folder)
{
    std::uint64_t total = 0;
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue; // not ours to count
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += SizeOfTree(folder + L"\\" + name);
        else
            total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileW(find.get(), &found));
    return total;
}

void SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    const LONG result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to set data for '%s'", WideToUtf8(name).c_str()));
    Log("Installed applications: " + WideToUtf8(name) + " = " + WideToUtf8(value));
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value)
{
    if (RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to set data for '%s'", WideToUtf8(name).c_str()));
    Log(Format("Installed applications: %s = %lu", WideToUtf8(name).c_str(), static_cast<unsigned long>(value)));
}

} // namespace

void RegisterInstallation(const std::string& folder, HWND owner)
{
    // The target doubles as the icon file. An existing shortcut of the same
    // name is left as it is, even one that starts an older installation.
    const std::string target = folder + "\\" + kMainExecutable;
    std::string shortcutPath; // where a shortcut went does not matter here

    // Without the desktop shortcut nothing else is registered.
    CreateShortcutInSpecialFolder(owner, target, "", target, 0, kLinkName, CSIDL_DESKTOP, true, nullptr,
                                  shortcutPath);
    Log("Desktop shortcut " + AnsiToUtf8(shortcutPath));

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
        CreateShortcutInDirectory(owner, target, "", target, 0, kLinkName, makerFolder, true, nullptr,
                                  shortcutPath);
    } catch (const Exception& e) {
        startMenuFailed = true; // not shown: the second way may still work
        Log("Start menu shortcut: " + MessageUtf8(e) + "; made under the Programs folder instead");
    }
    if (startMenuFailed)
        CreateShortcutInSpecialFolder(owner, target, "", target, 0, kLinkNameUnderPrograms, CSIDL_PROGRAMS, true,
                                      nullptr, shortcutPath);
    Log("Start menu shortcut " + AnsiToUtf8(shortcutPath));

    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(kAppRegistryKey, true)) {
        registry.WriteString(kAppPathValue, folder);
        registry.CloseKey();
        Log("Registry: HKEY_LOCAL_MACHINE\\" + std::string(kAppRegistryKey) + " " + kAppPathValue + " = " +
            AnsiToUtf8(folder));
    } else {
        Log("Registry: HKEY_LOCAL_MACHINE\\" + std::string(kAppRegistryKey) + " cannot be opened; nothing written");
    }
    RegisterInstalledApplication(folder);
}

void RegisterInstalledApplication(const std::string& appFolder)
{
    // The folder as the files have it (its ANSI form), wide for the registry.
    const std::wstring folder = AnsiToWide(appFolder);
    const std::wstring setupCopy = L"\"" + AnsiToWide(SetupCopyPath()) + L"\"";
    // The copy does not lie in the application folder, so the commands name
    // it; last, as the rest of the line.
    const std::wstring inFolder = L" /D=" + folder;
    UniqueRegKey key;
    const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, nullptr, 0,
                                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
    if (result != ERROR_SUCCESS)
        throw ERegistryException("The entry in the list of installed applications cannot be made: " +
                                 SystemErrorUtf8(static_cast<DWORD>(result)));
    SetText(key.get(), L"DisplayName", kProductName);
    SetText(key.get(), L"DisplayVersion", AnsiToWide(ProductVersion()));
    SetText(key.get(), L"Publisher", kPublisher);
    SetText(key.get(), L"InstallLocation", folder);
    SetText(key.get(), L"DisplayIcon", folder + L"\\" + AnsiToWide(kMainExecutable));
    SetText(key.get(), L"UninstallString", setupCopy + L" /UNINSTALL" + inFolder);
    SetText(key.get(), L"QuietUninstallString", setupCopy + L" /UNINSTALL /S" + inFolder);
    SetNumber(key.get(), L"EstimatedSize",
              static_cast<DWORD>((SizeOfTree(folder) + SizeOfTree(AnsiToWide(SetupCopyFolder())) + 1023) / 1024));
    SetNumber(key.get(), L"NoModify", 1);
    SetNumber(key.get(), L"NoRepair", 1);
}
