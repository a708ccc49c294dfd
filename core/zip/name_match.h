// Matching entry names against the component's patterns ("*.txt",
// "readme", "docs/*"). Case is ignored and "/" equals "\".
#pragma once

#include <string_view>

// A pattern with "*" or "?" may select many entries; a plain one is
// meant for one.
bool HasWildcards(std::string_view spec);

// Whether the entry name matches the pattern. A pattern
// without "." matches the whole name when it ends with "*", or a name that
// has no "." at all; one with "." matches part by part around the last "."
// of each (so "*.txt" takes "docs/readme.txt" and "readme" not "readme.txt").
// A pattern that begins with ";" compares folder, name and extension
// separately. "*" matches any run of characters, folders included, "?" one.
bool MatchesSpec(std::string_view spec, std::string_view name);
