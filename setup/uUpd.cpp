#include "setup/uUpd.h"

#include "ui/Application.h"
#include "base/Registry.h"
#include "base/Text.h"
#include "setup/Log.h"
#include "setup/Texts.h"

TuUpd* uUpd = nullptr;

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

void TuUpd::FormCreate(TObject*)
{
    SetCaption(Caption() + std::to_wstring(Tag()));
    lbl_ThongBao->SetCaption(Utf8ToWide(texts::FolderCaption));
    Label5->SetCaption(Utf8ToWide(texts::MakerLine));
    bt_Dong->SetCaption(Utf8ToWide(texts::CloseButton));
    bt_NangCap->SetCaption(Utf8ToWide(texts::ExecuteButton));

    Registry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(kAppRegistryKey)) {
        std::string folder;
        try {
            folder = registry.ReadString(kAppPathValue);
        } catch (const Exception& e) {
            // A value of another type is reported, and the start-up goes on:
            // the key exists, so this is an upgrade and uninstalling must
            // stay possible; the folder falls back to the default below
            // rather than leaving the window half set up.
            Application().ShowException(e);
        }
        Edit_AppPath->SetText(AnsiToWide(folder));
        Radio1->SetCaption(Utf8ToWide(texts::Upgrade));
        Radio2->SetEnabled(true);
        registry.CloseKey();
    } else {
        Radio1->SetCaption(Utf8ToWide(texts::Install));
        Radio2->SetEnabled(false);
    }
    if (Edit_AppPath->Text().empty())
        Edit_AppPath->SetText(kDefaultAppFolder);
    Radio2->SetCaption(Utf8ToWide(texts::Uninstall));
}

void TuUpd::Edit_AppPathExit(TObject*)
{
    // The last character, not the last byte of the ANSI path: in a
    // double-byte code page the second byte of a letter may be 0x5C, the
    // backslash ("表" at code page 932), and that letter must stay.
    std::wstring text = Edit_AppPath->Text();
    const size_t length = text.size();
    while (!text.empty() && text.back() == L'\\')
        text.pop_back();
    if (text.size() != length)
        Edit_AppPath->SetText(text);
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

bool TuUpd::AppFolderIsUsable()
{
    // A folder the ANSI code page cannot spell would be written as another
    // folder ("C:\K? toán", or "A" for a fullwidth "Ａ"), while the firewall
    // gets the one typed: refused before anything is written or registered.
    const std::wstring typed = Edit_AppPath->Text();
    if (WideToAnsiSpelled(typed))
        return true;
    std::wstring text = Utf8ToWide(texts::UnsupportedFolder);
    text.replace(text.find(L"%s"), 2, typed);
    SetupMessageBox(Handle(), text, kBoxCaption, MB_OK | MB_ICONSTOP);
    return false;
}

void TuUpd::RunUninstall() { UninstallApplication(); }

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
    Log(std::string(command.uninstall ? "Uninstall" : Radio2->Enabled() ? "Upgrade" : "Install") +
        (command.silent ? ", silent" : ", with the window") + "; folder " + WideToUtf8(Edit_AppPath->Text()));
}
