// Symbolic links as somebody on the Unix side of Wine makes them: Wine has
// no way to make one from Windows, but lists one that leads to a folder as
// a link (attributes 0x410), as Windows lists a junction. The programs run
// are the system's own ln and rm, started through Wine.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace testlink {

// The Unix path of a Windows path, or empty (not under Wine).
inline std::string UnixPath(const std::string& windowsPath)
{
    using Fn = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, &wide[0], n);
    char* unix = convert(wide.c_str());
    if (!unix)
        return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a Unix program with arguments (UTF-8); true when it ran.
inline bool RunUnix(const std::wstring& program, std::initializer_list<std::string> arguments)
{
    auto quoted = [](const std::string& utf8) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
        wide.resize(wide.size() - 1);
        return L" \"" + wide + L"\"";
    };
    std::wstring command = L"\"" + program + L"\"";
    for (const std::string& argument : arguments)
        command += quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

inline bool ListsAsLink(const std::string& path)
{
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes link (a Windows path, ANSI) a symbolic link to the folder target;
// true when the name now lists as a link. (Wine lists a link to a file as
// a plain file.)
inline bool MakeLink(const std::string& link, const std::string& target)
{
    const std::string unixTarget = UnixPath(target);
    const std::string unixLink = UnixPath(link);
    if (unixTarget.empty() || unixLink.empty() || !RunUnix(L"Z:\\bin\\ln", {"-s", unixTarget, unixLink}))
        return false;
    // Wine may report the Unix program done before it is.
    for (int i = 0; i < 100; ++i) {
        if (ListsAsLink(link))
            return true;
        Sleep(50);
    }
    return false;
}

// Removes the link itself (never what it leads to).
inline void RemoveLink(const std::string& link)
{
    const std::string unixLink = UnixPath(link);
    if (unixLink.empty() || !RunUnix(L"Z:\\bin\\rm", {unixLink}))
        return;
    for (int i = 0; i < 100 && GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
}

} // namespace testlink
