// The setup's one window: install or upgrade, or uninstall, into the
// application folder shown in Edit_AppPath.
//
// Start-up decides the mode from the application registry key: when the key
// exists the machine has an installation, Radio1 offers the upgrade and
// Radio2 (uninstall) can be chosen; otherwise Radio1 offers the install and
// Radio2 is disabled. bt_NangCap runs the chosen procedure, bt_Dong closes
// the window, and closing the window ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "archive/ZipPilot.h"
#include "core/cmdline/SetupCommandLine.h"
#include "core/base/Exception.h"
#include "setup/TempFile.h"
#include "setup/Texts.h"

class TFileTransaction;
class EReplaceRefused;

// An entry of the setup's own archives that does not decode or fails its
// check: the download is damaged or cut short. The message names what.
class EDamagedDownload : public Exception {
    using Exception::Exception;
};
#include "sysint/DesktopShell.h"

class TuUpd : public TForm {
public:
    TuUpd();

    // Controls of the form description, found by name when it is loaded.
    TPanel* Panel2 = nullptr;
    TLabel* Label1 = nullptr;
    TImage* Image2 = nullptr;
    TRadioButton* Radio1 = nullptr;
    TRadioButton* Radio2 = nullptr;
    TLabel* lbl_ThongBao = nullptr;
    TEdit* Edit_AppPath = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TLabel* Label5 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TButton* bt_NangCap = nullptr;
    TButton* bt_Dong = nullptr;
    // The archive component, made with the window from its description.
    std::unique_ptr<TZipPilot> ZipPilot1;

    // Event handlers, bound by the form description.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Edit_AppPathExit(TObject* Sender);
    void bt_NangCapClick(TObject* Sender);
    void Btn_DongClick(TObject* Sender);

    // What the command line asks of the window, before it is shown or a
    // procedure runs: the folder (normalized as when the edit loses the
    // focus), the uninstall chosen, the component unattended when silent.
    void ApplyCommandLine(const SetupCommandLine& command);
    // Runs the chosen procedure as the execute button does.
    void RunChosenProcedure() { bt_NangCapClick(nullptr); }

    // The application folder as a path: the edit's text in the form the
    // ANSI code page holds it (WideToAnsiSpelled), read afresh on every
    // call; empty when it has no such form, which the procedures refuse
    // before they write anything (AppFolderIsUsable). Everything that names
    // the folder takes this form: files, registry, shortcuts, firewall.
    std::string AppFolder() const;
    // False, after telling the user, when the folder has no ANSI form.
    bool AppFolderIsUsable();

    // Once the application's files are in place: the main executable's
    // shortcuts on the desktop and in the Start menu, and the folder in the
    // application registry key. Failures of the desktop shortcut leave as
    // exceptions, and then nothing after it is written.
    void RegisterInstallation();
    // The entry in Windows' list of installed applications (uninstall key,
    // 32-bit view), whose commands run the setup's copy in the folder.
    void RegisterInstalledApplication();
    // Removes the main executable, the application key, the two shortcuts,
    // the installed-applications entry and the setup's copy, tells the user
    // and closes the window; stops with a message when the main executable
    // cannot be deleted.
    void UninstallApplication();

    // Install or upgrade: the application archive's files into the folder
    // and the system folder, all of them or none, then the database server.
    // Every entry is decoded and checked before the first installed file
    // changes. False when a step failed; the user has been told why, and
    // the files are those of before.
    bool InstallApplicationFiles();
    // The entry of the open application archive, decoded and checked, as
    // the new file of destinationPath in files: in place once files
    // commits. Throws EDamagedDownload when the entry could not be
    // extracted, a file error when the new file cannot be written.
    void ExtractEntryToFile(TFileTransaction& files, const std::string& entryName,
                            const std::string& destinationPath);
    // The database server archive's copy proven whole: the bytes the build
    // made. Throws EDamagedDownload when it is not, after the component's
    // test has said what in it is damaged.
    void CheckDatabaseServerArchive(TArchiveCopy& archive);
    // Unpacks the database server tree from that copy into folder, deletes
    // the copy, and starts the server's install script and runtime package
    // without waiting for them.
    void InstallDatabaseServer(const std::string& folder, TArchiveCopy& archive);
    // 1 when a process of that executable name runs (see ProcessFinder.h).
    int FindProcessByName(const char* name);
    // The shell the installed application is started through at the end,
    // so that it runs as the desktop's user and not as administrator; the
    // system's unless a test puts its own in place.
    void UseDesktopShell(const DesktopShell& shell) { desktopShell_ = &shell; }
    // The component's events: its messages go to the status line, and every
    // password request is answered with the archive password.
    void ZipPilot1Message(TCustomZipPilot* Sender, std::int32_t ErrCode, const std::string& Message);
    void ZipPilot1PasswordError(TCustomZipPilot* Sender, bool IsZipAction, std::string& NewPassword,
                                const std::string& ForFile, std::uint32_t& RepeatCount, ZipDialogButton& Action);

protected:
    void Loaded() override;
    // The two procedures bt_NangCap carries out.
    virtual void RunInstall();
    virtual void RunUninstall();

private:
    void LoadZipPilot();
    // What the user is told when target could not be replaced: the program
    // that holds it, where the system names one.
    std::wstring HeldFileMessage(const EReplaceRefused& e);
    // While the install procedure runs: the component lets the window handle
    // its messages, and a second procedure or a close must wait.
    bool installing_ = false;
    // Where the installed application is started as the desktop's user.
    const DesktopShell* desktopShell_ = &TheDesktopShell();
};

// The program's main window, once it exists.
extern TuUpd* uUpd;

// At start-up, before the window opens: an install or upgrade that was cut
// short (killed, power lost) in the folder the machine's installation is
// registered under, or in the default folder, is undone, and what earlier
// runs left behind is removed.
void RecoverInterruptedInstall() noexcept;
