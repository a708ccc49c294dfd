// The uninstall procedure driven through the real window: Radio2 checked,
// bt_NangCap pressed, the message box answered. And the setup program
// itself uninstalling and ending.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "tests/setup/registration/InstallationRecord.h"
#include "setup/Texts.h"

namespace record {
namespace {

// ------------------------------------------------------- message boxes

// Answers the message boxes this thread shows and records them. A
// computer-based-training hook sees a box become active once its controls
// exist; the answer is posted, so the box's own modal loop handles it.
class MessageBoxes {
public:
    struct Seen {
        std::wstring caption, text;
        std::string icon; // "stop", "information" or "other"
        bool owned;
        bool mainWindowEnabled;
    };

    explicit MessageBoxes(HWND mainWindow) : main_(mainWindow)
    {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, &MessageBoxes::Hook, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxes()
    {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<Seen> seen;

private:
    static std::string IconOf(HWND box)
    {
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                continue;
            const HICON icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
            // IDI_HAND and IDI_ASTERISK, as wide resource ids.
            if (icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32513)))
                return "stop";
            if (icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32516)))
                return "information";
        }
        return "other";
    }

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        MessageBoxes* self = current_;
        if (code == HCBT_ACTIVATE && self) {
            HWND box = reinterpret_cast<HWND>(wParam);
            wchar_t className[32] = {};
            GetClassNameW(box, className, 32);
            if (std::wstring(className) == L"#32770" && box != self->last_) {
                self->last_ = box;
                wchar_t caption[256] = {}, text[512] = {};
                GetWindowTextW(box, caption, 256);
                GetDlgItemTextW(box, 0xFFFF, text, 512);
                self->seen.push_back({caption, text, IconOf(box), GetWindow(box, GW_OWNER) != nullptr,
                                      IsWindowEnabled(self->main_) != FALSE});
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline MessageBoxes* current_ = nullptr;
    HWND main_;
    HWND last_ = nullptr;
    HHOOK hook_ = nullptr;
};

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
    WriteBytes(folder + "\\plovres.exe", "MZ plovres");
    CreateDirectoryA((folder + "\\Firebird-2.1.1.1").c_str(), nullptr);
    // What registration left: the key and the shortcuts.
    if (u.appPathNotText) {
        const DWORD number = 5;
        SetValue(kAppRegistryKey, kAppPathValue, REG_DWORD, &number, sizeof number);
    } else {
        RegistryGuard::SetAppPath(folder);
    }
    SetValue(kAppRegistryKey, "Other", REG_SZ, "x", 2);
    if (u.shortcuts) {
        CreateDirectoryA(MakerFolder().c_str(), nullptr);
        std::string ignored;
        for (auto [place, name] : {std::pair{Desktop(), "Corvenna Ostrakine"}, {MakerFolder(), "Corvenna Ostrakine"}})
            CreateShortcutInDirectory(nullptr, velkor, "", velkor, 0, name, place, true, nullptr, ignored);
        ASSERT_TRUE(FileExists(DesktopLink()) && FileExists(StartMenuLink()));
    }
    RegistryGuard::SetMediaSense(0);

    TuUpd& w = Open();
    ASSERT_TRUE(w.Radio2->Enabled()) << "upgrade mode";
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
        lock.reset(CreateFileA(velkor.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock.valid());
    }
    shown_.clear(); // the start-up's own report of a non-text AppPath
    const HWND hwnd = w.Handle();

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
        EXPECT_EQ(box.icon, "stop");
    } else {
        EXPECT_EQ(box.caption, L"Corvenna Ostrakine");
        EXPECT_EQ(box.text, kDoneText);
        EXPECT_EQ(box.icon, "information");
        EXPECT_EQ(w.Edit_AppPath->Text(), AnsiToWide(folder)) << "the folder came from AppPath, or was shown";
    }
    EXPECT_FALSE(box.owned) << "no owner window";
    EXPECT_TRUE(box.mainWindowEnabled) << "so the main window is not disabled by the box";

    if (u.locked) {
        // Once the application is closed, pressing again completes.
        lock.reset();
        RegistryGuard::SetMediaSense(0);
        Press(w);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(FileExists(velkor));
        EXPECT_FALSE(KeyExists(kAppRegistryKey));
        EXPECT_FALSE(FileExists(DesktopLink()));
        EXPECT_EQ(MediaSenseValue(), DWORD(1));
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[1].text, kDoneText);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Uninstalls, ::testing::ValuesIn(kUninstalls));

// ------------------------------------------------------- the program itself

template <class Fn>
auto WaitFor(Fn fn, int seconds = 30) -> decltype(fn())
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (auto r = fn())
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

HWND ChildWithText(HWND parent, const std::wstring& text)
{
    struct Search {
        std::wstring text;
        HWND found = nullptr;
    } s{text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t buf[256] = {};
            DWORD_PTR got = 0;
            SendMessageTimeoutW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &got);
            if (s->text == buf) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

TEST_F(WindowTest, SetupProgramUninstallsAndEnds)
{
    const std::string folder = Folder("Acc");
    WriteBytes(folder + "\\velkor.exe", "MZ velkor");
    RegistryGuard::SetAppPath(folder);

    std::wstring cmd = L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    struct EndIfRunning {
        HANDLE process;
        ~EndIfRunning()
        {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 99);
        }
    } end{pi.hProcess};

    HWND main = WaitFor([] {
        HWND w = FindWindowW(L"TuUpd", L"Setup Corvenna Ostrakine 10");
        return w && IsWindowVisible(w) ? w : nullptr;
    });
    ASSERT_NE(main, nullptr);
    HWND radio2 = ChildWithText(main, Utf8ToWide(texts::Uninstall));
    HWND execute = ChildWithText(main, Utf8ToWide(texts::ExecuteButton));
    ASSERT_TRUE(radio2 && execute);
    SendMessageW(radio2, BM_CLICK, 0, 0);
    PostMessageW(execute, BM_CLICK, 0, 0);

    HWND box = WaitFor([] { return FindWindowW(L"#32770", L"Corvenna Ostrakine"); });
    ASSERT_NE(box, nullptr) << "no completion message";
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    EXPECT_EQ(text, kDoneText);
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileExists(folder + "\\velkor.exe"));
    EXPECT_FALSE(KeyExists(kAppRegistryKey));
    EXPECT_EQ(MediaSenseValue(), DWORD(1));
}

} // namespace
} // namespace record
