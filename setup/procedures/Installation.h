// What the machine says before a procedure runs, read the same way for the
// window, the silent run and the recovery at start-up; and the application
// folder as the procedures take it.
#pragma once

#include <optional>
#include <string>

#include "base/Registry.h"

class ProcedureReport;

// The installation the application registry key records.
struct FoundInstallation {
    // The key exists: the machine has an installation, which is upgraded,
    // and which can be uninstalled.
    bool registered = false;
    // Its folder as the key holds it (ANSI); empty when the key names none.
    std::string registeredFolder;
    // A folder value of another type: it names no folder, and is reported
    // once, by whoever shows the start-up.
    std::optional<ERegistryException> problem;

    // The folder offered: the registered one, else the default.
    std::wstring Folder() const;
};
FoundInstallation FindInstallation();

// A folder as typed, without the trailing backslashes: the last
// characters, not the last bytes of an ANSI form (in a double-byte code
// page the second byte of a letter may be 0x5C, the backslash: "表" at code
// page 932).
std::wstring WithoutTrailingBackslashes(std::wstring folder);

// The folder in the form the ANSI code page holds it, which names it in
// files, registry, shortcuts and firewall alike. A folder the code page
// cannot spell would be written as another ("C:\K? toán", or "A" for a
// fullwidth "Ａ"): it is refused, the user told why, and nothing returned.
std::optional<std::string> SpelledFolder(const std::wstring& folder, ProcedureReport& report);

// Windows' system folder, where the client library goes; nothing when the
// system cannot say it.
std::optional<std::string> SystemFolder();

// The log's line for the run a command line asks of this machine.
std::string DescribeRun(bool uninstall, bool silent, bool registered, const std::wstring& folder);
