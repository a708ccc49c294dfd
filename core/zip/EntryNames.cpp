/*
 * Turns stored entry names into the ANSI code page and compares names without regard to letter
 * case. Both steps move through the text one character at a time, using CharLength, so a
 * double-byte character is always handled as one unit.
 */
#include "core/zip/EntryNames.h"

#include "core/text/MultiByte.h"

namespace {

bool HasHighBytes(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

} // namespace

std::optional<std::string> ConvertEntryName(std::string_view stored, uint16_t generalFlags, CPOpts codePage,
                                            uint8_t hostSystem, uint8_t versionMadeBy,
                                            const OemToAnsiConverter& oemToAnsi,
                                            const Utf8ToAnsiConverter& utf8ToAnsi)
{
    // A name flagged as UTF-8 goes down this path only when conversion is on. Under cpNone it
    // falls through to ConvertStoredText, and since NeedsOemConversion is false for cpNone, the
    // stored bytes come back unchanged.
    if ((generalFlags & kUtf8NameFlag) != 0 && codePage != cpNone) {
        // ASCII is the same in UTF-8 and every ANSI code page.
        if (!HasHighBytes(stored))
            return std::string(stored);
        // With no UTF-8 converter, a flagged name holding any byte above 127 yields none, and the
        // caller reports and skips that entry.
        if (!utf8ToAnsi)
            return std::nullopt;
        return utf8ToAnsi(stored);
    }
    return ConvertStoredText(stored, codePage, hostSystem, versionMadeBy, oemToAnsi);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const size_t la = CharLength(a, i), lb = CharLength(b, j);
        // Characters of different lengths never match, so a single-byte letter is never compared
        // with half of a double-byte character.
        if (la != lb)
            return false;
        if (la == 2) {
            if (a[i] != b[j] || a[i + 1] != b[j + 1])
                return false;
        } else if (UpperCaseAnsi(static_cast<unsigned char>(a[i])) != UpperCaseAnsi(static_cast<unsigned char>(b[j]))) {
            return false;
        }
        i += la;
        j += lb;
    }
    // Both names must be used up. "AB" and "ab" match, but "AB" and "ABC" do not, because the loop
    // stops with the second name unfinished.
    return i == a.size() && j == b.size();
}
