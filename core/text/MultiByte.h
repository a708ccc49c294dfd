// Walking 8-bit text in the system's multi-byte code page: a lead byte is
// always taken together with the byte after it, so a trail byte is never
// mistaken for a separator, a dot or a wildcard.
#pragma once

#include <cstddef>
#include <string_view>

// True when c starts a double-byte character in the system code page.
// Windows asks the system; the portable build has no double-byte code page
// unless a test installs one.
bool IsLeadByte(unsigned char c);

// Length in bytes of the character that starts at text[i] (1 or 2; a lead
// byte at the very end counts as 1).
inline size_t CharLength(std::string_view text, size_t i)
{
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Where a path or an entry name is split: the last "\" or "/" that is a
// character of its own (never the trail byte of a double-byte character),
// or npos.
inline size_t LastSeparator(std::string_view text)
{
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        if (CharLength(text, i) == 1 && (text[i] == '\\' || text[i] == '/'))
            last = i;
    return last;
}

// Whether the text ends with a "\" or "/" of its own.
inline bool EndsWithSeparator(std::string_view text)
{
    size_t lastStart = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        lastStart = i;
    return lastStart != std::string_view::npos && CharLength(text, lastStart) == 1 &&
           (text[lastStart] == '\\' || text[lastStart] == '/');
}

// The upper-case form of a single-byte character in the system's ANSI code
// page, letters above 127 included ("ê" gives "Ê" at code page 1258); a
// byte without one, or a lead byte, is returned unchanged. The one letter-
// case rule of every comparison of entry names. The portable build knows
// the ASCII letters only.
unsigned char UpperCaseAnsi(unsigned char c);

// For tests of the portable build: makes the bytes lo..hi lead bytes
// (lo > hi restores the single-byte default).
void SetLeadByteRangeForTesting(unsigned char lo, unsigned char hi);
