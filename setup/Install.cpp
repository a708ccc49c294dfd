// Install or upgrade: the application's executables out of the embedded
// application archive into the application folder, its database client
// library into the system folder, then the database server; once all of
// that is in place, the registration, the firewall, the completion message,
// the installed application started and the window closed.
//
// The application's files change together: each entry is decoded, checked
// and written whole beside its target first, the database server's archive
// is tested, and only then are all the files put in place in one commit,
// which puts the old ones back if any cannot be replaced (FileTransaction.h).
// A step that fails is shown in a message box and leaves the window idle,
// with the files of before, so that the user can correct the folder (or
// close the program that holds a file) and try again.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "payload/ArchivePassword.h"
#include "sysint/Firewall.h"
#include "sysint/ProcessFinder.h"
#include "sysint/RestartManager.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include "core/base/Format.h"
#include "setup/Deployment.h"
#include "setup/FileOperations.h"
#include "setup/FileTransaction.h"
#include "setup/Log.h"
#include "setup/TempFile.h"
#include "base/Registry.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "archive/reporting/Ezippilot.h"
#include "archive/reporting/Ziputils.h"
#include "core/zip/ZipDirEntry.h"
#include "setup/uUpd.h"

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

bool ContainsIgnoringCase(const std::string& text, const std::string& part)
{
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// A file of the application folder: the folder in its ANSI form, the file
// name (plain ASCII) appended.
std::string InFolder(const TuUpd& window, const char* fileName) { return window.AppFolder() + fileName; }

void Step(TProgressBar* bar) { bar->SetPosition(bar->Position() + 1); }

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
    for (const wchar_t* own : {L"velkor.exe", L"plovres.exe", L"plovrec.exe"})
        if (_wcsicmp(name.c_str(), own) == 0)
            return true;
    return false;
}

} // namespace

void TuUpd::LoadZipPilot()
{
    // The component's events are bound by the names the description gives,
    // as the controls' are; its dialogs belong to this window.
    ZipPilot1 = std::make_unique<TZipPilot>(Handle(), TZipPilotCreation::Loading);
    if (const form::Object* description = ComponentDescription("ZipPilot1")) {
        for (const form::Property& p : description->properties) {
            const std::string& handler = p.value.text;
            if (p.name == "OnMessage" && handler == "ZipPilot1Message")
                ZipPilot1->Events().OnMessage = TMessageEvent::Bind<&TuUpd::ZipPilot1Message>(this);
            else if (p.name == "OnPasswordError" && handler == "ZipPilot1PasswordError")
                ZipPilot1->Events().OnPasswordError = TPasswordErrorEvent::Bind<&TuUpd::ZipPilot1PasswordError>(this);
            else
                throw EFormError(Format("ZipPilot1: %s = %s is not supported", p.name.c_str(), handler.c_str()));
        }
    }
    ZipPilot1->Loaded();
}

void TuUpd::RunInstall()
{
    // Cleared on every way out, before the window closes at the end.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    };
    NoteProcedureOutcome(false);
    if (!AppFolderIsUsable())
        return; // the window stays as it is, nothing written
    Log("Install into " + AnsiToUtf8(AppFolder()));
    {
        Running running(installing_);
        Edit_AppPath->Hide();
        ProgressBar1->SetPosition(0);
        ProgressBar1->Show();

        if (!InstallApplicationFiles()) {
            lbl_ThongBao->SetCaption(Utf8ToWide(texts::FolderCaption));
            ProgressBar1->SetPosition(0);
            ProgressBar1->Hide();
            Edit_AppPath->Show();
            return;
        }

        ProgressBar1->SetPosition(100);
        RegisterInstallation();
        // The folder the files went to, not the text as typed.
        SetFirewallLineSink(LogFirewallLine);
        RegisterFirewallExceptions(AnsiToWide(AppFolder()));
        SetFirewallLineSink(nullptr);
        NoteProcedureOutcome(true);
        SetupMessageBox(Handle(), Utf8ToWide(texts::InstallComplete), kBoxCaption, MB_OK | MB_ICONINFORMATION);

        // As the user who owns the desktop, not with the setup's rights: the
        // application must see the user's mapped drives and own its files.
        // Not waited for: the setup's work is done whether or not it comes
        // up. An unattended install starts nothing on the machine it was
        // deployed to.
        if (!SetupIsSilent()) {
            const UserStart start = StartAsDesktopUser(AnsiToWide(InFolder(*this, "\\velkor.exe")),
                                                       AnsiToWide(AppFolder()), SW_SHOWNORMAL, *desktopShell_);
            if (start.throughDesktop && start.started)
                Log("Application started through the desktop shell");
            else if (start.throughDesktop)
                Log("Application not started: the desktop shell refused: " +
                    SystemErrorUtf8(static_cast<DWORD>(start.shell)));
            else if (start.started)
                Log("Application: no desktop shell: started by the setup");
            else
                Log("Application: no desktop shell, and the setup could not start it");
        }
    }
    Close();
}

bool TuUpd::InstallApplicationFiles()
{
    char systemFolder[100] = {};
    GetSystemDirectoryA(systemFolder, 99);

    try {
        // About 10 MB, held unchanged while it is read; it goes with this
        // procedure, whichever way it ends. A temporary folder that cannot
        // take it is named, and the window goes back to idle.
        TArchiveCopy archive(*ZipPilot1, "cacfile");
        ZipPilot1->Clear();
        ZipPilot1->SetZipFileName(archive.Path());
        // A worker library that cannot be loaded has been reported by the
        // component (once); the setup carries it, so it is a damaged
        // download, found before anything is touched.
        const TWorkerKeptLoaded worker(*ZipPilot1);
        if (!ZipPilot1->GetDll_Load())
            throw EDamagedDownload("worker library");

        // A new machine has no application folder yet (nor, for another
        // folder, its parents); without it the first write would fail as if
        // the application were running.
        const std::string folder = AppFolder();
        if (!ForceDirectory(folder))
            throw EInstallStep(Format("Cannot create file %s", folder.c_str()));
        // The setup's own folder, kept to administrators: it takes the
        // setup's copy and the commit's journal, which an elevated run
        // trusts.
        const std::string setupFolder = SetupCopyFolder();
        if (const DWORD error = PrepareSetupCopyFolder()) {
            Log("The setup's folder " + AnsiToUtf8(setupFolder) + ": " + SystemErrorUtf8(error));
            throw EInstallStep(Format("Cannot create file %s", setupFolder.c_str()));
        }
        // An earlier run that was cut short is undone first; one that
        // cannot be (a file is held) must not be written over.
        if (!::RecoverInterruptedInstall(setupFolder, folder, systemFolder, setupFolder))
            throw EFCreateError(Format("Cannot create file %s", folder.c_str()));

        TFileTransaction files(setupFolder);
        ExtractEntryToFile(files, "velkor.exe", InFolder(*this, "\\velkor.exe"));
        Step(ProgressBar1);
        ExtractEntryToFile(files, "fb_gds32.dll", std::string(systemFolder) + "\\gds32.dll");
        Step(ProgressBar1);
        // A running companion keeps its file; the one installed stays.
        if (FindProcessByName("plovres.exe") != 1)
            ExtractEntryToFile(files, "plovres.exe", InFolder(*this, "\\plovres.exe"));
        Step(ProgressBar1);
        if (FindProcessByName("plovrec.exe") != 1)
            ExtractEntryToFile(files, "plovrec.exe", InFolder(*this, "\\plovrec.exe"));
        Step(ProgressBar1);
        // The setup itself, for uninstalling from the list of installed
        // applications: part of the same commit as the application's files,
        // in its folder kept to administrators: it runs elevated.
        // Read from the held file piece by piece: with the archives it
        // carries it is tens of MB.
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
        // Held unchanged from its test to its extraction.
        TArchiveCopy serverArchive(*ZipPilot1, "firebird");
        CheckDatabaseServerArchive(serverArchive);
        files.Commit();
        // Not part of the commit: its files that the running server holds
        // are reported by the component and skipped.
        InstallDatabaseServer(AppFolder(), serverArchive);
    } catch (const Exception& e) {
        std::wstring text;
        if (dynamic_cast<const EDamagedDownload*>(&e))
            text = Utf8ToWide(texts::DamagedDownload);
        else if (const auto* refused = dynamic_cast<const EReplaceRefused*>(&e))
            text = HeldFileMessage(*refused);
        // A file that cannot be created is in practice one in use: the
        // running application, or its client library.
        else if (dynamic_cast<const EInstallStep*>(&e) == nullptr && ContainsIgnoringCase(e.Message(), "Cannot create file"))
            text = Utf8ToWide(texts::CloseApplication);
        else
            text = MessageToWide(e.Message());
        Log("Install failed: " + MessageUtf8(e));
        if (text != MessageToWide(e.Message()))
            Log(WideToUtf8(text));
        SetupMessageBox(Handle(), text, kBoxCaption, MB_OK | MB_ICONSTOP);
        ProgressBar1->SetPosition(0);
        return false;
    }
    return true;
}

void TuUpd::ExtractEntryToFile(TFileTransaction& files, const std::string& entryName,
                               const std::string& destinationPath)
{
    // Straight from the worker into the staged file, through its 32 KB
    // window: the application's executables are tens of MB, and holding one
    // whole in memory cost as much memory and a second pass over its bytes.
    const std::string staged = files.Stage(destinationPath);
    std::int32_t index = -1;
    if (const ZipDirEntry* entry = ZipPilot1->Find(entryName, index))
        CheckRoom(destinationPath, entry->UnpackedSize);
    {
        // Made here first, as the memory path makes it: a folder that takes
        // no new file is told as such, not as a damaged download. Being
        // there, it also has the worker flush the entry before the entry
        // takes its place, so that it is on the disk before the journal
        // can name it.
        UniqueFile file(InstallFileOperations().Create(staged, GENERIC_WRITE, 0, CREATE_NEW));
        if (!file)
            throw EFCreateError(Format("Cannot create file %s", destinationPath.c_str()));
    }
    // The worker replaces it only with the entry whole, its check passed and
    // flushed to the disk. Anything else is a damaged download (the
    // component has said how on the status line); what it may have left
    // under the staged name goes now, and no installed file has been
    // touched.
    if (!ZipPilot1->ExtractFileToFile(entryName, staged)) {
        InstallFileOperations().Delete(staged);
        throw EDamagedDownload(entryName);
    }
    Log(Format("Staged %s for %s", entryName.c_str(), AnsiToUtf8(destinationPath).c_str()));
}

std::wstring TuUpd::HeldFileMessage(const EReplaceRefused& e)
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
    if (FindProcessByName("velkor.exe") == 1)
        return Utf8ToWide(texts::CloseApplication);
    return Filled(texts::FileHeld, {file});
}

void TuUpd::ZipPilot1Message(TCustomZipPilot*, std::int32_t, const std::string& Message)
{
    Log("Archive: " + AnsiToUtf8(Message));
    lbl_ThongBao->SetCaption(AnsiToWide(Message));
}

void TuUpd::ZipPilot1PasswordError(TCustomZipPilot*, bool, std::string& NewPassword, const std::string&,
                                   std::uint32_t&, ZipDialogButton&)
{
    NewPassword = ArchivePassword();
}

int TuUpd::FindProcessByName(const char* name)
{
    const int found = ::FindProcessByName(name);
    Log(Format("Process %s: %s", name, found == 1 ? "running, its file stays as it is" : "not running"));
    return found;
}

void RecoverInterruptedInstall() noexcept
{
    try {
        char systemFolder[MAX_PATH + 1] = {};
        const UINT length = GetSystemDirectoryA(systemFolder, MAX_PATH);
        if (length == 0 || length > MAX_PATH)
            return;
        // The folders the window may offer: the registered one, the default.
        std::vector<std::string> folders;
        Registry registry(HKEY_LOCAL_MACHINE);
        if (registry.OpenKeyReadOnly(kAppRegistryKey)) {
            try {
                folders.push_back(registry.ReadString(kAppPathValue));
            } catch (const Exception&) {
                // A value of another type names no folder; the window says so.
            }
            registry.CloseKey();
        }
        folders.push_back(WideToAnsi(kDefaultAppFolder));
        // A journal is read only from the setup's own folder, and only once
        // it is checked to be kept to administrators; none is made here.
        std::string journalFolder = SetupCopyFolder();
        const DWORD found = GetFileAttributesA(journalFolder.c_str());
        if (found == INVALID_FILE_ATTRIBUTES || !(found & FILE_ATTRIBUTE_DIRECTORY) || PrepareSetupCopyFolder() != 0)
            journalFolder.clear();
        for (size_t i = 0; i < folders.size(); ++i) {
            std::string& folder = folders[i];
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
            const DWORD attributes = GetFileAttributesA(folder.c_str());
            if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            if (i > 0 && _stricmp(folder.c_str(), folders[0].c_str()) == 0)
                continue;
            // What cannot be undone now (a file is held) is tried again by
            // the install, before it writes anything.
            ::RecoverInterruptedInstall(journalFolder, folder, systemFolder, SetupCopyFolder());
        }
    } catch (...) {
        // Nothing here may keep the window from opening.
    }
}
