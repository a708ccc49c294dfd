// Entry names as the system's ANSI code page holds them: one rule for the
// component's directory and for the worker, so that the name the directory
// lists is the name the worker matches and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/zip/ZipDirEntry.h"

// General-purpose flag bit 11: the entry's name is UTF-8. Archives made by
// today's tools set it for names with letters outside ASCII.
constexpr uint16_t kUtf8NameFlag = 0x0800;

// The system's UTF-8 to ANSI conversion, supplied by the platform: none when
// the text is no UTF-8 or the ANSI code page cannot hold it exactly.
using Utf8ToAnsiConverter = std::function<std::optional<std::string>(std::string_view)>;

// A stored entry name in the ANSI code page. A name flagged as UTF-8 is
// converted from UTF-8 (unless the caller asked for no conversion, cpNone),
// and is none when it does not convert exactly: such an entry is reported
// and skipped, never written under a mangled name. Any other name follows
// the host rule of NeedsOemConversion (FAT, HPFS, and NTFS writers of
// version 5.0 stored OEM text).
std::optional<std::string> ConvertEntryName(std::string_view stored, uint16_t generalFlags, CPOpts codePage,
                                            uint8_t hostSystem, uint8_t versionMadeBy,
                                            const OemToAnsiConverter& oemToAnsi,
                                            const Utf8ToAnsiConverter& utf8ToAnsi);

// The two names are the same but for letter case, compared character by
// character in the ANSI code page (UpperCaseAnsi; double-byte characters must be
// identical). The component's lookup of one entry uses it, and the patterns
// of FileNameMatch and the worker's selection compare letters the same way.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
