// Conversions between the program's two kinds of text: UTF-16 for
// everything the window shows, 8-bit text in the system's ANSI code page for
// paths, registry values and the archive component. Vietnamese literals are
// held as UTF-8 and decoded just before they are shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);
// Converts with an explicit code page (CP_OEMCP, CP_ACP, CP_UTF8, ...).
std::wstring MultiByteToWide(unsigned codePage, std::string_view text);
std::string WideToMultiByte(unsigned codePage, std::wstring_view text);

// The exact conversions (Utf8ToWideExact, WideToMultiByteExact,
// WideToAnsiExact), which the worker library shares.
#include "base/ExactText.h"

// Wide text in the form the code page holds it: exactly when it can; else
// with each letter the code page has only as a base letter and a combining
// mark written that way (code page 1258 holds "ế" as "ê" and a combining
// acute, as Vietnamese programs type it). None when a character has no
// such form. The form is another text than the one typed: files, registry
// values and wide-text users must all take it (AnsiToWide of the result),
// never the text as typed.
std::optional<std::string> WideToMultiByteSpelled(unsigned codePage, std::wstring_view text);
std::optional<std::string> WideToAnsiSpelled(std::wstring_view text);

// The short (8.3) name the system gives an existing file or folder; empty
// when it gives none.
std::wstring ShortPathOf(const std::wstring& path);

// An existing file or folder as an ANSI path: its name when that converts
// exactly, else its short (8.3) name when that does; empty when neither.
// For folders the system names (the temporary folder, the desktop) under a
// user name the ANSI code page cannot spell.
std::string AnsiPathOf(const std::wstring& path);
