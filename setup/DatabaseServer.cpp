// The database server: its ready-made tree unpacked into the application
// folder, then its own install script and the runtime package it needs
// started. Both run on their own; the setup neither waits for them nor
// learns how they did.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/Streams.h"
#include "setup/TempFile.h"
#include "setup/uUpd.h"

void TuUpd::CheckDatabaseServerArchive(TArchiveCopy& archive)
{
    // Every entry decoded and its check compared, nothing written: the
    // component's test extraction.
    ZipPilot1->Clear();
    ZipPilot1->SetZipFileName(archive.Path());
    ZipPilot1->FSpecArgs().clear();
    const ExtrOpts options = ZipPilot1->GetExtrOptions();
    ZipPilot1->SetExtrOptions(options | ExtrBit(ExtrTest));
    ZipPilot1->Extract();
    ZipPilot1->SetExtrOptions(options);
    const std::int32_t files = ZipPilot1->GetCount() - ZipPilot1->GetDirOnlyCount();
    const bool whole = ZipPilot1->GetErrCode() == 0 && files > 0 && ZipPilot1->GetSuccessCnt() >= files;
    ZipPilot1->Clear();
    if (!whole)
        throw EDamagedDownload("database server archive");
}

void TuUpd::InstallDatabaseServer(const std::string& folder, TArchiveCopy& archive)
{
    ZipPilot1->Clear();
    ZipPilot1->SetZipFileName(archive.Path());
    ZipPilot1->FSpecArgs().clear(); // every entry
    // The tree keeps its folders, and an upgrade replaces its files without
    // asking. The folder itself exists: the application's files are in it.
    ZipPilot1->SetExtrBaseDir(folder);
    ZipPilot1->SetExtrOptions(ZipPilot1->GetExtrOptions() | ExtrBit(ExtrDirNames) | ExtrBit(ExtrOverWrite));
    // A file of the tree that cannot be written is reported by the
    // component itself and does not stop the server's setup.
    ZipPilot1->Extract();
    ZipPilot1->Clear();
    archive.Remove();

    // The script calls the server's tools without a path: it must start in
    // its own folder. The shell hands it to the command interpreter and the
    // package to the Windows installer.
    const std::string server = folder + "\\Firebird-2.1.1.1";
    const std::string bin = server + "\\bin\\";
    ShellExecuteA(nullptr, nullptr, (bin + "install_super.bat").c_str(), nullptr, bin.c_str(), SW_HIDE);
    ShellExecuteA(nullptr, nullptr, (server + "\\system32\\vccrt8_win32.msi").c_str(), nullptr, bin.c_str(), SW_HIDE);
}
