#include "setup/uUpd.h"

#include <cmath>

#include "ui/Application.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "payload/ArchivePassword.h"
#include "setup/Log.h"
#include "setup/Texts.h"
#include "setup/procedures/Install.h"
#include "setup/procedures/Installation.h"
#include "setup/procedures/Registration.h"
#include "setup/procedures/Uninstall.h"
#include "sysint/ProcessFinder.h"

TuUpd* uUpd = nullptr;

// The window as a procedure sees it: the status line, the progress bar,
// which takes the folder edit's place once the procedure makes progress,
// and message boxes, owned by the window or, where the window must stay
// usable while one is open, by nobody.
class TWindowReport : public TMessageBoxReport {
public:
    TWindowReport(TuUpd& window, bool ownsBoxes)
        : TMessageBoxReport(ownsBoxes ? window.Handle() : nullptr), window_(window)
    {
    }

    void Progress(double fraction) override
    {
        TProgressBar& bar = *window_.ProgressBar1;
        const int position = bar.Min() + static_cast<int>(std::lround(fraction * (bar.Max() - bar.Min())));
        if (barShown_) {
            bar.SetPosition(position);
            return;
        }
        window_.Edit_AppPath->Hide();
        bar.SetPosition(position);
        bar.Show();
        barShown_ = true;
    }
    void Status(const std::wstring& text) override { window_.lbl_ThongBao->SetCaption(text); }
    // The window repaints, and refuses the buttons, as it does while the
    // component extracts.
    void Wait(DWORD milliseconds) override
    {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        for (;;) {
            Application().ProcessMessages();
            const ULONGLONG now = GetTickCount64();
            if (now >= end)
                return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        }
    }
    // The window at rest again, the folder edit in the bar's place.
    void Idle()
    {
        window_.lbl_ThongBao->SetCaption(Utf8ToWide(texts::FolderCaption));
        window_.ProgressBar1->SetPosition(0);
        window_.ProgressBar1->Hide();
        window_.Edit_AppPath->Show();
        barShown_ = false;
    }

private:
    TuUpd& window_;
    bool barShown_ = false;
};

TuUpd::TuUpd() : TForm("TUUPD")
{
    THandlerTable& h = Handlers();
    h.Add<TNotifyEvent>("FormCreate", [this](TObject* s) { FormCreate(s); });
    h.Add<TCloseEvent>("FormClose", [this](TObject* s, TCloseAction& a) { FormClose(s, a); });
    h.Add<TNotifyEvent>("Edit_AppPathExit", [this](TObject* s) { Edit_AppPathExit(s); });
    h.Add<TNotifyEvent>("bt_NangCapClick", [this](TObject* s) { bt_NangCapClick(s); });
    h.Add<TNotifyEvent>("Btn_DongClick", [this](TObject* s) { Btn_DongClick(s); });
}

void TuUpd::Loaded()
{
    Panel2 = Component<TPanel>("Panel2");
    Label1 = Component<TLabel>("Label1");
    Image2 = Component<TImage>("Image2");
    Radio1 = Component<TRadioButton>("Radio1");
    Radio2 = Component<TRadioButton>("Radio2");
    lbl_ThongBao = Component<TLabel>("lbl_ThongBao");
    Edit_AppPath = Component<TEdit>("Edit_AppPath");
    ProgressBar1 = Component<TProgressBar>("ProgressBar1");
    Label5 = Component<TLabel>("Label5");
    Bevel1 = Component<TBevel>("Bevel1");
    Bevel2 = Component<TBevel>("Bevel2");
    bt_NangCap = Component<TButton>("bt_NangCap");
    bt_Dong = Component<TButton>("bt_Dong");
    LoadZipPilot();
}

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

void TuUpd::FormCreate(TObject*)
{
    SetCaption(Caption() + std::to_wstring(Tag()));
    lbl_ThongBao->SetCaption(Utf8ToWide(texts::FolderCaption));
    Label5->SetCaption(Utf8ToWide(texts::MakerLine));
    bt_Dong->SetCaption(Utf8ToWide(texts::CloseButton));
    bt_NangCap->SetCaption(Utf8ToWide(texts::ExecuteButton));

    const FoundInstallation found = FindInstallation();
    // Reported, and the start-up goes on: the key exists, so this is an
    // upgrade and uninstalling must stay possible; the folder falls back to
    // the default rather than leaving the window half set up.
    if (found.problem)
        Application().ShowException(*found.problem);
    Edit_AppPath->SetText(found.Folder());
    Radio1->SetCaption(Utf8ToWide(found.registered ? texts::Upgrade : texts::Install));
    Radio2->SetEnabled(found.registered);
    Radio2->SetCaption(Utf8ToWide(texts::Uninstall));
}

void TuUpd::Edit_AppPathExit(TObject*)
{
    const std::wstring text = Edit_AppPath->Text();
    const std::wstring folder = WithoutTrailingBackslashes(text);
    if (folder.size() != text.size())
        Edit_AppPath->SetText(folder);
}

void TuUpd::bt_NangCapClick(TObject*)
{
    // The archive component lets the window handle its messages while it
    // works, so the button can be pressed again during an install. The
    // component's busy guard would refuse the archive work of that second
    // press, but not the rest of it (the window's states, the files, the
    // uninstall): the press is ignored as a whole.
    if (installing_)
        return;
    if (Radio1->Checked())
        RunInstall();
    else
        RunUninstall();
}

void TuUpd::Btn_DongClick(TObject*) { Close(); }

void TuUpd::FormClose(TObject*, TCloseAction& Action)
{
    // Not in the middle of an install: the procedure still needs its window.
    Action = installing_ ? TCloseAction::caNone : TCloseAction::caFree;
}

std::string TuUpd::AppFolder() const { return WideToAnsiSpelled(Edit_AppPath->Text()).value_or(std::string()); }

void TuUpd::RegisterInstallation() { ::RegisterInstallation(AppFolder(), Handle()); }

void TuUpd::RunInstall()
{
    // Cleared on every way out, before the window closes at the end.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    };
    TWindowReport report(*this, true);
    TInstallProcedure::Outcome outcome;
    {
        Running running(installing_);
        // The installed application is started on the desktop of the user
        // who pressed the button.
        TInstallProcedure install({Edit_AppPath->Text(), *ZipPilot1, Handle(), desktopShell_, ::FindProcessByName},
                                  report);
        outcome = install.Run();
        // The user can correct the folder, or close what holds a file, and
        // try again.
        if (outcome == TInstallProcedure::Outcome::Failed)
            report.Idle();
    }
    if (outcome == TInstallProcedure::Outcome::Installed)
        Close();
}

void TuUpd::RunUninstall()
{
    // The folder uninstalled is the one shown. Its boxes have no owner, so
    // that the window is not disabled while they are open.
    const std::wstring folder = FolderToUninstall(Edit_AppPath->Text());
    if (folder != Edit_AppPath->Text())
        Edit_AppPath->SetText(folder);
    TWindowReport report(*this, false);
    if (UninstallApplication(folder, report))
        Close();
}

void TuUpd::ApplyCommandLine(const SetupCommandLine& command)
{
    if (command.folder) {
        Edit_AppPath->SetText(*command.folder);
        Edit_AppPathExit(nullptr);
    }
    if (command.uninstall) {
        // Asked for by name: also where the application key is missing
        // (the entry in the list of installed applications may outlive it).
        Radio2->SetEnabled(true);
        Radio2->SetChecked(true);
    }
    ZipPilot1->SetUnattended(command.silent);
    Log(DescribeRun(command.uninstall, command.silent, Radio2->Enabled(), Edit_AppPath->Text()));
}

void TuUpd::ZipPilot1Message(TCustomZipPilot*, std::int32_t, const std::string& Message)
{
    TWindowReport report(*this, true);
    ReportComponentMessage(Message, report);
}

void TuUpd::ZipPilot1PasswordError(TCustomZipPilot*, bool, std::string& NewPassword, const std::string&,
                                   std::uint32_t&, ZipDialogButton&)
{
    NewPassword = ArchivePassword();
}
