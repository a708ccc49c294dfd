// What an install or upgrade that was cut short (killed, power lost) left
// in the folders it writes: its unfinished commit undone, then what it and
// earlier runs wrote beside the installed files removed. Run at start-up
// for the folders the setup may offer, and by the install before it writes
// anything.
#pragma once

#include <string>

// An unfinished commit whose journal lies in journalFolder (empty: none can
// be trusted) is undone (the old version put back); then staged, kept-aside
// and temporary files are removed from the application folder, from beside
// the system folder's client library, from the database server's tree (its
// sub-folders too) and from the folder of the setup's copy (when given). False when an
// unfinished commit could not be undone (a file is held); its journal then
// stays, and nothing is removed.
bool RecoverInterruptedInstall(const std::string& journalFolder, const std::string& appFolder,
                               const std::string& systemFolder, const std::string& setupCopyFolder = std::string());

// The same on this machine, for one application folder: the journal is
// read only from the setup's own folder, and only once that is checked to
// be kept to administrators; none is made here. True when there is nothing
// left to undo.
bool RecoverInstallIn(const std::string& appFolder, const std::string& systemFolder);

// At start-up, before anything is shown: the registered folder and the
// default one. What cannot be undone now (a file is held) is tried again by
// the install, before it writes anything; nothing here keeps the setup
// from starting.
void RecoverAtStartUp() noexcept;
