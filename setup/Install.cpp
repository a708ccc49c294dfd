// Install or upgrade: the application's executables out of the embedded
// application archive into the application folder, its database client
// library into the system folder, then the database server; once all of
// that is in place, the registration, the firewall, the completion message,
// the installed application started and the window closed.
//
// A step that fails is shown in a message box and leaves the window idle so
// that the user can correct the folder (or close the application that holds
// a file) and try again. Nothing written before the failure is undone.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "ui/Application.h"
#include "payload/ArchivePassword.h"
#include "sysint/Firewall.h"
#include "sysint/ProcessFinder.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include "core/base/Format.h"
#include "setup/TempFile.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "archive/Ezippilot.h"
#include "archive/Ziputils.h"
#include "core/zip/ZipDirEntry.h"
#include "setup/uUpd.h"

namespace {

constexpr wchar_t kBoxCaption[] = L"Corvenna";

// A failure the procedure finds itself. Its own text is what the user must
// read, even where it mentions file creation.
class EInstallStep : public Exception {
    using Exception::Exception;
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

// A new file for target: named in target's folder, where it is written
// whole before it takes target's place, so that a full disk or any other
// write error leaves the installed file as it was. Deleted with its owner
// unless released.
std::string NewFileBeside(const std::string& target)
{
    const std::string folder = target.substr(0, target.find_last_of('\\') + 1);
    char name[MAX_PATH] = {};
    if (!GetTempFileNameA(folder.c_str(), "new", 0, name))
        throw EFCreateError(Format("Cannot create file %s", target.c_str()));
    return name;
}

// The target's name, not the new file's: that is the file the user knows,
// and the system's words say why it could not be written.
EWriteError CannotWrite(const std::string& target, DWORD error)
{
    return EWriteError(Format("Cannot write %s: %s", target.c_str(), SystemErrorText(error).c_str()));
}

// Room for size more bytes beside target, asked before the worker writes
// them: a disk that cannot hold the new file is told in the system's words.
void CheckRoom(const std::string& target, std::uint64_t size)
{
    const std::string folder = target.substr(0, target.find_last_of('\\') + 1);
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < size)
        throw CannotWrite(target, ERROR_DISK_FULL);
}

// The new file on the disk, then in place of target. A target the running
// application holds refuses the move, and is reported as a file that
// cannot be created, as a direct write to it would be.
void PutInPlace(TTempFile& written, const std::string& target)
{
    {
        UniqueFile file(CreateFileA(written.Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            throw EFCreateError(Format("Cannot create file %s", target.c_str()));
        if (!FlushFileBuffers(file.get()))
            throw CannotWrite(target, GetLastError());
    }
    if (!MoveFileExA(written.Path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EFCreateError(Format("Cannot create file %s", target.c_str()));
    written.Release();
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
    if (!AppFolderIsUsable())
        return; // the window stays as it is, nothing written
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
        RegisterFirewallExceptions(AnsiToWide(AppFolder()));
        MessageBoxW(Handle(), Utf8ToWide(texts::InstallComplete).c_str(), kBoxCaption, MB_OK | MB_ICONINFORMATION);

        // Not waited for, and its result is not looked at: the setup's work
        // is done whether or not the application comes up.
        const std::string folder = AppFolder();
        ShellExecuteA(nullptr, nullptr, InFolder(*this, "\\velkor.exe").c_str(), nullptr, folder.c_str(),
                      SW_SHOWNORMAL);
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

        // A new machine has no application folder yet (nor, for another
        // folder, its parents); without it the first write would fail as if
        // the application were running.
        const std::string folder = AppFolder();
        if (!ForceDirectory(folder))
            throw EInstallStep(Format("Cannot create file %s", folder.c_str()));

        ExtractEntryToFile("velkor.exe", InFolder(*this, "\\velkor.exe"));
        Step(ProgressBar1);
        ExtractEntryToFile("fb_gds32.dll", std::string(systemFolder) + "\\gds32.dll");
        Step(ProgressBar1);
        // A running companion keeps its file; the one installed stays.
        if (FindProcessByName("plovres.exe") != 1)
            ExtractEntryToFile("plovres.exe", InFolder(*this, "\\plovres.exe"));
        Step(ProgressBar1);
        if (FindProcessByName("plovrec.exe") != 1)
            ExtractEntryToFile("plovrec.exe", InFolder(*this, "\\plovrec.exe"));
        Step(ProgressBar1);
        InstallDatabaseServer(AppFolder());
    } catch (const Exception& e) {
        // A file that cannot be created is in practice one in use: the
        // running application, or its client library.
        const bool fileInUse =
            dynamic_cast<const EInstallStep*>(&e) == nullptr && ContainsIgnoringCase(e.Message(), "Cannot create file");
        const std::wstring text = fileInUse ? Utf8ToWide(texts::CloseApplication) : MessageToWide(e.Message());
        MessageBoxW(Handle(), text.c_str(), kBoxCaption, MB_OK | MB_ICONSTOP);
        ProgressBar1->SetPosition(0);
        return false;
    }
    return true;
}

void TuUpd::ExtractEntryToFile(const std::string& entryName, const std::string& destinationPath)
{
    lastComponentMessage_.clear();
    // Straight from the worker into the new file, through its 32 KB window:
    // the application's executables are tens of MB, and holding one whole
    // in memory cost as much memory and a second pass over its bytes.
    TTempFile written(NewFileBeside(destinationPath));
    std::int32_t index = -1;
    if (const ZipDirEntry* entry = ZipPilot1->Find(entryName, index))
        CheckRoom(destinationPath, entry->UnpackedSize);
    // Anything but exactly this one entry, whole and checked, leaves the new
    // file empty; putting it in place would destroy the installed file, and
    // the install would still end as a success. The component has reported
    // the failure on the status line (a skipped entry is not an error it
    // keeps); its words are the reason the install stops.
    if (!ZipPilot1->ExtractFileToFile(entryName, written.Path())) {
        std::string reason = ZipPilot1->GetErrMessage();
        if (reason.empty())
            reason = lastComponentMessage_;
        if (reason.empty())
            reason = Format("%s could not be extracted", entryName.c_str());
        throw EInstallStep(reason);
    }
    PutInPlace(written, destinationPath);
}

void TuUpd::ZipPilot1Message(TCustomZipPilot*, std::int32_t, const std::string& Message)
{
    lastComponentMessage_ = Message;
    lbl_ThongBao->SetCaption(AnsiToWide(Message));
}

void TuUpd::ZipPilot1PasswordError(TCustomZipPilot*, bool, std::string& NewPassword, const std::string&,
                                   std::uint32_t&, ZipDialogButton&)
{
    NewPassword = ArchivePassword();
}

int TuUpd::FindProcessByName(const char* name) { return ::FindProcessByName(name); }
