// What the stand-ins of the database server tree share: where the tree is
// (the folder above the program's own bin folder), the names of the two
// services the server installs, and the trace of the tool calls.
//
// The trace: every call of instreg.exe or instsvc.exe appends one line to
// zp_calls.log in the tree's top folder, before it does anything else,
//
//   <own file name> TAB <current folder> TAB <arguments joined by blanks> CRLF
//
// in UTF-8, so that a test can prove the server's install script called the
// tool, with which arguments and from which folder.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

// The names the real server registers its services under: scripts,
// administrators and the setup find them by these.
inline constexpr wchar_t kGuardianService[] = L"FirebirdGuardianDefaultInstance";
inline constexpr wchar_t kGuardianDisplayName[] = L"Firebird Guardian - DefaultInstance";
inline constexpr wchar_t kServerService[] = L"FirebirdServerDefaultInstance";
inline constexpr wchar_t kServerDisplayName[] = L"Firebird Server - DefaultInstance";

// Full path of the running program; empty if the system cannot give it.
inline std::wstring OwnPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

// The folder part of a path, without the last separator.
inline std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The tree's top folder, e.g. C:\Corvenna\Firebird-2.1.1.1.
inline std::wstring TreeFolder() { return FolderOf(FolderOf(OwnPath())); }

inline std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Appends this call's line to the trace; false if it could not.
inline bool RecordCall(int argc, wchar_t** argv)
{
    const std::wstring self = OwnPath();
    if (self.empty())
        return false;
    const std::wstring name = self.substr(FolderOf(self).size() + 1);

    std::wstring current(MAX_PATH, L'\0');
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current.data());
    if (currentLength == 0 || currentLength >= MAX_PATH)
        return false;
    current.resize(currentLength);

    std::wstring line = name + L"\t" + current + L"\t";
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += L" ";
        line += argv[i];
    }
    line += L"\r\n";

    const std::wstring log = FolderOf(self) + L"\\..\\zp_calls.log";
    // FILE_APPEND_DATA alone makes every write land at the end, even when
    // two calls overlap.
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string bytes = Utf8(line);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

} // namespace standin
