// Install or upgrade: the application's files out of the application
// archive into the application folder and the system folder, and the
// database server's tree into the application folder, all of them or none;
// then the server's own setup; once that is in place, the registration,
// the firewall, the completion message and, with a desktop to start it on,
// the installed application.
//
// The files change together: each entry is decoded, checked and written
// whole beside its target first (of the server's tree only the files that
// differ from the archive's, its kept files only where absent), the
// database server's archive is proven whole, and only then are all the
// files put in place in one commit, which puts the old ones back if any
// cannot be replaced (FileTransaction.h). When the commit replaces files of
// the server's tree, the server's services that run from it are stopped
// around it and started again after. A step that fails is told in a
// message and leaves the files of before, so that the user can correct the
// folder (or close the program that holds a file) and try again.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "archive/ZipPilot.h"
#include "core/base/Exception.h"
#include "setup/procedures/DatabaseServer.h"
#include "setup/procedures/Report.h"
#include "sysint/DesktopShell.h"

class EReplaceRefused;
class TArchiveCopy;
class TFileTransaction;
class TMadeFolders;

// 1 when a process of that executable name runs (sysint/ProcessFinder.h).
using ProcessFinder = int (*)(const char* exeName);

struct InstallRequest {
    // The application folder as the user gave it, trailing backslashes
    // removed; refused, nothing written, when the ANSI code page cannot
    // spell it.
    std::wstring folder;
    // The archive component, its events bound by the face.
    TCustomZipPilot& zip;
    // The window the shell's dialogs belong to; null for none.
    HWND owner = nullptr;
    // Where the installed application is started as the desktop's user;
    // null to start nothing (an unattended install).
    const DesktopShell* desktopShell = nullptr;
    ProcessFinder findProcess;
};

// A message of the archive component while a procedure works: in the log,
// and the status line.
void ReportComponentMessage(const std::string& message, ProcedureReport& report);

class TInstallProcedure {
public:
    enum class Outcome {
        Refused,   // the folder cannot be named; nothing was written
        Failed,    // a step failed and the user was told why; the files are those of before
        Installed, // installed, registered, told
    };

    TInstallProcedure(const InstallRequest& request, ProcedureReport& report);
    TInstallProcedure(const TInstallProcedure&) = delete;
    TInstallProcedure& operator=(const TInstallProcedure&) = delete;

    // The whole procedure. A failure after the files are in place (the
    // desktop shortcut cannot be made) leaves as an exception, and nothing
    // after it is registered.
    Outcome Run();

private:
    // The files and the server, every entry decoded and checked before the
    // first installed file changes; false, after telling the user, when a
    // step failed.
    bool InstallApplicationFiles();
    // The folders the install writes, made or checked, and what a run cut
    // short left in them undone: the setup's own folder, which keeps the
    // journal.
    std::string Prepare(const std::string& systemFolder);
    // Every file of the application, and the setup's copy, written whole
    // beside its target.
    void Stage(TFileTransaction& files, const std::string& systemFolder);
    // The entry of the open application archive, decoded and checked, as
    // the new file of destinationPath in files. Throws EDamagedDownload
    // when the entry could not be extracted, a file error when the new file
    // cannot be written.
    void ExtractEntryToFile(TFileTransaction& files, const std::string& entryName, const std::string& destinationPath);
    void StageSetupCopy(TFileTransaction& files);
    // The files of the database server's tree that differ from the
    // archive's (kept files only when absent), staged in files; the tree's
    // folders made.
    void StageServerTree(TFileTransaction& files, TArchiveCopy& serverArchive, TMadeFolders& folders);
    // The commit, with the server's services that run from the tree stopped
    // around it when it replaces any of the tree's files.
    void CommitWithServerStopped(TFileTransaction& files);
    // The shortcuts, the registry, the list of installed applications, the
    // firewall.
    void Register();
    // The installed application, as the desktop's user.
    void Start();

    // What the user is told of a failure.
    std::wstring FailureMessage(const Exception& e);
    std::wstring HeldFileMessage(const EReplaceRefused& e);
    int FindProcessByName(const char* name);
    void Step();

    const InstallRequest request_;
    ProcedureReport& report_;
    // The folder in its ANSI form, once it is accepted.
    std::string folder_;
    int steps_ = 0;
    // The files of the server's tree this install writes.
    std::vector<ServerTreeFile> serverFiles_;
};
