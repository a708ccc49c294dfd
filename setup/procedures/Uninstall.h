// Uninstall: removes the main executable, the application registry key,
// the two shortcuts the registration made, the entry in the list of
// installed applications and the setup's copy. The companion executables,
// the database server, the client library, the folders and the firewall
// entries stay.
#pragma once

#include <string>

class ProcedureReport;

// The folder to uninstall from: the one the registration recorded wins
// over the one given (typed, or on the command line). A value of another
// type names no folder: start-up has reported it and offered a folder
// instead, and that folder is the one uninstalled; failing on the same
// value here would make uninstalling impossible.
std::wstring FolderToUninstall(const std::wstring& given);

// Uninstalls from folder and tells the user; true when done. A main
// executable that cannot be deleted is taken as the application still
// running: nothing is removed, the user is told, and false returned so
// that they can close it and try again.
bool UninstallApplication(const std::wstring& folder, ProcedureReport& report);
