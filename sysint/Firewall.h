// Authorizes the programs of an application folder in the Windows
// Firewall's list of authorized applications of the current profile; the
// caller names them.
//
// Nothing here is shown to the user and nothing is thrown: every outcome is
// one line on standard output, and the install goes on whatever the
// firewall answers. The routines never initialize COM themselves;
// RegisterFirewallExceptions does that for all of them.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <netfw.h>

#include <string>
#include <vector>

// The COM calls that start an apartment and create objects. Tests hand in
// their own to put fake firewall objects in place or to make a step fail.
struct FirewallCom {
    decltype(&::CoInitializeEx) coInitializeEx;
    decltype(&::CoUninitialize) coUninitialize;
    decltype(&::CoCreateInstance) coCreateInstance;
};

// Receives each diagnostic line as well (the setup's log), in UTF-8 with
// its line end; null for standard output alone.
using FirewallLineSink = void (*)(const char* line);
void SetFirewallLineSink(FirewallLineSink sink) noexcept;

// The COM runtime of the system the program runs on.
const FirewallCom& NativeFirewallCom() noexcept;

// A program of the folder to authorize: its file name (ANSI text, like
// every other file name of the program) and the rule name the list shows.
struct FirewallProgram {
    const char* fileName;
    const wchar_t* ruleName;
};

// Authorizes folder + "\" + each program's file name, in the order given,
// each under its rule name. folder is used exactly as given: a trailing
// backslash is not removed.
void RegisterFirewallExceptions(const std::wstring& folder, const std::vector<FirewallProgram>& programs,
                                const FirewallCom& com = NativeFirewallCom());

// The current profile. *profile is null unless the result is a success, in
// which case the caller owns the reference.
HRESULT WindowsFirewallInitialize(INetFwProfile** profile, const FirewallCom& com = NativeFirewallCom()) noexcept;

// Whether imagePath is listed and enabled. An application that is not
// listed is reported as disabled with S_OK.
HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const wchar_t* imagePath, bool* enabled) noexcept;

// Adds imagePath under ruleName unless it is enabled already.
HRESULT WindowsFirewallAddApp(INetFwProfile* profile, const wchar_t* imagePath, const wchar_t* ruleName,
                              const FirewallCom& com = NativeFirewallCom()) noexcept;
