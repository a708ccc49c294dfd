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

// Puts bytes in place of target (or as a new file): written whole under a
// name of their own in the target's folder, then moved over it. A full disk
// or any other write error leaves the installed file as it was; a target the
// running application holds refuses the move, and is reported as a file that
// cannot be created, as a direct write to it would be. Whatever was written
// beside it is deleted on every way out.
void PutInPlace(const std::string& target, const std::uint8_t* bytes, size_t size)
{
    const std::string folder = target.substr(0, target.find_last_of('\\') + 1);
    const std::string cannotCreate = Format("Cannot create file %s", target.c_str());
    char name[MAX_PATH] = {};
    if (!GetTempFileNameA(folder.c_str(), "new", 0, name))
        throw EFCreateError(cannotCreate);
    TTempFile written(name);
    {
        UniqueFile file(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            throw EFCreateError(cannotCreate);
        // The target's name, not the temporary one: that is the file the
        // user knows, and the system's words say why it could not be written.
        const auto writeError = [&](DWORD error) {
            return EWriteError(Format("Cannot write %s: %s", target.c_str(), SystemErrorText(error).c_str()));
        };
        size_t done = 0;
        while (done < size) {
            const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000));
            DWORD put = 0;
            if (!WriteFile(file.get(), bytes + done, want, &put, nullptr))
                throw writeError(GetLastError());
            if (put == 0)
                throw writeError(ERROR_WRITE_FAULT);
            done += put;
        }
        // On the disk before it takes the target's place.
        if (!FlushFileBuffers(file.get()))
            throw writeError(GetLastError());
    }
    if (!MoveFileExA(name, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EFCreateError(cannotCreate);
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

        // As the user who owns the desktop, not with the setup's rights: the
        // application must see the user's mapped drives and own its files.
        // Not waited for: the setup's work is done whether or not it comes
        // up. The result says which way it was started, for the log.
        StartAsDesktopUser(AnsiToWide(InFolder(*this, "\\velkor.exe")), AnsiToWide(AppFolder()), SW_SHOWNORMAL,
                           *desktopShell_);
    }
    Close();
}

bool TuUpd::InstallApplicationFiles()
{
    // About 10 MB; it goes with this procedure, whichever way it ends.
    TTempFile archive(ZipPilot1->MakeTempFileName("zip", "zip"));
    ResourceStream(GetModuleHandleW(nullptr), "cacfile", "zip").SaveToFile(archive.Path());

    char systemFolder[100] = {};
    GetSystemDirectoryA(systemFolder, 99);

    ZipPilot1->Clear();
    ZipPilot1->SetZipFileName(archive.Path());

    try {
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
    ZipPilot1->FSpecArgs().clear();
    ZipPilot1->FSpecArgs().push_back(entryName);
    lastComponentMessage_.clear();
    ZipPilot1->ExtractFileToStream(std::string());
    // Anything but exactly this one entry leaves the stream empty; writing
    // it would destroy the installed file, and the install would still end
    // as a success. The component has reported the failure on the status
    // line (a skipped entry is not an error it keeps); its words are the
    // reason the install stops.
    if (ZipPilot1->GetSuccessCnt() != 1) {
        std::string reason = ZipPilot1->GetErrMessage();
        if (reason.empty())
            reason = lastComponentMessage_;
        if (reason.empty())
            reason = Format("%s could not be extracted", entryName.c_str());
        throw EInstallStep(reason);
    }
    const TZipStream& entry = ZipPilot1->GetZipStream();
    PutInPlace(destinationPath, entry.Memory(), entry.Bytes().size());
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
