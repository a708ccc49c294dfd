// The setup's one window: the face of the install (or upgrade) and the
// uninstall procedures (setup/procedures/) for a user at the screen. Its
// controls show what the procedures report: the status line, the progress
// bar in the folder edit's place while the install runs, the message boxes.
//
// Start-up decides the mode from the installation the machine records
// (FindInstallation): with one, Radio1 offers the upgrade and Radio2
// (uninstall) can be chosen; otherwise Radio1 offers the install and Radio2
// is disabled. bt_NangCap runs the chosen procedure with the folder of
// Edit_AppPath, bt_Dong closes the window, and closing the window ends the
// program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "archive/ZipPilot.h"
#include "core/cmdline/SetupCommandLine.h"
#include "core/base/Exception.h"
#include "setup/Texts.h"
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

    // What the command line asks of the window, before it is shown: the
    // folder (normalized as when the edit loses the focus), the uninstall
    // chosen.
    void ApplyCommandLine(const SetupCommandLine& command);
    // Runs the chosen procedure as the execute button does.
    void RunChosenProcedure() { bt_NangCapClick(nullptr); }

    // The application folder as a path: the edit's text in the form the
    // ANSI code page holds it; empty when it has none.
    std::string AppFolder() const;
    // The registration step of the install, for the folder of the edit.
    void RegisterInstallation();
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
    // The two procedures bt_NangCap carries out, each with the folder of
    // the edit as it is when the button is pressed.
    virtual void RunInstall();
    virtual void RunUninstall();

private:
    friend class TWindowReport;
    void LoadZipPilot();
    // While the install procedure runs: the component lets the window handle
    // its messages, and a second procedure or a close must wait.
    bool installing_ = false;
    // Where the installed application is started as the desktop's user.
    const DesktopShell* desktopShell_ = &TheDesktopShell();
};

// The program's main window, once it exists.
extern TuUpd* uUpd;
