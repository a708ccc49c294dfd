// What administrators rely on when they deploy the setup: the exit codes
// scripts read, one setup at a time, and the copy of the setup kept below
// the programs folder for uninstalling from Windows' list of installed
// applications, which hands its work to a temporary copy of itself so that
// it can be removed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "core/cmdline/SetupCommandLine.h"
#include "setup/Texts.h"

// The Windows installer's exit codes, which deployment tools know.
enum SetupExitCode : int {
    kExitSuccess = 0,
    kExitBadCommandLine = 87,  // ERROR_INVALID_PARAMETER
    kExitFailure = 1603,       // the reason is in the log
    kExitAnotherSetup = 1618,  // another setup is running
    kExitLogFailure = 1622,    // the log asked for cannot be written
};

// The outcome of the last procedure run (install, upgrade, uninstall):
// what the program returns at its end; 0 when none ran.
void NoteProcedureOutcome(bool succeeded) noexcept;
int ProcedureExitCode() noexcept;

// One setup at a time on the machine, whichever user started it: a named
// object in the global namespace, which only Administrators and SYSTEM may
// open. Held until the guard ends.
class TSetupInstanceGuard {
public:
    // False when another setup holds it (or made it and this run may not
    // open it).
    bool Acquire();

private:
    UniqueHandle mutex_;
};

// The folder that keeps that copy: below the programs folder, made by the
// setup with a list that lets only administrators and SYSTEM change it
// (no trailing backslash). Never the application's folder, whose files
// users may be allowed to change: whoever can replace the copy runs their
// program with the rights of the administrator who uninstalls.
std::string SetupCopyFolder();
std::string SetupCopyPath();
// Its list: owned by Administrators; they and SYSTEM change it, users read
// and run what is in it; protected, so no list of a parent comes in.
inline constexpr wchar_t kSetupCopyFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
// Makes that folder, or takes the one there when it is a plain folder and
// puts its list right; 0, or the system's error (a link under the name is
// refused, not followed).
DWORD PrepareSetupCopyFolder();

// The program's own file, held from start-up so that it cannot be renamed
// or replaced while the setup runs, and read for its copy.
void HoldOwnImage() noexcept;
// Whether the held file is proven the one the running program was mapped
// from, so that its bytes are the program's own (its resources too).
bool OwnImageIsMapped() noexcept;
// Its size; 0 when it is not held.
std::uint64_t OwnImageSize() noexcept;
// count bytes of it at offset into buffer: 0 or the system's error.
DWORD ReadOwnImage(std::uint64_t offset, void* buffer, std::size_t count) noexcept;
std::wstring OwnImagePath();
// The product version of the setup's version resource ("1.0.0.0"); empty
// when it has none.
std::string ProductVersion();

// Whether this run should hand its uninstall over: it is the setup's kept
// copy (started from Settings), not yet handed over.
bool ShouldHandOffUninstall(const SetupCommandLine& command);
// Writes a checked copy of the program into a private temporary folder
// and runs the same request there, passing its own handle and a pipe; the
// copy reports its exit code through the pipe and removes this program's
// file once it has ended. Returns that exit code, or -1 when the copy
// could not be made or started (then this run does the work itself).
int HandOffUninstall(const SetupCommandLine& command);

// A folder removed at the end of the run once the files left to the end
// are gone, with its parent when that is then empty.
void RemoveFolderWhenSetupEnds(const std::string& path);
// A file the running setup cannot delete yet (the copy of the setup that
// handed its uninstall over, still waiting): deleted at the end, or at
// the next restart when it still cannot be.
void DeleteWhenSetupEnds(const std::string& path);
// The end of a run: a handed-over one reports its exit code to the
// program that handed it over and waits for it to end; then the files
// left to the end are deleted, and a temporary copy of the setup is
// marked to go at the next restart (the next setup removes it sooner).
void FinishSetup(const SetupCommandLine& command, int exitCode);
