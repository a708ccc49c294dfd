// Conversions between the program's two kinds of text: UTF-16 for
// everything the window shows, 8-bit text in the system's ANSI code page for
// paths, registry values and the archive component. Vietnamese literals are
// held as UTF-8 and decoded just before they are shown.
#pragma once

#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);
// Converts with an explicit code page (CP_OEMCP, CP_ACP, CP_UTF8, ...).
std::wstring MultiByteToWide(unsigned codePage, std::string_view text);
std::string WideToMultiByte(unsigned codePage, std::wstring_view text);
