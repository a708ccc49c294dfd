#include "core/zip/name_match.h"

#include <cstddef>

#include "core/text/MultiByte.h"

namespace {

// Letters compare by the ANSI code page's upper case (the component's
// lookup and patterns do the same, so an entry it finds is one the worker
// selects); "/" equals "\".
unsigned char Fold(char c)
{
    if (c == '\\')
        return '/';
    return UpperCaseAnsi(static_cast<unsigned char>(c));
}

// The characters at pattern[p] and text[t] are the same; a double-byte
// character only equals an identical one.
bool SameChar(std::string_view pattern, std::size_t p, std::size_t plen, std::string_view text, std::size_t t,
              std::size_t tlen)
{
    if (plen != tlen)
        return false;
    if (plen == 2)
        return pattern[p] == text[t] && pattern[p + 1] == text[t + 1];
    return Fold(pattern[p]) == Fold(text[t]);
}

// Wildcard match of one part, character by character (a trail byte is
// never compared on its own). Iterative with one backtrack point, so a
// hostile pattern of many "*" costs at most pattern x text steps.
bool MatchPart(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        const std::size_t tlen = CharLength(text, t);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t plen = CharLength(pattern, p);
            if ((pattern[p] == '?' && plen == 1) || SameChar(pattern, p, plen, text, t, tlen)) {
                p += plen;
                t += tlen;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        starT += CharLength(text, starT);
        t = starT;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::size_t LastSeparator(std::string_view s)
{
    const std::size_t slash = s.find_last_of("/\\");
    return slash;
}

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

bool HasWildcards(std::string_view spec)
{
    return spec.find_first_of("*?") != std::string_view::npos;
}

bool MatchesSpec(std::string_view spec, std::string_view name)
{
    if (spec.empty())
        return false;
    if (spec.front() == ';') {
        const Parts s = Split(spec.substr(1));
        const Parts n = Split(name);
        return MatchPart(s.folder, n.folder) && MatchPart(s.stem, n.stem) &&
               (s.hasDot ? MatchPart(s.extension, n.extension) : !n.hasDot || s.stem == "*");
    }
    const std::size_t specDot = spec.rfind('.');
    const std::size_t nameDot = name.rfind('.');
    if (specDot == std::string_view::npos) {
        if (spec.back() == '*' || nameDot == std::string_view::npos)
            return MatchPart(spec, name);
        return false;
    }
    if (nameDot == std::string_view::npos)
        return false;
    return MatchPart(spec.substr(specDot + 1), name.substr(nameDot + 1)) &&
           MatchPart(spec.substr(0, specDot), name.substr(0, nameDot));
}
