#include "setup/procedures/Install.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "archive/reporting/Ezippilot.h"
#include "archive/reporting/Ziputils.h"
#include "core/zip/ZipDirEntry.h"
#include "setup/Deployment.h"
#include "setup/FileOperations.h"
#include "setup/FileTransaction.h"
#include "setup/Log.h"
#include "setup/TempFile.h"
#include "setup/Texts.h"
#include "setup/procedures/DatabaseServer.h"
#include "setup/procedures/Failures.h"
#include "setup/procedures/Installation.h"
#include "setup/procedures/Product.h"
#include "setup/procedures/Recovery.h"
#include "setup/procedures/Registration.h"
#include "sysint/Firewall.h"
#include "sysint/RestartManager.h"

namespace {

// A failure the procedure finds itself. Its own text is what the user must
// read, even where it mentions file creation.
class EInstallStep : public Exception {
    using Exception::Exception;
};

// Keeps the worker library loaded from the first operation of the install
// to the last, instead of loading it for each: every load writes the
// carried copy, checks it and maps it, which costs more than a small entry.
class TWorkerKeptLoaded {
public:
    explicit TWorkerKeptLoaded(TCustomZipPilot& zip) : zip_(zip) { zip_.SetDll_Load(true); }
    ~TWorkerKeptLoaded() { zip_.SetDll_Load(false); }
    TWorkerKeptLoaded(const TWorkerKeptLoaded&) = delete;
    TWorkerKeptLoaded& operator=(const TWorkerKeptLoaded&) = delete;

private:
    TCustomZipPilot& zip_;
};

// The bar moves a hundredth for each of the application's files: staging
// is quick beside what follows it.
constexpr double kStepFraction = 0.01;

// The firewall routines' diagnostic lines, in the log as well.
void LogFirewallLine(const char* line)
{
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    Log("Firewall: " + text);
}

// Room for size more bytes beside target, asked before the worker writes
// them: a disk that cannot hold the new file is told in the system's words,
// naming the file the user knows.
void CheckRoom(const std::string& target, std::uint64_t size)
{
    const std::string folder = target.substr(0, target.find_last_of('\\') + 1);
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < size)
        throw EWriteError(
            Format("Cannot write %s: %s", target.c_str(), SystemErrorText(ERROR_DISK_FULL).c_str()));
}

// text with each "%s" replaced by the next of values.
std::wstring Filled(const char* utf8, std::initializer_list<std::wstring> values)
{
    std::wstring text = Utf8ToWide(utf8);
    size_t at = 0;
    for (const std::wstring& value : values) {
        at = text.find(L"%s", at);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

// The executables of the accounting application itself.
bool IsApplicationExecutable(const std::wstring& name)
{
    for (const ApplicationFile& file : kApplicationFiles)
        if (file.place == InstallPlace::AppFolder && _wcsicmp(name.c_str(), AnsiToWide(file.name).c_str()) == 0)
            return true;
    return false;
}

} // namespace

void ReportComponentMessage(const std::string& message, ProcedureReport& report)
{
    Log("Archive: " + AnsiToUtf8(message));
    report.Status(AnsiToWide(message));
}

TInstallProcedure::TInstallProcedure(const InstallRequest& request, ProcedureReport& report)
    : request_(request), report_(report)
{
}

TInstallProcedure::Outcome TInstallProcedure::Run()
{
    NoteProcedureOutcome(false);
    std::optional<std::string> folder = SpelledFolder(request_.folder, report_);
    if (!folder)
        return Outcome::Refused;
    folder_ = *folder;
    Log("Install into " + AnsiToUtf8(folder_));
    report_.Progress(0);
    if (!InstallApplicationFiles())
        return Outcome::Failed;
    report_.Progress(1);
    Register();
    NoteProcedureOutcome(true);
    report_.Message(Utf8ToWide(texts::InstallComplete), kBoxCaption, BoxIcon::Information);
    Start();
    return Outcome::Installed;
}

bool TInstallProcedure::InstallApplicationFiles()
{
    TCustomZipPilot& zip = request_.zip;
    try {
        const std::optional<std::string> systemFolder = SystemFolder();
        if (!systemFolder)
            throw EInstallStep("The system folder cannot be read");
        // About 10 MB, held unchanged while it is read; it goes with this
        // procedure, whichever way it ends. A temporary folder that cannot
        // take it is named.
        TArchiveCopy archive(zip, kApplicationArchive);
        zip.Clear();
        zip.SetZipFileName(archive.Path());
        // A worker library that cannot be loaded has been reported by the
        // component (once); the setup carries it, so it is a damaged
        // download, found before anything is touched.
        const TWorkerKeptLoaded worker(zip);
        if (!zip.GetDll_Load())
            throw EDamagedDownload("worker library");

        // Declared before the transaction, so that the folders go after the
        // staged files in them when the install does not go through.
        TMadeFolders serverFolders;
        TFileTransaction files(Prepare(*systemFolder));
        Stage(files, *systemFolder);
        // Held unchanged from its test to its last extraction. Proven whole
        // before its directory is trusted to tell which files of the tree
        // are as it has them.
        TArchiveCopy serverArchive(zip, kServerArchive);
        CheckDatabaseServerArchive(zip, serverArchive);
        StageServerTree(files, serverArchive, serverFolders);
        CommitWithServerStopped(files);
        serverFolders.Keep();
        serverArchive.Remove();
        StartDatabaseServerSetup(folder_);
    } catch (const Exception& e) {
        const std::wstring text = FailureMessage(e);
        Log("Install failed: " + MessageUtf8(e));
        if (text != Utf8ToWide(MessageUtf8(e)))
            Log(WideToUtf8(text));
        report_.Message(text, kBoxCaption, BoxIcon::Error);
        report_.Progress(0);
        return false;
    }
    return true;
}

std::string TInstallProcedure::Prepare(const std::string& systemFolder)
{
    // A new machine has no application folder yet (nor, for another
    // folder, its parents); without it the first write would fail as if
    // the application were running.
    if (!ForceDirectory(folder_))
        throw EInstallStep(Format("Cannot create file %s", folder_.c_str()));
    // The setup's own folder, kept to administrators: it takes the setup's
    // copy and the commit's journal, which an elevated run trusts.
    const std::string setupFolder = SetupCopyFolder();
    if (const DWORD error = PrepareSetupCopyFolder()) {
        Log("The setup's folder " + AnsiToUtf8(setupFolder) + ": " + SystemErrorUtf8(error));
        throw EInstallStep(Format("Cannot create file %s", setupFolder.c_str()));
    }
    // An earlier run that was cut short is undone first; one that cannot
    // be (a file is held) must not be written over.
    if (!RecoverInstallIn(folder_, systemFolder))
        throw EFileInUse(Format("Cannot create file %s", folder_.c_str()));
    return setupFolder;
}

void TInstallProcedure::Stage(TFileTransaction& files, const std::string& systemFolder)
{
    for (const ApplicationFile& file : kApplicationFiles) {
        // A running companion keeps its file; the one installed stays.
        if (!file.companion || FindProcessByName(file.name) != 1) {
            const std::string& place = file.place == InstallPlace::SystemFolder ? systemFolder : folder_;
            ExtractEntryToFile(files, file.entry, place + "\\" + file.name);
        }
        Step();
    }
    StageSetupCopy(files);
}

void TInstallProcedure::StageServerTree(TFileTransaction& files, TArchiveCopy& serverArchive, TMadeFolders& folders)
{
    serverFiles_ = ServerTreeChanges(request_.zip, serverArchive, folder_, folders);
    for (const ServerTreeFile& file : serverFiles_)
        ExtractEntryToFile(files, file.entry, file.target);
    request_.zip.Clear();
}

void TInstallProcedure::CommitWithServerStopped(TFileTransaction& files)
{
    // An unchanged tree is not written, so a running server goes on
    // undisturbed.
    if (serverFiles_.empty()) {
        files.Commit();
        return;
    }
    // Its services hold the files to be replaced while they run; they run
    // again afterwards, whether the commit went through or not.
    TServerServicesStopped server(folder_, report_);
    files.Commit();
    server.Restart();
}

void TInstallProcedure::ExtractEntryToFile(TFileTransaction& files, const std::string& entryName,
                                           const std::string& destinationPath)
{
    // Straight from the worker into the staged file, through its 32 KB
    // window: the application's executables are tens of MB, and holding one
    // whole in memory cost as much memory and a second pass over its bytes.
    const std::string staged = files.Stage(destinationPath);
    std::int32_t index = -1;
    if (const ZipDirEntry* entry = request_.zip.Find(entryName, index))
        CheckRoom(destinationPath, entry->UnpackedSize);
    {
        // Made here first, as the memory path makes it: a folder that takes
        // no new file is told as such, not as a damaged download. Being
        // there, it also has the worker flush the entry before the entry
        // takes its place, so that it is on the disk before the journal
        // can name it.
        UniqueFile file(InstallFileOperations().Create(staged, GENERIC_WRITE, 0, CREATE_NEW));
        if (!file)
            throw EFileInUse(Format("Cannot create file %s", destinationPath.c_str()));
    }
    // The worker replaces it only with the entry whole, its check passed and
    // flushed to the disk. Anything else is a damaged download (the
    // component has said how on the status line); what it may have left
    // under the staged name goes now, and no installed file has been
    // touched.
    if (!request_.zip.ExtractFileToFile(entryName, staged)) {
        InstallFileOperations().Delete(staged);
        throw EDamagedDownload(entryName);
    }
    Log(Format("Staged %s for %s", entryName.c_str(), AnsiToUtf8(destinationPath).c_str()));
}

void TInstallProcedure::StageSetupCopy(TFileTransaction& files)
{
    // The setup itself, for uninstalling from the list of installed
    // applications: part of the same commit as the application's files, in
    // its folder kept to administrators: it runs elevated. Read from the
    // held file piece by piece: with the archives it carries it is tens of
    // MB.
    const std::uint64_t setupSize = OwnImageSize();
    const std::string setupCopy = SetupCopyPath();
    std::uint64_t offset = 0;
    bool unreadable = setupSize == 0;
    if (!unreadable) {
        try {
            files.Stage(setupCopy, setupSize, [&](std::uint8_t* buffer, size_t count) {
                const DWORD error = ReadOwnImage(offset, buffer, count);
                unreadable = error != 0;
                offset += count;
                return error;
            });
        } catch (const EWriteError&) {
            if (!unreadable)
                throw;
        }
    }
    if (unreadable)
        throw EInstallStep(Format("%s cannot be read", WideToUtf8(OwnImagePath()).c_str()));
    Log(Format("Staged the setup's copy for %s (%llu bytes)", AnsiToUtf8(setupCopy).c_str(),
               static_cast<unsigned long long>(setupSize)));
}

void TInstallProcedure::Register()
{
    RegisterInstallation(folder_, request_.owner);
    // The folder the files went to, not the text as typed.
    SetFirewallLineSink(LogFirewallLine);
    RegisterFirewallExceptions(AnsiToWide(folder_), FirewallPrograms());
    SetFirewallLineSink(nullptr);
}

void TInstallProcedure::Start()
{
    // As the user who owns the desktop, not with the setup's rights: the
    // application must see the user's mapped drives and own its files. Not
    // waited for: the setup's work is done whether or not it comes up.
    if (!request_.desktopShell)
        return;
    const UserStart start = StartAsDesktopUser(AnsiToWide(folder_ + "\\" + kMainExecutable), AnsiToWide(folder_),
                                               SW_SHOWNORMAL, *request_.desktopShell);
    if (start.throughDesktop && start.started)
        Log("Application started through the desktop shell");
    else if (start.throughDesktop)
        Log("Application not started: the desktop shell refused: " + SystemErrorUtf8(static_cast<DWORD>(start.shell)));
    else if (start.started)
        Log("Application: no desktop shell: started by the setup");
    else
        Log("Application: no desktop shell, and the setup could not start it");
}

std::wstring TInstallProcedure::FailureMessage(const Exception& e)
{
    if (dynamic_cast<const EDamagedDownload*>(&e))
        return Utf8ToWide(texts::DamagedDownload);
    if (const auto* server = dynamic_cast<const EServerNotStopped*>(&e))
        return Filled(texts::ServerNotStopped, {server->DisplayName()});
    if (const auto* refused = dynamic_cast<const EReplaceRefused*>(&e))
        return HeldFileMessage(*refused);
    // A file that cannot be created is in practice one in use: the running
    // application, or its client library.
    if (dynamic_cast<const EFileInUse*>(&e) || dynamic_cast<const EStageRefused*>(&e))
        return Utf8ToWide(texts::CloseApplication);
    return Utf8ToWide(MessageUtf8(e));
}

std::wstring TInstallProcedure::HeldFileMessage(const EReplaceRefused& e)
{
    const std::wstring file = AnsiToWide(e.Target());
    const std::vector<FileHolder> holders = ProgramsHolding(file);
    for (const FileHolder& holder : holders)
        if (IsApplicationExecutable(holder.executable))
            return Utf8ToWide(texts::CloseApplication);
    if (!holders.empty())
        return Filled(texts::FileHeldByProgram, {file, holders.front().name});
    // Where the system names nobody, a running application is the likely
    // holder of its own files.
    if (FindProcessByName(kMainExecutable) == 1)
        return Utf8ToWide(texts::CloseApplication);
    return Filled(texts::FileHeld, {file});
}

int TInstallProcedure::FindProcessByName(const char* name)
{
    const int found = request_.findProcess(name);
    Log(Format("Process %s: %s", name, found == 1 ? "running, its file stays as it is" : "not running"));
    return found;
}

void TInstallProcedure::Step()
{
    ++steps_;
    report_.Progress(steps_ * kStepFraction);
}
