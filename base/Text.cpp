#include "base/Text.h"

#include <windows.h>

#include <climits>
#include <vector>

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

namespace {

std::wstring Fold(DWORD mapping, std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int n = FoldStringW(mapping, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    FoldStringW(mapping, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// One letter the code page lacks, as the base letter (with as many of its
// marks composed into it as the code page has letters for) followed by the
// rest of its marks; empty when no such form exists. In code page 1258 "ậ"
// (a, dot below, circumflex) becomes "â" and a combining dot below.
std::wstring SpellLetter(unsigned codePage, wchar_t letter)
{
    const std::wstring parts = Fold(MAP_COMPOSITE, std::wstring_view(&letter, 1));
    if (parts.size() < 2)
        return {};
    std::vector<std::wstring> candidates;
    // Each single mark left out of the composed letter, the last mark first
    // (the tone mark, in Vietnamese), then every mark on its own.
    for (size_t out = parts.size() - 1; out >= 1; --out) {
        std::wstring rest = parts;
        rest.erase(out, 1);
        candidates.push_back(Fold(MAP_PRECOMPOSED, rest) + parts[out]);
    }
    candidates.push_back(parts);
    for (const std::wstring& c : candidates)
        if (!c.empty() && WideToMultiByteExact(codePage, c))
            return c;
    return {};
}

} // namespace

std::optional<std::string> WideToMultiByteSpelled(unsigned codePage, std::wstring_view text)
{
    if (std::optional<std::string> exact = WideToMultiByteExact(codePage, text))
        return exact;
    // Marks typed apart from their letter are first joined to it, so that
    // a letter and its marks are looked at as one.
    const std::wstring composed = Fold(MAP_PRECOMPOSED, text);
    std::wstring spelled;
    for (wchar_t c : composed) {
        if (WideToMultiByteExact(codePage, std::wstring_view(&c, 1))) {
            spelled += c;
            continue;
        }
        const std::wstring letter = SpellLetter(codePage, c);
        if (letter.empty())
            return std::nullopt;
        spelled += letter;
    }
    return WideToMultiByteExact(codePage, spelled);
}

std::optional<std::string> WideToAnsiSpelled(std::wstring_view text) { return WideToMultiByteSpelled(CP_ACP, text); }

std::wstring ShortPathOf(const std::wstring& path)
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

std::string AnsiPathOf(const std::wstring& path)
{
    if (std::optional<std::string> exact = WideToAnsiExact(path))
        return *exact;
    const std::wstring shortPath = ShortPathOf(path);
    if (shortPath.empty())
        return {};
    return WideToAnsiExact(shortPath).value_or(std::string());
}
