// The uninstall procedure driven through the real window: Radio2 checked,
// bt_NangCap pressed, the message box answered. And the setup program
// itself uninstalling and ending.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/setup/registration/InstallationRecord.h"
#include "tests/support/Windows.h"
#include "setup/Texts.h"

namespace record {
namespace {

using testwin::ChildWithText;
using testwin::WaitFor;

// ------------------------------------------------------- message boxes

// Answers the standard message boxes this thread shows and records them.
class MessageBoxes {
public:
    // One record per answered box; owned and mainWindowEnabled are read while the box is still up,
    // because both describe the box's state and not what follows its dismissal.
    struct Seen {
        std::wstring caption, text;
        testwin::BoxIcon icon;
        bool owned;
        bool mainWindowEnabled;
    };

    // main_ is declared before watcher_, so it is already set when the watcher is built around a
    // callback that reads it.
    explicit MessageBoxes(HWND mainWindow) : main_(mainWindow), watcher_([this](HWND box) { return OnBox(box); }) {}

    // Boxes in the order they were answered; the test counts them to check that each press shows
    // exactly one box.
    std::vector<Seen> seen;

private:
    // Any window that is not a dialog box gets false and is left alone; a box is recorded before
    // it is answered, since once closed its texts can no longer be read.
    bool OnBox(HWND box)
    {
        if (!testwin::IsDialogBox(box))
            return false;
        seen.push_back({testwin::TextOf(box), testwin::BoxText(box), testwin::IconOf(box),
                        GetWindow(box, GW_OWNER) != nullptr, IsWindowEnabled(main_) != FALSE});
        // Posted rather than sent, so this call returns at once and IDOK is handled by the box's
        // own message loop.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return true;
    }

    HWND main_;
    testwin::BoxWatcher watcher_;
};

// The only two texts the box may carry: the refusal while the application is in use, and the
// completion report.
const std::wstring kBlockedText = Utf8ToWide(u8"Đóng tất cả các ứng dụng trước khi tháo dỡ");
const std::wstring kDoneText = Utf8ToWide(u8"Đã tháo dỡ !!!");

// ------------------------------------------------------------- the cases

struct Uninstall {
    const char* name;
    bool mainExecutable;   // velkor.exe is in the folder
    bool locked;           // held open without delete sharing
    bool shortcuts;        // both shortcuts exist
    bool typedElsewhere;   // another folder typed into the edit
    bool appPathNotText;   // "AppPath" of another registry type: start-up
                           // shows the default folder, and the user types
                           // the installation's folder over it
};

std::ostream& operator<<(std::ostream& os, const Uninstall& u) { return os << u.name; }

// One run of RemovesTheInstallationOrStops per row; the booleans follow the field order of
// Uninstall.
const Uninstall kUninstalls[] = {
    {"normal", true, false, true, false, false},
    {"main executable in use", true, true, true, false, false},
    {"main executable already gone", false, false, true, false, false},
    {"typed folder replaced by AppPath", true, false, true, true, false},
    {"shortcuts deleted by the user", true, false, false, false, false},
    {"AppPath not text", true, false, true, false, true},
};

class Uninstalls : public WindowTest, public ::testing::WithParamInterface<Uninstall> {
protected:
    // Checks Radio2 and presses bt_NangCap as a user would.
    void Press(TuUpd& w)
    {
        // Radio2 is clicked and its check asserted first because bt_NangCap acts on the chosen
        // option; ProcessMessages lets the click's handling, and the box it shows, finish before
        // Press returns.
        SendMessageW(w.Radio2->Handle(), BM_CLICK, 0, 0);
        ASSERT_TRUE(w.Radio2->Checked());
        SendMessageW(w.bt_NangCap->Handle(), BM_CLICK, 0, 0);
        Application().ProcessMessages();
    }
};

TEST_P(Uninstalls, RemovesTheInstallationOrStops)
{
    const Uninstall& u = GetParam();
    const std::string folder = Folder("Acc");
    const std::string velkor = folder + "\\velkor.exe";
    if (u.mainExecutable)
        WriteBytes(velkor, "MZ velkor");
    // plovres.exe and the Firebird folder are not part of what uninstalling removes; the checks
    // below expect both to survive every case.
    WriteBytes(folder + "\\plovres.exe", "MZ plovres");
    CreateDirectoryA((folder + "\\Firebird-2.1.1.1").c_str(), nullptr);
    // What registration left: the key and the shortcuts.
    if (u.appPathNotText) {
        // A REG_DWORD makes AppPath non-text, so start-up shows kDefaultAppFolder instead of a
        // folder.
        const DWORD number = 5;
        SetValue(kAppRegistryKey, kAppPathValue, REG_DWORD, &number, sizeof number);
    } else {
        RegistryGuard::SetAppPath(folder);
    }
    // A second value under the key: the key must still be gone afterwards, showing it is deleted
    // with all its values.
    SetValue(kAppRegistryKey, "Other", REG_SZ, "x", 2);
    if (u.shortcuts) {
        CreateDirectoryA(MakerFolder().c_str(), nullptr);
        std::string ignored;
        for (auto [place, name] : {std::pair{Desktop(), "Corvenna Ostrakine"}, {MakerFolder(), "Corvenna Ostrakine"}})
            CreateShortcutInDirectory(nullptr, velkor, "", velkor, 0, name, place, true, nullptr, ignored);
        ASSERT_TRUE(FileExists(DesktopLink()) && FileExists(StartMenuLink()));
    }
    // Reset to 0 so that finding 1 after the press proves this attempt wrote it.
    RegistryGuard::SetMediaSense(0);

    TuUpd& w = Open();
    ASSERT_TRUE(w.Radio2->Enabled()) << "upgrade mode";
    // A decoy holding its own velkor.exe; when typed into the edit it must survive, since AppPath
    // names the folder to uninstall.
    const std::string decoy = Folder("Typed");
    WriteBytes(decoy + "\\velkor.exe", "MZ other");
    if (u.typedElsewhere)
        w.Edit_AppPath->SetText(AnsiToWide(decoy));
    if (u.appPathNotText) {
        EXPECT_EQ(w.Edit_AppPath->Text(), kDefaultAppFolder);
        w.Edit_AppPath->SetText(AnsiToWide(folder));
    }
    UniqueFile lock;
    if (u.locked) {
        // FILE_SHARE_READ alone lets others read velkor.exe but not delete it, so the uninstall is
        // refused while this handle is open.
        lock.reset(CreateFileA(velkor.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock.valid());
    }
    shown_.clear(); // the start-up's own report of a non-text AppPath
    const HWND hwnd = w.Handle();

    // Built just before the press so that only the uninstall's boxes are recorded.
    MessageBoxes boxes(hwnd);
    Press(w);

    EXPECT_EQ(MediaSenseValue(), DWORD(1)) << "written on every attempt";
    EXPECT_TRUE(FileExists(decoy + "\\velkor.exe")) << "a typed folder is not the one uninstalled when AppPath names one";
    EXPECT_TRUE(FileExists(folder + "\\plovres.exe"));
    EXPECT_TRUE(FolderExists(folder + "\\Firebird-2.1.1.1"));
    EXPECT_TRUE(KeyExists("SoftWare\\Corvenna Corp\\ERP")) << "the parent keys stay";

    if (u.locked) {
        EXPECT_TRUE(IsWindow(hwnd) && IsWindowVisible(hwnd)) << "the window stays open";
        EXPECT_TRUE(FileExists(velkor));
        EXPECT_TRUE(KeyExists(kAppRegistryKey));
        EXPECT_EQ(FileExists(DesktopLink()), u.shortcuts);
        EXPECT_EQ(FileExists(StartMenuLink()), u.shortcuts);
    } else {
        EXPECT_FALSE(IsWindow(hwnd)) << "the window is closed";
        EXPECT_FALSE(FileExists(velkor));
        EXPECT_FALSE(KeyExists(kAppRegistryKey)) << "the key goes with its values";
        EXPECT_FALSE(FileExists(DesktopLink()));
        EXPECT_FALSE(FileExists(StartMenuLink()));
        // Without shortcuts the maker's folder was never created, so only then may it be missing.
        EXPECT_TRUE(FolderExists(MakerFolder()) || !u.shortcuts) << "the maker's folder stays";
    }

    // A value that names no folder was reported at start-up; uninstalling
    // does not fail on it again.
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    ASSERT_EQ(boxes.seen.size(), 1u);
    const MessageBoxes::Seen& box = boxes.seen[0];
    if (u.locked) {
        EXPECT_EQ(box.caption, L"Corvenna Accounting");
        EXPECT_EQ(box.text, kBlockedText);
        EXPECT_EQ(box.icon, testwin::BoxIcon::Error);
    } else {
        EXPECT_EQ(box.caption, L"Corvenna Ostrakine");
        EXPECT_EQ(box.text, kDoneText);
        EXPECT_EQ(box.icon, testwin::BoxIcon::Information);
        // Even in the typed-decoy case the edit ends up showing the installation's folder.
        EXPECT_EQ(w.Edit_AppPath->Text(), AnsiToWide(folder)) << "the folder came from AppPath, or was shown";
    }
    EXPECT_FALSE(box.owned) << "no owner window";
    EXPECT_TRUE(box.mainWindowEnabled) << "so the main window is not disabled by the box";

    if (u.locked) {
        // Once the application is closed, pressing again completes.
        lock.reset();
        // Reset again so the second attempt's write of MediaSense can be seen.
        RegistryGuard::SetMediaSense(0);
        Press(w);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(FileExists(velkor));
        EXPECT_FALSE(KeyExists(kAppRegistryKey));
        EXPECT_FALSE(FileExists(DesktopLink()));
        EXPECT_EQ(MediaSenseValue(), DWORD(1));
        // The same watcher is still alive, so the completion box is the second entry.
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[1].text, kDoneText);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Uninstalls, ::testing::ValuesIn(kUninstalls));

// ------------------------------------------------------- the program itself

TEST_F(WindowTest, SetupProgramUninstallsAndEnds)
{
    const std::string folder = Folder("Acc");
    WriteBytes(folder + "\\velkor.exe", "MZ velkor");
    RegistryGuard::SetAppPath(folder);

    testwin::StartedProgram setup(L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\"");
    ASSERT_TRUE(setup.started);
    const PROCESS_INFORMATION& pi = setup.pi;

    // The title is matched as well as the class, so only the setup's main window is taken.
    HWND main = WaitFor([] { return testwin::ShownWindow(L"TuUpd", L"Setup Corvenna Ostrakine 10"); });
    ASSERT_NE(main, nullptr);
    // The window belongs to another process, so its controls are found by their visible texts.
    HWND radio2 = ChildWithText(main, Utf8ToWide(texts::Uninstall));
    HWND execute = ChildWithText(main, Utf8ToWide(texts::ExecuteButton));
    ASSERT_TRUE(radio2 && execute);
    SendMessageW(radio2, BM_CLICK, 0, 0);
    // Posted, not sent: a sent click would block this thread until the handler returned, and the
    // handler waits on the box this thread answers below.
    PostMessageW(execute, BM_CLICK, 0, 0);

    // "#32770" is the window class of standard dialog boxes, which message boxes use.
    HWND box = WaitFor([] { return FindWindowW(L"#32770", L"Corvenna Ostrakine"); });
    ASSERT_NE(box, nullptr) << "no completion message";
    EXPECT_EQ(testwin::BoxText(box), kDoneText);
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass as exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileExists(folder + "\\velkor.exe"));
    EXPECT_FALSE(KeyExists(kAppRegistryKey));
    EXPECT_EQ(MediaSenseValue(), DWORD(1));
}

} // namespace
} // namespace record
