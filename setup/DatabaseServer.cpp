// The database server: its ready-made tree unpacked into the application
// folder, then its own install script and the runtime package it needs
// started. Both run on their own; the setup neither waits for them nor
// learns how they did.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/Streams.h"
#include "core/base/Format.h"
#include "setup/Log.h"
#include "setup/TempFile.h"
#include "base/Text.h"
#include "setup/uUpd.h"

void TuUpd::CheckDatabaseServerArchive(TArchiveCopy& archive)
{
    // The bytes the build made decode whole: decoding them here too would
    // double the work of the extraction that follows.
    if (archive.AsBuilt())
        return;
    // Other bytes: every entry decoded and its check compared, nothing
    // written (the component's test extraction), so that the component
    // says what is damaged. Damaged or not, they are not the archive this
    // setup was made with.
    ZipPilot1->Clear();
    ZipPilot1->SetZipFileName(archive.Path());
    ZipPilot1->FSpecArgs().clear();
    const ExtrOpts options = ZipPilot1->GetExtrOptions();
    ZipPilot1->SetExtrOptions(options | ExtrBit(ExtrTest));
    ZipPilot1->Extract();
    ZipPilot1->SetExtrOptions(options);
    const std::int32_t files = ZipPilot1->GetCount() - ZipPilot1->GetDirOnlyCount();
    Log(Format("Database server archive: not as built; %d of %d files whole", static_cast<int>(ZipPilot1->GetSuccessCnt()),
               static_cast<int>(files)));
    ZipPilot1->Clear();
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
    Log(Format("Database server tree unpacked into %s: %d files", AnsiToUtf8(folder).c_str(),
               static_cast<int>(ZipPilot1->GetSuccessCnt())));
    ZipPilot1->Clear();
    archive.Remove();

    // The script calls the server's tools without a path: it must start in
    // its own folder. The shell hands it to the command interpreter and the
    // package to the Windows installer.
    const std::string server = folder + "\\Firebird-2.1.1.1";
    const std::string bin = server + "\\bin\\";
    for (const std::string& program : {bin + "install_super.bat", server + "\\system32\\vccrt8_win32.msi"}) {
        const auto started = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, nullptr, program.c_str(), nullptr, bin.c_str(), SW_HIDE));
        Log(started > 32 ? "Started " + AnsiToUtf8(program)
                         : Format("Could not start %s (%d)", AnsiToUtf8(program).c_str(), static_cast<int>(started)));
    }
}
