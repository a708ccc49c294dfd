// Stand-in for the database server's registry and service tools (instreg.exe
// and instsvc.exe: the same program under two names). Instead of touching the
// registry or the service manager it appends one line per call to
// zp_calls.log in the folder above its own (the server tree's top folder):
//
//   <own file name> TAB <current folder> TAB <arguments joined by blanks> CRLF
//
// in UTF-8, so that a test can prove the server's install script called it,
// with which arguments and from which folder.

#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring self(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    self.resize(length);
    const std::size_t slash = self.find_last_of(L"\\/");
    const std::wstring folder = self.substr(0, slash);
    const std::wstring name = self.substr(slash + 1);

    std::wstring current(MAX_PATH, L'\0');
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current.data());
    if (currentLength == 0 || currentLength >= MAX_PATH)
        return 1;
    current.resize(currentLength);

    std::wstring line = name + L"\t" + current + L"\t";
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += L" ";
        line += argv[i];
    }
    line += L"\r\n";

    const std::wstring log = folder + L"\\..\\zp_calls.log";
    // FILE_APPEND_DATA alone makes every write land at the end, even when
    // two calls overlap.
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const std::string bytes = Utf8(line);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size() ? 0 : 1;
}
