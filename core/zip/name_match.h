// Matching entry names against the component's patterns ("*.txt",
// "readme", "docs/*") as the worker selects entries. Case is ignored and "/"
// equals "\"; each part is matched by WildcardMatch (ZipNames.h), and a
// pattern with wildcards (IsWild) may select many entries.
#pragma once

#include <string_view>

// Whether the entry name matches the pattern. A pattern
// without "." matches the whole name when it ends with "*", or a name that
// has no "." at all; one with "." matches part by part around the last "."
// of each (so "*.txt" takes "docs/readme.txt" and "readme" not "readme.txt").
// A pattern that begins with ";" compares folder, name and extension
// separately. "*" matches any run of characters, folders included, "?" one.
bool MatchesSpec(std::string_view spec, std::string_view name);
