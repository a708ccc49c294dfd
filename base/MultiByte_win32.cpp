#include "core/text/MultiByte.h"

#include <windows.h>

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// Windows always asks the system code page.
void SetLeadByteRangeForTesting(unsigned char, unsigned char) {}
