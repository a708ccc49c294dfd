// The database server: its ready-made tree, which the install writes into
// the application folder in the same commit as the application's files;
// its services, which hold the tree's files while they run and are stopped
// for the commit; and its own install script and the runtime package it
// needs, started once the files stand. The script and the package run on
// their own; the setup neither waits for them nor learns how they did.
//
// An upgrade writes only what changed: a file of the tree whose size and
// CRC-32 are those of its archive entry is left as it is, and the server's
// kept files (Product.h) are written only where they are absent. Anything
// under the tree that the archive does not hold (databases, logs) is never
// touched.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "setup/procedures/Report.h"
#include "sysint/ServiceControl.h"

class TArchiveCopy;
class TCustomZipPilot;

// The database server archive's copy proven whole: the bytes the build
// made. Throws EDamagedDownload when it is not, after the component's test
// has said what in it is damaged.
void CheckDatabaseServerArchive(TCustomZipPilot& zip, TArchiveCopy& archive);

// A file of the tree that the install must write: the archive entry (its
// name as the component shows it) and the file it becomes.
struct ServerTreeFile {
    std::string entry;
    std::string target;
};

// The folders an install made for the tree, removed again (those still
// empty, deepest first) unless the install keeps them: an install that
// does not go through leaves no empty tree behind.
class TMadeFolders {
public:
    TMadeFolders() = default;
    ~TMadeFolders();
    TMadeFolders(const TMadeFolders&) = delete;
    TMadeFolders& operator=(const TMadeFolders&) = delete;

    // Makes path and the folders above it up to base (which exists).
    // Throws an Exception naming the folder when one cannot be made.
    void Make(const std::string& base, const std::string& path);
    void Keep() noexcept { made_.clear(); }

private:
    std::vector<std::string> made_;
};

// The files of the tree that the install must write into folder, read from
// the server archive's copy (opened in the component here) and compared
// with what is there; the tree's folders are made (recorded in folders).
// The log says which files change, or that the tree is unchanged. Throws
// EDamagedDownload for an entry whose name would lead out of the folder.
std::vector<ServerTreeFile> ServerTreeChanges(TCustomZipPilot& zip, TArchiveCopy& archive, const std::string& folder,
                                              TMadeFolders& folders);

// The server's services that run from the tree in folder (found by their
// program's path through the service manager, not by their names), stopped
// for as long as this lives: the guardian first, so that it does not start
// the server again. What was running is started again, the guardian first
// as the server's own tool starts them, by Restart or at the latest when
// this goes.
class TServerServicesStopped {
public:
    // Stops them, each given up to 30 seconds. A service that does not stop
    // in time: the ones already stopped are started again and
    // EServerNotStopped names it.
    TServerServicesStopped(const std::string& folder, ProcedureReport& report);
    ~TServerServicesStopped();
    TServerServicesStopped(const TServerServicesStopped&) = delete;
    TServerServicesStopped& operator=(const TServerServicesStopped&) = delete;

    void Restart() noexcept;

private:
    ProcedureReport& report_;
    // Stopped by this, in the order they were stopped.
    std::vector<ServiceEntry> stopped_;
};

// Starts the server's install script and runtime package from the tree in
// folder without waiting for them.
void StartDatabaseServerSetup(const std::string& folder);
