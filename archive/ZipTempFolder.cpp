/*
 * Picks a temporary folder whose name survives conversion to the ANSI code page and back: the
 * system temp path, then its short form, then the Windows folder's Temp.
 */
#include "archive/ZipTempFolder.h"

#include <windows.h>

#include <optional>

#include "base/Text.h"

std::string ChooseZipTempFolder(unsigned codePage, const std::wstring& temp, const std::wstring& tempShort,
                                const std::wstring& windowsTemp)
{
    for (const std::wstring* candidate : {&temp, &tempShort, &windowsTemp}) {
        if (candidate->empty())
            continue;
        // A candidate that does not convert exactly is skipped; the first exact one wins.
        if (std::optional<std::string> ansi = WideToMultiByteExact(codePage, *candidate))
            return *ansi;
    }
    return {};
}

namespace {

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring SystemTempFolder()
{
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring path(needed, L'\0');
    const DWORD length = GetTempPathW(needed, &path[0]);
    // The first call's size counts the terminator and the second call's length does not; a length
    // at or above the buffer means the path grew between calls, so the path is dropped.
    if (length == 0 || length >= needed)
        return {};
    path.resize(length);
    return path;
}

std::wstring ShortName(const std::wstring& path)
{
    if (path.empty())
        return {};
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
    if (length == 0 || length >= needed)
        return {};
    shortPath.resize(length);
    return shortPath;
}

std::wstring WindowsTempFolder()
{
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::wstring folder = WithBackslash(windows) + L"Temp\\";
    // Present on every Windows; made when it is not, as the system would.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace

std::string ZipTempFolder()
{
    const std::wstring temp = SystemTempFolder();
    // An empty conversion also falls through, so a failed temp query reaches the other candidates.
    if (std::optional<std::string> ansi = WideToAnsiExact(temp); ansi && !ansi->empty())
        return *ansi; // the usual case: nothing more to ask the system
    // WithBackslash leaves an empty short name empty, and ChooseZipTempFolder then skips it.
    return ChooseZipTempFolder(CP_ACP, temp, WithBackslash(ShortName(temp)), WindowsTempFolder());
}
