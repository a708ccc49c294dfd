// Paths and entry names as the archive component handles them: 8-bit text
// in the system code page, "\" as the native separator, "/" accepted too.
#pragma once

#include <string>
#include <string_view>

// The path with (want = true) or without one trailing separator. A path
// that uses "/" gets a "/"; only one trailing separator is ever removed.
std::string DelimitPath(std::string_view path, bool want);

// direction 1 turns every "\" into "/"; any other value every "/" into "\".
std::string SetSlash(std::string_view path, int direction);

// path and tail joined by exactly one backslash where one is needed.
std::string PathConcat(std::string_view path, std::string_view tail);

// True when the text holds "*" or "?".
bool IsWild(std::string_view text);

// The one wildcard match of a pattern part against a text part: "*" any
// run (separators included), "?" one character (a double-byte character is
// one), letters compared in upper case, "/" equal to "\". Iterative with one
// backtrack point, so a hostile pattern of many "*" costs at most pattern x
// text steps. The component's and the worker's pattern rules both build on it.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// True when name matches the pattern spec: "*" any run (separators
// included), "?" one character, letters compared in upper case, "/" equal
// to "\", an extension part of ".*" matching any extension or none.
bool FileNameMatch(std::string_view spec, std::string_view name);
