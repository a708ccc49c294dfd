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
#include "sysint/DesktopShell.h"

// The application registry key below HKEY_LOCAL_MACHINE and its value.
inline constexpr char kAppRegistryKey[] = "SoftWare\\Corvenna Corp\\ERP\\Ostrakine";
inline constexpr char kAppPathValue[] = "AppPath";
inline constexpr wchar_t kDefaultAppFolder[] = L"C:\\Corvenna";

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
    // Removes the main executable, the application key and the two
    // shortcuts, tells the user and closes the window; stops with a message
    // when the main executable cannot be deleted.
    void UninstallApplication();

    // Install or upgrade: the application archive's files into the folder
    // and the system folder, then the database server. False when a step
    // failed; the user has been told why.
    bool InstallApplicationFiles();
    // The entry of the open application archive into destinationPath,
    // replacing a file of that name once the new one is whole. Throws when
    // the entry could not be extracted, the new file cannot be written, or
    // the old one cannot be replaced; an existing file is then left as it
    // was.
    void ExtractEntryToFile(const std::string& entryName, const std::string& destinationPath);
    // Unpacks the database server tree into folder and starts its install
    // script and runtime package, without waiting for them.
    void InstallDatabaseServer(const std::string& folder);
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
    // While the install procedure runs: the component lets the window handle
    // its messages, and a second procedure or a close must wait.
    bool installing_ = false;
    // What the component said last while extracting one entry: the reason
    // shown when the entry did not come out.
    std::string lastComponentMessage_;
    const DesktopShell* desktopShell_ = &TheDesktopShell();
};

// The program's main window, once it exists.
extern TuUpd* uUpd;
