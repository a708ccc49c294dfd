// The setup's main window, built from the real form description and driven
// with real messages: the start-up modes decided by the application registry
// key, the folder normalisation on focus loss, the execute button's
// dispatch, keyboard navigation, the exception display, the positions of
// every control, and the program itself ending with exit code 0.
//
// Tests write HKLM\SoftWare\Corvenna Corp\ERP\Ostrakine; the fixture puts
// back whatever was there before (keys, values and their types).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ui/Application.h"
#include "tests/support/Registry.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Windows.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "setup/uUpd.h"

namespace {

using testwin::ChildWithText;
using testwin::WaitFor;

// Converts the UTF-8 texts of the setup's text table to the wide strings that the controls return,
// so the two can be compared directly.
std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

// ------------------------------------------------------ registry guard

// The application key and its two parents as they were.
class AppKeyGuard {
public:
    // Runs even when an ASSERT ends a test early, so every test leaves the key as it found it.
    ~AppKeyGuard() { key_.Restore(); }

private:
    testreg::KeySnapshot key_{kAppRegistryKey, 2};
};

// Absent means no key; WithoutValue means the key without the AppPath value; Text means a REG_SZ
// value; Number means a REG_DWORD value, which is the wrong type and drives the registry-error
// mode.
enum class KeyState { Absent, WithoutValue, Text, Number };

void PrepareKey(KeyState state, const char* text = "")
{
    // The results of the two deletes are not checked, so a key that is already absent is fine;
    // together they clear whatever a previous test left.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAppRegistryKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppRegistryKey);
    if (state == KeyState::Absent)
        return;
    HKEY key;
    // ASSERT_EQ here returns only from PrepareKey, not from the calling test.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (state == KeyState::Text)
        RegSetValueExA(key, kAppPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
    if (state == KeyState::Number) {
        const DWORD n = 5;
        RegSetValueExA(key, kAppPathValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    }
    RegCloseKey(key);
}

// ----------------------------------------------------------- screenshots

// The window as it is on the screen, once it has painted.
void SaveScreenshot(HWND hwnd, const char* fileName)
{
    // RDW_UPDATENOW paints synchronously. The message pump that follows lets anything posted
    // during painting finish before the capture.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Application().ProcessMessages();
    shot::SaveScreenshot(hwnd, ZP_SCREENSHOT_DIR, fileName);
}

// --------------------------------------------------------------- fixture

// The window with the two procedures replaced by recorders.
class RecordingWindow : public TuUpd {
public:
    // A record of one procedure run, kept so that tests can see whether the folder had been
    // normalised when the procedure began.
    struct Run {
        std::string procedure;
        std::wstring folder; // Edit_AppPath when it started
    };
    std::vector<Run> runs;
    // When set, this is called inside RunInstall, so a test can throw from within the procedure
    // and watch how the window handles it.
    std::function<void()> duringInstall;

protected:
    void RunInstall() override
    {
        runs.push_back({"install", Edit_AppPath->Text()});
        if (duringInstall)
            duringInstall();
    }
    void RunUninstall() override { runs.push_back({"uninstall", Edit_AppPath->Text()}); }
};

class SetupWindow : public ::testing::Test {
protected:
    // Initialises the application once for the suite; StartUp inherits this.
    static void SetUpTestSuite() { Application().Initialize(); }

    void SetUp() override
    {
        // Records each displayed exception message instead of showing it, and keeps the previous
        // display so TearDown can put it back.
        previous_ = Application().SetExceptionDisplay([this](const Exception& e) { shown_.push_back(e.Message()); });
    }
    void TearDown() override
    {
        // The window is destroyed while the recorder is still installed, before the display is
        // restored.
        window_.reset();
        Application().SetExceptionDisplay(previous_);
        // Undoes the DPI set by the layout tests, so later tests are not affected by it.
        Application().SetPixelsPerInch(0);
    }

    // The key must be prepared before Create, because start-up reads it to choose the mode. The
    // message pump lets showing and the initial focus settle before the caller checks anything.
    RecordingWindow& Open(KeyState state, const char* text = "")
    {
        PrepareKey(state, text);
        window_ = std::make_unique<RecordingWindow>();
        window_->Create();
        window_->Show();
        Application().ProcessMessages();
        return *window_;
    }

    // The keys are posted to the focused control, not sent, so that they pass through the
    // application's message loop as real keystrokes do; that is where Tab, the arrow keys and
    // Enter get their meaning.
    void Key(WORD vk)
    {
        HWND focus = GetFocus();
        PostMessageW(focus, WM_KEYDOWN, vk, 0);
        PostMessageW(focus, WM_KEYUP, vk, 0);
        Application().ProcessMessages();
    }

    // Returns "(none)" when nothing has the focus or the focused window is not one of the
    // toolkit's controls.
    std::string FocusedName() const
    {
        TControl* c = TControl::FromHandle(GetFocus());
        return c ? c->Name() : "(none)";
    }

    // Declared first, so it is destroyed last: the registry is restored only after the window is
    // gone.
    AppKeyGuard guard_;
    std::unique_ptr<RecordingWindow> window_;
    std::vector<std::string> shown_;
    TApplication::ExceptionDisplay previous_;
};

// ------------------------------------------------------------ start-up

struct Mode {
    // For each start-up case: the key state and the text written, the expected Radio1 caption and
    // Radio2 state, the expected folder in the edit, and the screenshot file (nullptr means no
    // screenshot).
    const char* name;
    KeyState key;
    const char* appPath;
    const char* radio1;
    bool radio2Enabled;
    const wchar_t* folder;
    const char* error; // shown by the exception display, or empty
    const char* screenshot;
};

// Gives gtest a readable name for each parameter in failure output.
std::ostream& operator<<(std::ostream& os, const Mode& m) { return os << m.name; }

class StartUp : public SetupWindow, public ::testing::WithParamInterface<Mode> {};

TEST_P(StartUp, ModeFollowsTheApplicationKey)
{
    const Mode& m = GetParam();
    RecordingWindow& w = Open(m.key, m.appPath);

    EXPECT_EQ(w.Caption(), L"Setup Corvenna Ostrakine 10");
    EXPECT_EQ(w.Radio1->Caption(), W(m.radio1));
    EXPECT_TRUE(w.Radio1->Checked());
    EXPECT_TRUE(w.Radio1->Enabled());
    EXPECT_EQ(w.Radio2->Caption(), W(texts::Uninstall));
    EXPECT_FALSE(w.Radio2->Checked());
    EXPECT_EQ(w.Radio2->Enabled(), m.radio2Enabled);
    EXPECT_EQ(w.Edit_AppPath->Text(), m.folder);
    EXPECT_TRUE(w.Edit_AppPath->Visible());
    EXPECT_EQ(w.lbl_ThongBao->Caption(), W(texts::FolderCaption));
    EXPECT_EQ(w.Label5->Caption(), W(texts::MakerLine));
    EXPECT_EQ(w.bt_NangCap->Caption(), W(texts::ExecuteButton));
    EXPECT_EQ(w.bt_Dong->Caption(), W(texts::CloseButton));
    EXPECT_FALSE(w.ProgressBar1->Visible());
    EXPECT_EQ(w.ProgressBar1->Position(), 0);
    if (*m.error)
        EXPECT_EQ(shown_, std::vector<std::string>{m.error});
    else
        EXPECT_TRUE(shown_.empty()) << shown_.front();
    EXPECT_TRUE(w.Edit_AppPath->Focused()) << "the first control of the tab order has the focus";
    if (m.screenshot)
        SaveScreenshot(w.Handle(), m.screenshot);
}

// Only the absent key gives install mode with Radio2 disabled. A missing, empty or non-text
// AppPath all fall back to the default folder in upgrade mode.
const Mode kModes[] = {
    {"key absent: install", KeyState::Absent, "", texts::Install, false, L"C:\\Corvenna", "", "install-mode.png"},
    {"AppPath set: upgrade", KeyState::Text, "D:\\Apps\\Acc", texts::Upgrade, true, L"D:\\Apps\\Acc", "",
     "upgrade-mode.png"},
    {"AppPath empty: upgrade, default folder", KeyState::Text, "", texts::Upgrade, true, L"C:\\Corvenna", "", nullptr},
    {"AppPath absent: upgrade, default folder", KeyState::WithoutValue, "", texts::Upgrade, true, L"C:\\Corvenna", "",
     nullptr},
    // The error is shown, and the start-up still completes as an upgrade.
    {"AppPath not text: error, then upgrade", KeyState::Number, "", texts::Upgrade, true, L"C:\\Corvenna",
     "Invalid data type for 'AppPath'", "registry-error-mode.png"},
};

// Runs ModeFollowsTheApplicationKey once per row of kModes.
INSTANTIATE_TEST_SUITE_P(Modes, StartUp, ::testing::ValuesIn(kModes));

// ---------------------------------------------------- folder normalisation

struct Folder {
    const wchar_t* typed;
    const wchar_t* normalised;
};

// Names each case in SCOPED_TRACE output by the text that was typed.
std::ostream& operator<<(std::ostream& os, const Folder& f) { return os << WideToUtf8(f.typed); }

// Every trailing backslash is removed and none is added back, so "C:\" becomes "C:" and a lone
// "\\" becomes empty.
const Folder kFolders[] = {
    {L"D:\\Acc\\\\\\", L"D:\\Acc"},
    {L"\\\\", L""},
    {L"C:\\", L"C:"},
    {L"C:\\Corvenna", L"C:\\Corvenna"},
    {L"D:\\A\\B\\", L"D:\\A\\B"},
    {L"C:\\K\u1EBF to\u00E1n\\", L"C:\\K\u1EBF to\u00E1n"}, // Vietnamese letters the ANSI page may not have
    // At code page 932 the second byte of "表" is 0x5C, the backslash: the
    // letter is not one.
    {L"C:\\\u8868", L"C:\\\u8868"},
    {L"C:\\\u8868\\\\", L"C:\\\u8868"},
    {L"", L""},
};

// One window for the whole table: each case types into the edit and moves
// the focus to bt_Dong.
TEST_F(SetupWindow, FolderLosesItsTrailingBackslashesWhenTheFocusLeaves)
{
    RecordingWindow& w = Open(KeyState::Absent);
    for (const Folder& f : kFolders) {
        SCOPED_TRACE(f);
        // The previous case left the focus on bt_Dong, so it is put back in the edit first;
        // otherwise the next move to bt_Dong would not be a loss of focus.
        w.Edit_AppPath->SetFocus();
        w.Edit_AppPath->SetText(f.typed);
        EXPECT_EQ(w.Edit_AppPath->Text(), f.typed) << "nothing happens while the edit has the focus";
        // SetFocus sends the focus-change messages synchronously, so the normalisation has already
        // happened when the next line checks the text, without pumping messages.
        w.bt_Dong->SetFocus();
        EXPECT_EQ(w.Edit_AppPath->Text(), f.normalised);
    }
}


TEST_F(SetupWindow, EnterUsesTheFolderAsTypedAndAClickNormalisesFirst)
{
    RecordingWindow& w = Open(KeyState::Absent);
    w.Edit_AppPath->SetFocus();
    w.Edit_AppPath->SetText(L"D:\\Acc\\");
    Key(VK_RETURN); // the default button, the focus stays in the edit
    ASSERT_EQ(w.runs.size(), 1u);
    EXPECT_EQ(w.runs[0].procedure, "install");
    // Enter does not move the focus, so the trailing backslash is still there when the procedure
    // starts.
    EXPECT_EQ(w.runs[0].folder, L"D:\\Acc\\");

    // A mouse click moves the focus to the button before it clicks.
    const LPARAM inside = MAKELPARAM(5, 5);
    // The coordinates are client coordinates inside the button. The focus moves on the
    // button-down, which normalises the edit before the button-up completes the click.
    PostMessageW(w.bt_NangCap->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
    PostMessageW(w.bt_NangCap->Handle(), WM_LBUTTONUP, 0, inside);
    Application().ProcessMessages();
    ASSERT_EQ(w.runs.size(), 2u);
    EXPECT_EQ(w.runs[1].folder, L"D:\\Acc");
}

// ----------------------------------------------------------- the buttons

TEST_F(SetupWindow, ExecuteButtonRunsTheCheckedChoice)
{
    // Opens in upgrade mode so that Radio2 is enabled and can be checked.
    RecordingWindow& w = Open(KeyState::Text, "D:\\Apps\\Acc");
    auto press = [&] {
        SendMessageW(w.bt_NangCap->Handle(), BM_CLICK, 0, 0);
        Application().ProcessMessages();
    };
    press();
    // Checking Radio2 unchecks Radio1 because the two radio buttons form one group.
    SendMessageW(w.Radio2->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(w.Radio2->Checked());
    EXPECT_FALSE(w.Radio1->Checked());
    press();
    SendMessageW(w.Radio1->Handle(), BM_CLICK, 0, 0);
    press();
    // Each press runs whichever choice is checked at that moment: install, then uninstall, then
    // install again.
    ASSERT_EQ(w.runs.size(), 3u);
    EXPECT_EQ(w.runs[0].procedure, "install");
    EXPECT_EQ(w.runs[1].procedure, "uninstall");
    EXPECT_EQ(w.runs[2].procedure, "install");
}

TEST_F(SetupWindow, ExceptionOfAProcedureIsShownAndTheWindowStays)
{
    RecordingWindow& w = Open(KeyState::Absent);
    // A toolkit exception thrown inside the procedure must reach the exception display, and the
    // window must stay open.
    w.duringInstall = [] { throw EFCreateError("Cannot create file C:\\Corvenna\\velkor.exe"); };
    SendMessageW(w.bt_NangCap->Handle(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    EXPECT_EQ(shown_, std::vector<std::string>{"Cannot create file C:\\Corvenna\\velkor.exe"});
    EXPECT_TRUE(IsWindowVisible(w.Handle()));
    w.duringInstall = [] { throw std::bad_alloc(); };
    SendMessageW(w.bt_NangCap->Handle(), BM_CLICK, 0, 0);
    Application().ProcessMessages();
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1], "") << "outside the toolkit's family: an empty message";
    EXPECT_TRUE(IsWindowVisible(w.Handle()));
}

TEST_F(SetupWindow, CloseButtonEndsTheMessageLoop)
{
    // CreateForm makes the first form created the main form, and Run returns the exit code once
    // that form has closed.
    PrepareKey(KeyState::Absent);
    RecordingWindow& w = Application().CreateForm<RecordingWindow>();
    ASSERT_EQ(Application().MainForm(), &w);
    const HWND hwnd = w.Handle();
    // The click is posted before Run, so the message loop that Run starts is the one that delivers
    // it.
    PostMessageW(w.bt_Dong->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(Application().Run(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(Application().MainForm(), nullptr);
}

TEST_F(SetupWindow, TabWalksTheTabOrder)
{
    RecordingWindow& w = Open(KeyState::Text, "D:\\Apps\\Acc");
    w.Edit_AppPath->SetFocus();
    std::vector<std::string> walk;
    // Five presses of Tab from the edit go round the whole cycle and back to bt_NangCap.
    for (int i = 0; i < 5; ++i) {
        Key(VK_TAB);
        walk.push_back(FocusedName());
    }
    // The radio group is entered at its checked button; the hidden progress
    // bar and the labels take no focus.
    EXPECT_EQ(walk, (std::vector<std::string>{"bt_NangCap", "bt_Dong", "Radio1", "Edit_AppPath", "bt_NangCap"}));

    // With Radio2 checked, Tab enters the group at Radio2 rather than at Radio1.
    SendMessageW(w.Radio2->Handle(), BM_CLICK, 0, 0);
    w.bt_Dong->SetFocus();
    Key(VK_TAB);
    EXPECT_EQ(FocusedName(), "Radio2");
    Key(VK_UP); // the arrow keys move within the group
    EXPECT_EQ(FocusedName(), "Radio1");
}

// ------------------------------------------------ the form description

struct Place {
    const char* name;
    const char* parent;
    // A null parent means the window itself. Coordinates are in the parent's client area at 96
    // DPI; Bevel2 starts 4 pixels left of that area.
    int left, top, width, height; // width and height -1: sized to the text
};

std::ostream& operator<<(std::ostream& os, const Place& p) { return os << p.name; }

const Place kPlaces[] = {
    {"Panel2", nullptr, 0, 0, 467, 65},
    {"Label1", "Panel2", 32, 14, 275, 35},
    {"Image2", "Panel2", 334, 0, 105, 65},
    {"Radio1", nullptr, 32, 88, 113, 17},
    {"Radio2", nullptr, 32, 112, 113, 17},
    {"lbl_ThongBao", nullptr, 32, 179, -1, -1},
    {"Edit_AppPath", nullptr, 152, 176, 289, 21},
    {"ProgressBar1", nullptr, 30, 200, 411, 15},
    {"Label5", nullptr, 32, 241, -1, -1},
    {"Bevel1", nullptr, 208, 248, 305, 2},
    {"Bevel2", nullptr, -4, 248, 34, 2},
    {"bt_NangCap", nullptr, 256, 271, 89, 25},
    {"bt_Dong", nullptr, 352, 271, 89, 25},
};

// Every control where the description puts it, on one window at 96 DPI.
TEST_F(SetupWindow, ControlsAtTheirPixelsAt96Dpi)
{
    Application().SetPixelsPerInch(96);
    RecordingWindow& w = Open(KeyState::Absent);
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p);
        TControl* c = w.Component<TControl>(p.name);
        HWND parent = p.parent ? w.Component<TControl>(p.parent)->Handle() : w.Handle();
        EXPECT_EQ(GetParent(c->Handle()), parent);
        RECT r;
        GetWindowRect(c->Handle(), &r);
        // Converts the screen rectangle, read as two POINTs, into the parent's client coordinates.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, p.left);
        EXPECT_EQ(r.top, p.top);
        if (p.width >= 0) {
            EXPECT_EQ(r.right - r.left, p.width);
            EXPECT_EQ(r.bottom - r.top, p.height);
        } else {
            // Sized to the text: as wide as the caption, and inside the window.
            EXPECT_GT(r.right - r.left, 50);
            EXPECT_LT(r.right, 467);
            EXPECT_GT(r.bottom - r.top, 8);
        }
    }
}

TEST_F(SetupWindow, WindowAndControlPropertiesFromTheDescription)
{
    Application().SetPixelsPerInch(96);
    RecordingWindow& w = Open(KeyState::Absent);
    RECT client;
    GetClientRect(w.Handle(), &client);
    // The client area, 467 by 316, matches the window width used in kPlaces.
    EXPECT_EQ(client.right, 467);
    EXPECT_EQ(client.bottom, 316);
    EXPECT_EQ(w.Tag(), 10);
    const LONG style = GetWindowLongW(w.Handle(), GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << "a caption bar with the title";
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << "no icons, fixed border";
    RECT frame;
    GetWindowRect(w.Handle(), &frame);
    // A centred window has left + right equal to the screen width, for example 1920; the tolerance
    // of 1 allows for an odd difference between the sizes.
    EXPECT_NEAR(frame.left + frame.right, GetSystemMetrics(SM_CXSCREEN), 1) << "centred";
    EXPECT_NEAR(frame.top + frame.bottom, GetSystemMetrics(SM_CYSCREEN), 1) << "centred";

    EXPECT_EQ(w.Color(), RGB(248, 248, 237));
    EXPECT_EQ(w.Panel2->Color(), GetSysColor(COLOR_WINDOW));
    EXPECT_FALSE(w.Label1->Enabled());
    EXPECT_EQ(w.Label1->Caption(), L"Ostrakine  Accounting");
    // A negative LOGFONT height is the character height without internal leading.
    EXPECT_EQ(w.Label1->Font().height, -29);
    {
        // The product title is not cut off, whatever font the system gives
        // for Tahoma (the engraved copy takes one pixel more).
        HDC dc = GetDC(w.Label1->Handle());
        HGDIOBJ old = SelectObject(dc, w.Label1->DisplayFont());
        SIZE extent{};
        // 21 is the length of "Ostrakine  Accounting", two spaces included.
        GetTextExtentPoint32W(dc, L"Ostrakine  Accounting", 21, &extent);
        SelectObject(dc, old);
        ReleaseDC(w.Label1->Handle(), dc);
        EXPECT_LE(extent.cx, 275 - 1);
        EXPECT_GT(extent.cx, 200) << "only as much smaller as needed";
    }
    EXPECT_EQ(w.Font().name, L"Tahoma");
    EXPECT_EQ(w.Font().height, -11);
    EXPECT_EQ(ResolveColor(w.Label5->Font().color), RGB(0, 0, 255));
    EXPECT_EQ(w.Image2->PictureWidth(), 113);
    EXPECT_EQ(w.Image2->PictureHeight(), 61);
    EXPECT_EQ(w.ProgressBar1->Min(), 0);
    EXPECT_EQ(w.ProgressBar1->Max(), 100);
    EXPECT_EQ(w.ProgressBar1->Step(), 1);
    // With wParam FALSE, PBM_GETRANGE returns the upper limit of the range.
    EXPECT_EQ(SendMessageW(w.ProgressBar1->Handle(), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_TRUE(w.bt_NangCap->IsDefault());
    EXPECT_FALSE(w.bt_Dong->IsDefault());
    EXPECT_EQ(w.Edit_AppPath->TabOrder(), 0);
    EXPECT_EQ(w.ProgressBar1->TabOrder(), 1);
    EXPECT_EQ(w.bt_NangCap->TabOrder(), 3);
    EXPECT_EQ(w.bt_Dong->TabOrder(), 4);
    EXPECT_EQ(w.Radio1->TabOrder(), 5);
    EXPECT_EQ(w.Radio2->TabOrder(), 6);

    // The component has no window; its stored description is checked instead, and its event
    // handlers are compared by name.
    const form::Object* zip = w.ComponentDescription("ZipPilot1");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->className, "TZipPilot");
    ASSERT_NE(zip->Find("OnMessage"), nullptr);
    EXPECT_EQ(zip->Find("OnMessage")->value.text, "ZipPilot1Message");
    EXPECT_EQ(zip->Find("OnPasswordError")->value.text, "ZipPilot1PasswordError");
}

TEST_F(SetupWindow, LogoIsDrawnWithItsTransparencyOverTheHeaderBand)
{
    Application().SetPixelsPerInch(96);
    RecordingWindow& w = Open(KeyState::Absent);
    // 113 x 61 shrunk into 105 x 65, centred: 105 x 57 from y 4.
    const RECT r = w.Image2->PictureRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 105);
    EXPECT_EQ(r.bottom, 61);
    // Painted synchronously before GetPixel reads the control's device context.
    RedrawWindow(w.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(w.Image2->Handle());
    // (1,1) lies above the picture, which starts at y 4; the other two points fall inside it.
    const COLORREF outside = GetPixel(dc, 1, 1), clear = GetPixel(dc, 4, 8), emblem = GetPixel(dc, 41, 11);
    ReleaseDC(w.Image2->Handle(), dc);
    const COLORREF band = w.Panel2->Color();
    EXPECT_EQ(outside, band);
    EXPECT_EQ(clear, band) << "transparent pixels of the logo show the band";
    EXPECT_LT(GetRValue(emblem), 60) << "the teal emblem";
    EXPECT_GT(GetGValue(emblem), 90);
    EXPECT_GT(GetBValue(emblem), 100);
}

TEST_F(SetupWindow, HighDpiScalesTheWholeWindow)
{
    Application().SetPixelsPerInch(144);
    RecordingWindow& w = Open(KeyState::Absent);
    RECT client;
    GetClientRect(w.Handle(), &client);
    // MulDiv scales by 144/96 = 1.5 and rounds; for example, 316 becomes 474.
    EXPECT_EQ(client.right, MulDiv(467, 144, 96));
    EXPECT_EQ(client.bottom, MulDiv(316, 144, 96));
    RECT r;
    GetWindowRect(w.bt_NangCap->Handle(), &r);
    MapWindowPoints(nullptr, w.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, MulDiv(256, 144, 96));
    EXPECT_EQ(r.top, MulDiv(271, 144, 96));
    EXPECT_EQ(r.right - r.left, MulDiv(89, 144, 96));
    LOGFONTW lf{};
    // Reads the font actually selected into Radio1, not the form's setting, to show that the
    // scaling reached the controls.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w.Radio1->Handle(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, MulDiv(-11, 144, 96));
    SaveScreenshot(w.Handle(), "install-mode-144dpi.png");
}

// ------------------------------------------------------- the program itself

// The program, started as a user starts it.
struct Program : testwin::StartedProgram {
    // The path is quoted so a space in it does not split the command line.
    Program() : StartedProgram(L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\"") {}
};

// The program's window once start-up is over: it is shown only then.
HWND ShownMainWindow() { return testwin::ShownWindow(L"TuUpd", L"Setup Corvenna Ostrakine 10"); }

// The absent key makes the program open in install mode, which the Install caption confirms below.
TEST_F(SetupWindow, ProgramEndsWithExitCodeZeroOnTheCloseButton)
{
    PrepareKey(KeyState::Absent);
    Program setup;
    ASSERT_TRUE(setup.started);
    HWND main = WaitFor(ShownMainWindow);
    ASSERT_NE(main, nullptr) << "the window did not appear";
    EXPECT_NE(ChildWithText(main, W(texts::Install)), nullptr);
    HWND close = ChildWithText(main, W(texts::CloseButton));
    ASSERT_NE(close, nullptr);
    PostMessageW(close, BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(setup.pi.hProcess, 30000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass as 0.
    DWORD code = 1;
    GetExitCodeProcess(setup.pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(SetupWindow, ProgramShowsTheRegistryErrorInItsErrorBoxThenOpens)
{
    PrepareKey(KeyState::Number);
    Program setup;
    ASSERT_TRUE(setup.started);
    // The standard display: an error box titled with the program's name.
    HWND box = WaitFor([] { return FindWindowW(L"#32770", L"Setup"); });
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_EQ(testwin::BoxText(box), L"Invalid data type for 'AppPath'");
    // Pressing OK lets start-up finish; only then is the main window shown and found.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    HWND main = WaitFor(ShownMainWindow);
    ASSERT_NE(main, nullptr);
    EXPECT_NE(ChildWithText(main, W(texts::Upgrade)), nullptr) << "upgrade mode after the error";
    // The folder falls back to the default after the error, as in the in-process registry-error
    // mode.
    EXPECT_NE(ChildWithText(main, L"C:\\Corvenna"), nullptr);
    HWND uninstall = ChildWithText(main, W(texts::Uninstall));
    ASSERT_NE(uninstall, nullptr);
    EXPECT_TRUE(IsWindowEnabled(uninstall));
    PostMessageW(ChildWithText(main, W(texts::CloseButton)), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(setup.pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(setup.pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
}

} // namespace
