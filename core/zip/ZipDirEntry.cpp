/*
 * Decides whether stored text is in the OEM code page and converts it, and tells a file entry from
 * a folder entry by the last character of its name.
 */
#include "core/zip/ZipDirEntry.h"

#include "core/text/MultiByte.h"

bool NeedsOemConversion(CPOpts codePage, uint8_t hostSystem, uint8_t versionMadeBy)
{
    switch (codePage) {
    case cpOEM:
        return true;
    case cpAuto:
        // Under cpAuto, an NTFS entry is converted only when versionMadeBy is exactly 50; 45 or 63
        // is left alone.
        return hostSystem == kHostFat || hostSystem == kHostHpfs || (hostSystem == kHostNtfs && versionMadeBy == 50);
    default:
        return false;
    }
}

std::string ConvertStoredText(std::string_view stored, CPOpts codePage, uint8_t hostSystem, uint8_t versionMadeBy,
                              const OemToAnsiConverter& oemToAnsi)
{
    if (stored.empty() || !oemToAnsi || !NeedsOemConversion(codePage, hostSystem, versionMadeBy))
        return std::string(stored);
    return oemToAnsi(stored);
}

bool HasFilePart(std::string_view name)
{
    size_t last = std::string_view::npos;
    // The loop leaves last at the start of the final character. For a single-byte "a\" it is 1.
    for (size_t i = 0; i < name.size(); i += CharLength(name, i))
        last = i;
    if (last == std::string_view::npos)
        return false;
    // A double-byte final character is never a separator, so such a name always has a file part.
    if (CharLength(name, last) == 2)
        return true;
    return name[last] != '\\' && name[last] != ':';
}
