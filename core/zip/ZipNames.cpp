/*
 * Path and pattern helpers for 8-bit text. CharLength tells a double-byte character (2) from a
 * single byte, and every loop steps by it, so trail bytes are never read as separators, dots or
 * wildcards. WildcardMatch does the matching. FileNameMatch splits the pattern and the name at
 * their extension dots and runs WildcardMatch on each half. DelimitPath, SetSlash and PathConcat
 * only adjust separators.
 */
#include "core/zip/ZipNames.h"

#include <cctype>
#include <cstddef>

#include "core/text/MultiByte.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the extension dot: the last "." after the last separator,
// or npos. Trail bytes of double-byte characters are never looked at.
size_t ExtensionDot(std::string_view s)
{
    size_t dot = std::string_view::npos;
    // A separator after a dot clears it, so "a.b\c" has no extension dot while "a\b.c" has one at
    // 3.
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (CharLength(s, i) == 2)
            continue;
        if (IsSeparator(s[i]))
            dot = std::string_view::npos;
        else if (s[i] == '.')
            dot = i;
    }
    return dot;
}

bool SameChar(std::string_view p, size_t pi, size_t plen, std::string_view t, size_t ti, size_t tlen)
{
    // Characters of different byte lengths never match.
    if (plen != tlen)
        return false;
    if (plen == 2)
        return p[pi] == t[ti] && p[pi + 1] == t[ti + 1];
    const char a = p[pi], b = t[ti];
    // "/" and "\" count as the same character.
    if (IsSeparator(a) && IsSeparator(b))
        return true;
    return UpperCaseAnsi(static_cast<unsigned char>(a)) == UpperCaseAnsi(static_cast<unsigned char>(b));
}

} // namespace

// On a mismatch only the most recent "*" is retried, one text character
// further on.
bool WildcardMatch(std::string_view pat, std::string_view text)
{
    size_t p = 0, t = 0;
    size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        // A star stores where matching resumes: starP just after the star, and starT at the text
        // position the star has reached.
        if (p < pat.size() && pat[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pat.size()) {
            const size_t plen = CharLength(pat, p);
            const size_t tlen = CharLength(text, t);
            // "?" works as a wildcard only as a single-byte pattern character, and it takes a
            // whole text character, which is two bytes when the text character is double-byte.
            if ((pat[p] == '?' && plen == 1) || SameChar(pat, p, plen, text, t, tlen)) {
                p += plen;
                t += tlen;
                continue;
            }
        }
        // Before any star has been seen, the first mismatch ends the match. For "*b" against "ab",
        // the star is stored, "a" fails against "b", the star takes "a", and "b" then matches.
        if (starP == std::string_view::npos)
            return false;
        // Resume after the star, one character further in the text.
        starT += CharLength(text, starT);
        t = starT;
        p = starP;
    }
    // Stars left at the end match nothing, so "ab*" matches "ab".
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

std::string DelimitPath(std::string_view path, bool want)
{
    // An empty path becomes a lone "\" when a separator is wanted, and stays empty otherwise.
    if (path.empty())
        return want ? "\\" : "";
    char separator = '\\';
    size_t lastStart = 0;
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        lastStart = i;
        // The last separator seen decides which one is added, so "a\b/c" gets "/" and "a/b" gets
        // "/".
        if (CharLength(path, i) == 1 && IsSeparator(path[i]))
            separator = path[i];
    }
    const bool endsWithSeparator = CharLength(path, lastStart) == 1 && IsSeparator(path[lastStart]);
    std::string out(path);
    // Only one separator is added or removed. With want false, "a\\" becomes "a\".
    if (want && !endsWithSeparator)
        out += separator;
    else if (!want && endsWithSeparator)
        out.pop_back();
    return out;
}

std::string SetSlash(std::string_view path, int direction)
{
    std::string out(path);
    const char from = direction == 1 ? '\\' : '/';
    const char to = direction == 1 ? '/' : '\\';
    for (size_t i = 0; i < out.size(); i += CharLength(out, i))
        if (CharLength(out, i) == 1 && out[i] == from)
            out[i] = to;
    return out;
}

std::string PathConcat(std::string_view path, std::string_view tail)
{
    std::string out(path);
    // When either part is empty, the two are simply joined.
    if (!path.empty() && !tail.empty()) {
        size_t last = 0;
        for (size_t i = 0; i < path.size(); i += CharLength(path, i))
            last = i;
        const bool single = CharLength(path, last) == 1;
        const bool pathHas = single && path[last] == '\\';
        const bool endsColon = single && path[last] == ':';
        const bool tailHas = tail.front() == '\\';
        // After a drive colon nothing is inserted, so "C:" and "x" give "C:x". A doubled backslash
        // is cut to one: "a\" and "\b" give "a\b". Only a backslash at the front of tail counts as
        // a separator.
        if (!endsColon) {
            if (pathHas && tailHas)
                out.pop_back();
            else if (!pathHas && !tailHas)
                out += '\\';
        }
    }
    out.append(tail);
    return out;
}

bool IsWild(std::string_view text)
{
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        if (CharLength(text, i) == 1 && (text[i] == '*' || text[i] == '?'))
            return true;
    return false;
}

bool FileNameMatch(std::string_view spec, std::string_view name)
{
    // An empty pattern or an empty name never matches.
    if (spec.empty() || name.empty())
        return false;
    const size_t specDot = ExtensionDot(spec);
    if (specDot == std::string_view::npos)
        return WildcardMatch(spec, name);
    size_t nameDot = ExtensionDot(name);
    // A name without a dot gets an empty extension, so "*.txt" fails on "readme" while ".*"
    // accepts it.
    if (nameDot == std::string_view::npos)
        nameDot = name.size();
    const std::string_view specExt = spec.substr(specDot);
    const std::string_view nameExt = name.substr(nameDot);
    // An extension part of exactly ".*" skips the extension test, so "*.*" matches "readme" on its
    // base part alone.
    if (specExt != ".*" && !WildcardMatch(specExt, nameExt))
        return false;
    return WildcardMatch(spec.substr(0, specDot), name.substr(0, nameDot));
}
