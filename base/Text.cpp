#include "base/Text.h"

#include <windows.h>

#include <climits>

std::wstring MultiByteToWide(unsigned codePage, std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string WideToMultiByte(unsigned codePage, std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Utf8ToWide(std::string_view utf8) { return MultiByteToWide(CP_UTF8, utf8); }
std::string WideToUtf8(std::wstring_view wide) { return WideToMultiByte(CP_UTF8, wide); }
std::wstring AnsiToWide(std::string_view ansi) { return MultiByteToWide(CP_ACP, ansi); }
std::string WideToAnsi(std::wstring_view wide) { return WideToMultiByte(CP_ACP, wide); }
