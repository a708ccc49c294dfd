/*
 * Decides whether an entry name matches a pattern: the plain form splits pattern and name at their
 * last "." and matches the two sides with WildcardMatch, while the ";" form splits both with Split
 * into folder, stem and extension.
 */
#include "core/zip/name_match.h"

#include <cstddef>

#include "core/text/MultiByte.h"
#include "core/zip/ZipNames.h"

namespace {

struct Parts {
    std::string_view folder;    // up to and including the last separator
    std::string_view stem;      // the name before its last "."
    std::string_view extension; // after the last "."
    bool hasDot = false;
};

Parts Split(std::string_view s)
{
    Parts parts;
    const std::size_t sep = LastSeparator(s);
    // With no separator the whole string is the file part; "docs/a.txt" gives folder "docs/" and
    // file "a.txt".
    const std::size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    parts.folder = s.substr(0, nameStart);
    const std::string_view file = s.substr(nameStart);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        parts.stem = file;
    } else {
        parts.hasDot = true;
        parts.stem = file.substr(0, dot);
        parts.extension = file.substr(dot + 1);
    }
    return parts;
}

} // namespace

bool MatchesSpec(std::string_view spec, std::string_view name)
{
    if (spec.empty())
        return false;
    if (spec.front() == ';') {
        const Parts s = Split(spec.substr(1));
        const Parts n = Split(name);
        return WildcardMatch(s.folder, n.folder) && WildcardMatch(s.stem, n.stem) &&
               (s.hasDot ? WildcardMatch(s.extension, n.extension) : !n.hasDot || s.stem == "*");
    }
    const std::size_t specDot = spec.rfind('.');
    const std::size_t nameDot = name.rfind('.');
    if (specDot == std::string_view::npos) {
        // A trailing "*" lets the whole name match, dots included: "read*" takes "readme.txt",
        // "readme" does not.
        if (spec.back() == '*' || nameDot == std::string_view::npos)
            return WildcardMatch(spec, name);
        return false;
    }
    if (nameDot == std::string_view::npos)
        return false;
    return WildcardMatch(spec.substr(specDot + 1), name.substr(nameDot + 1)) &&
           WildcardMatch(spec.substr(0, specDot), name.substr(0, nameDot));
}
