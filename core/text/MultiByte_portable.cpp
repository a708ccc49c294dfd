/*
 * Portable text rules: no lead bytes by default, because g_lo exceeds g_hi, and only ASCII letters
 * are upper-cased.
 */
#include "core/text/MultiByte.h"

namespace {
unsigned char g_lo = 1, g_hi = 0;
} // namespace

bool IsLeadByte(unsigned char c) { return c >= g_lo && c <= g_hi; }

unsigned char UpperCaseAnsi(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

void SetLeadByteRangeForTesting(unsigned char lo, unsigned char hi)
{
    g_lo = lo;
    g_hi = hi;
}
