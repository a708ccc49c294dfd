/*
 * Finds a temporary folder whose name survives conversion to the ANSI code page. The system's own
 * name is tried first, then its short name, then the Windows folder's Temp.
 */
#include "base/TempFolder.h"

#include <windows.h>

#include <optional>

#include "base/ExactText.h"
#include "base/Text.h"

std::string ChooseAnsiTempFolder(unsigned codePage, const std::wstring& temp, const std::wstring& tempShort,
                                 const std::wstring& windowsTemp)
{
    // Candidates are tried in this order, and empty ones are skipped.
    for (const std::wstring* candidate : {&temp, &tempShort, &windowsTemp}) {
        if (candidate->empty())
            continue;
        // The first candidate that converts exactly wins, even if a later one would too.
        if (std::optional<std::string> ansi = WideToMultiByteExact(codePage, *candidate))
            return *ansi;
    }
    return {};
}

std::wstring SystemTempFolder()
{
    // The first call asks for the buffer size, the second fills it. A length of needed or more
    // means the path grew between the calls.
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring path(needed, L'\0');
    const DWORD length = GetTempPathW(needed, &path[0]);
    if (length == 0 || length >= needed)
        return {};
    path.resize(length);
    return path;
}

std::wstring SystemWindowsFolder()
{
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // A result of MAX_PATH or more did not fit the buffer and is treated as unknown.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring folder(windows, length);
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

namespace {

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring WindowsTempFolder()
{
    const std::wstring windows = SystemWindowsFolder();
    if (windows.empty())
        return {};
    // SystemWindowsFolder has no trailing backslash, so one is added here.
    const std::wstring folder = windows + L"\\Temp\\";
    // Present on every Windows; made when it is not, as the system would.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace

std::string AnsiTempFolder()
{
    const std::wstring temp = SystemTempFolder();
    // An empty conversion falls through to the other candidates, just as a failed one does.
    if (std::optional<std::string> ansi = WideToAnsiExact(temp); ansi && !ansi->empty())
        return *ansi; // the usual case: nothing more to ask the system
    // The short name is asked for only when needed, and gets the trailing backslash the other
    // candidates already have.
    return ChooseAnsiTempFolder(CP_ACP, temp, WithBackslash(ShortPathOf(temp)), WindowsTempFolder());
}
