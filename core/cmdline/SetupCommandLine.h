// The setup's command line, in the form administrators know from other
// installers:
//
//   /S            no window and no message box: for scripts and deployment
//   /UNINSTALL    uninstall (with the window in its uninstall mode, or
//                 silently with /S)
//   /LOG=<file>   write a log of every step
//   /?            show the usage
//   /D=<folder>   the application folder; last, the rest of the line, so
//                 it may hold spaces without quotes
//
// Switches are matched without regard to letter case. A value may be
// quoted ("/LOG=C:\my logs\setup.log", /LOG="C:\my logs\setup.log"); quotes
// are removed and never part of a name. Anything else (a word that is no
// switch, a switch without its value, a value given twice) makes the line
// malformed: nothing is run on it.
//
// /HANDOFF=<process>:<pipe> is the setup's own: the copy of the setup kept
// for uninstalling hands an uninstall to a copy of itself in a
// private folder, so that it can be removed, and passes two handles the
// new process inherits (see setup/Deployment.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SetupCommandLine {
    bool silent = false;
    bool uninstall = false;
    bool help = false;
    std::optional<std::wstring> folder;
    std::optional<std::wstring> logFile;
    // The handles of a hand-over, as numbers.
    std::optional<std::uint64_t> handOffProcess;
    std::optional<std::uint64_t> handOffPipe;
    // Empty when the line is well formed; else the first part that is not
    // (the switches after it are still read: /S keeps a failure silent).
    std::wstring error;

    bool Malformed() const { return !error.empty(); }
};

// Parses a whole command line as the system gives it (GetCommandLineW):
// the program's name first, quoted or not, then the arguments.
SetupCommandLine ParseSetupCommandLine(std::wstring_view commandLine);

// The arguments that carry the same request, /D= last: what a hand-over
// passes on (quoting the log's name when it holds a blank).
std::wstring SetupArguments(const SetupCommandLine& command);
