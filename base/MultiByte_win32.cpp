#include "core/text/MultiByte.h"

#include <windows.h>

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

namespace {

// The character's upper case through UTF-16, kept only when it comes back
// as one byte exactly (no best-fit look-alike).
unsigned char UpperOf(unsigned char c)
{
    if (c < 128)
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    if (IsDBCSLeadByte(c))
        return c;
    const char in = static_cast<char>(c);
    wchar_t wide = 0, upper = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, &wide, 1) != 1 ||
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &wide, 1, &upper, 1) != 1)
        return c;
    char out[4] = {};
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &upper, 1, out, sizeof out, nullptr, &usedDefault) != 1 ||
        usedDefault)
        return c;
    return static_cast<unsigned char>(out[0]);
}

} // namespace

unsigned char UpperCaseAnsi(unsigned char c)
{
    static const struct Table {
        unsigned char upper[256];
        Table()
        {
            for (int i = 0; i < 256; ++i)
                upper[i] = UpperOf(static_cast<unsigned char>(i));
        }
    } table;
    return table.upper[c];
}

// Windows always asks the system code page.
void SetLeadByteRangeForTesting(unsigned char, unsigned char) {}
