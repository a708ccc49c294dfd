// The setup's one window: install or upgrade, or uninstall, into the
// application folder shown in Edit_AppPath.
//
// Start-up decides the mode from the application registry key: when the key
// exists the machine has an installation, Radio1 offers the upgrade and
// Radio2 (uninstall) can be chosen; otherwise Radio1 offers the install and
// Radio2 is disabled. bt_NangCap runs the chosen procedure, bt_Dong closes
// the window, and closing the window ends the program.
#pragma once

#include <string>

#include "Controls.h"
#include "Form.h"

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

    // Event handlers, bound by the form description.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Edit_AppPathExit(TObject* Sender);
    void bt_NangCapClick(TObject* Sender);
    void Btn_DongClick(TObject* Sender);

    // The application folder as a path: the edit's text in the ANSI code
    // page, read afresh on every call.
    std::string AppFolder() const;

    // Once the application's files are in place: the main executable's
    // shortcuts on the desktop and in the Start menu, and the folder in the
    // application registry key. Failures of the desktop shortcut leave as
    // exceptions, and then nothing after it is written.
    void RegisterInstallation();
    // Removes the main executable, the application key and the two
    // shortcuts, tells the user and closes the window; stops with a message
    // when the main executable cannot be deleted.
    void UninstallApplication();

protected:
    void Loaded() override;
    // The two procedures bt_NangCap carries out.
    virtual void RunInstall();
    virtual void RunUninstall();
};

// The program's main window, once it exists.
extern TuUpd* uUpd;
