#include "setup/procedures/DatabaseServer.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/Text.h"
#include "core/base/Format.h"
#include "setup/Log.h"
#include "setup/TempFile.h"
#include "setup/procedures/Failures.h"
#include "setup/procedures/Product.h"

void CheckDatabaseServerArchive(TCustomZipPilot& zip, TArchiveCopy& archive)
{
    // The bytes the build made decode whole: decoding them here too would
    // double the work of the extraction that follows.
    if (archive.AsBuilt())
        return;
    // Other bytes: every entry decoded and its check compared, nothing
    // written (the component's test extraction), so that the component
    // says what is damaged. Damaged or not, they are not the archive this
    // setup was made with.
    zip.Clear();
    zip.SetZipFileName(archive.Path());
    zip.FSpecArgs().clear();
    const ExtrOpts options = zip.GetExtrOptions();
    zip.SetExtrOptions(options | ExtrBit(ExtrTest));
    zip.Extract();
    zip.SetExtrOptions(options);
    const std::int32_t files = zip.GetCount() - zip.GetDirOnlyCount();
    Log(Format("Database server archive: not as built; %d of %d files whole", static_cast<int>(zip.GetSuccessCnt()),
               static_cast<int>(files)));
    zip.Clear();
    throw EDamagedDownload("database server archive");
}

void InstallDatabaseServer(TCustomZipPilot& zip, const std::string& folder, TArchiveCopy& archive)
{
    zip.Clear();
    zip.SetZipFileName(archive.Path());
    zip.FSpecArgs().clear(); // every entry
    // The tree keeps its folders, and an upgrade replaces its files without
    // asking. The folder itself exists: the application's files are in it.
    zip.SetExtrBaseDir(folder);
    zip.SetExtrOptions(zip.GetExtrOptions() | ExtrBit(ExtrDirNames) | ExtrBit(ExtrOverWrite));
    // A file of the tree that cannot be written is reported by the
    // component itself and does not stop the server's setup.
    zip.Extract();
    Log(Format("Database server tree unpacked into %s: %d files", AnsiToUtf8(folder).c_str(),
               static_cast<int>(zip.GetSuccessCnt())));
    zip.Clear();
    archive.Remove();

    // The script calls the server's tools without a path: it must start in
    // its own folder. The shell hands it to the command interpreter and the
    // package to the Windows installer.
    const std::string server = folder + "\\" + kServerTree;
    const std::string bin = server + "\\" + kServerScriptFolder + "\\";
    for (const std::string& program : {bin + kServerInstallScript, server + "\\" + kServerRuntimePackage}) {
        const auto started = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, nullptr, program.c_str(), nullptr, bin.c_str(), SW_HIDE));
        Log(started > 32 ? "Started " + AnsiToUtf8(program)
                         : Format("Could not start %s (%d)", AnsiToUtf8(program).c_str(), static_cast<int>(started)));
    }
}
