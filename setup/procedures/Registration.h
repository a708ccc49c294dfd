// Registration of an installation: the main executable's shortcuts on the
// desktop and in the maker's folder of the Start menu, and the application
// folder in the registry, where the next run of the setup finds it to offer
// upgrade and uninstall; and the entry in Windows' list of installed
// applications.
#pragma once

#include <windows.h>

#include <string>

// Once the application's files are in folder (its ANSI form): the
// shortcuts, whose dialogs belong to owner (null for none), the application
// key and the installed-applications entry. Failures of the desktop
// shortcut leave as exceptions, and then nothing after it is written.
void RegisterInstallation(const std::string& folder, HWND owner);

// The entry in Windows' list of installed applications (uninstall key,
// 32-bit view), whose commands run the setup's copy for appFolder.
void RegisterInstalledApplication(const std::string& appFolder);
