// Text converted exactly or not at all, between UTF-8, UTF-16 and the
// system's code pages. The setup and the worker library both decide with
// these whether a name can be written in the ANSI code page, so the two
// give the same answer for the same name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 as UTF-16, or none when the bytes are no valid UTF-8.
std::optional<std::wstring> Utf8ToWideExact(std::string_view utf8);

// Wide text in a code page only when it converts back to exactly the same
// text: no character replaced by the default one, none by a look-alike
// (the system's best fit turns a fullwidth "Ａ" into "A", a different folder).
std::optional<std::string> WideToMultiByteExact(unsigned codePage, std::wstring_view text);
std::optional<std::string> WideToAnsiExact(std::wstring_view text);

// UTF-8 in the ANSI code page, exactly (both steps above), or none.
std::optional<std::string> Utf8ToAnsiExact(std::string_view utf8);
