/*
 * Converts text between UTF-8, UTF-16 and Windows code pages, giving back nothing whenever a
 * character would be lost or altered. MultiByteToWide is the lenient direction and serves the
 * exact functions as a round-trip check. Utf8ToAnsiExact chains the strict UTF-8 decode with the
 * strict ANSI encode, so a failure in either step gives none.
 */
#include "base/ExactText.h"

#include <windows.h>

#include <climits>

#include "base/Text.h"

std::wstring MultiByteToWide(unsigned codePage, std::string_view text)
{
    // The Windows calls take int lengths, so longer input is refused; empty input is handled here
    // because a zero length makes the calls fail.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    // A null output buffer asks only for the needed count; the second call fills a string of
    // exactly that size.
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::optional<std::string> WideToMultiByteExact(unsigned codePage, std::wstring_view text)
{
    if (text.empty())
        return std::string();
    // Unlike empty input, which is a valid exact result, input too long for an int length gives
    // none.
    if (text.size() > INT_MAX)
        return std::nullopt;
    // The UTF code pages take neither flags nor a default character; they
    // lose nothing but unpaired surrogates, which the way back shows.
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    const DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf ? nullptr : &usedDefault;
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefaultOut);
    // Any default character reported during the sizing pass already rules out an exact result,
    // before anything is allocated.
    if (n <= 0 || usedDefault)
        return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, flags, text.data(), size, &out[0], n, nullptr, usedDefaultOut) != n || usedDefault)
        return std::nullopt;
    // Both ways: a code page may also map several wide characters to one.
    if (MultiByteToWide(codePage, out) != text)
        return std::nullopt;
    return out;
}

std::optional<std::wstring> Utf8ToWideExact(std::string_view utf8)
{
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(utf8.size());
    // With MB_ERR_INVALID_CHARS any invalid UTF-8 sequence makes the call return 0, which gives
    // none here.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &out[0], n) != n)
        return std::nullopt;
    return out;
}

std::optional<std::string> WideToAnsiExact(std::wstring_view text) { return WideToMultiByteExact(CP_ACP, text); }

std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8)
{
    const std::optional<std::wstring> wide = Utf8ToWideExact(utf8);
    if (!wide)
        return std::nullopt;
    return WideToAnsiExact(*wide);
}
