// The setup's log and its one way to tell the user something.
//
// With /LOG=<file> every step goes to the log: one line each, UTF-8 with a
// byte-order mark, the local time first. Without it nothing is written and
// the calls cost nothing. In silent mode (/S) no window and no message box
// appear: every box the procedures would show goes through SetupMessageBox,
// which logs its text and, silent, answers it with its default button.
#pragma once

#include <windows.h>

#include <string>

#include "core/base/Exception.h"

// Silent mode: set once at start-up, before any procedure runs.
bool SetupIsSilent() noexcept;
void SetSetupSilent(bool silent) noexcept;

// Opens (replacing) the log file. A file of that name is deleted first and
// the log made new, so that nothing someone placed there (a link to another
// file) is written through. False, with the system's error, when it cannot
// be made.
bool OpenSetupLog(const std::wstring& path, DWORD& error);
void CloseSetupLog() noexcept;

// One line of UTF-8 text.
void Log(const std::string& utf8) noexcept;
// Text in the ANSI code page (paths, the component's messages) as UTF-8.
std::string AnsiToUtf8(const std::string& ansi);
// The system's text for an error code, with the code: "5: Access is denied".
std::string SystemErrorUtf8(DWORD error);
// An exception's message (UTF-8 or ANSI) as UTF-8.
std::string MessageUtf8(const Exception& e);

// A message box of the procedures: logged, then shown unless silent.
// Returns what the box returned; silent, IDOK.
int SetupMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
