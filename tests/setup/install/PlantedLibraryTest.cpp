// The setup program itself, started as a user would start it from a
// Downloads folder where somebody placed libraries of their own: one named
// as the worker library, and others named as system libraries, beside
// Setup.exe; the worker's name again in the current folder and on PATH.
// Every one of them marks its loading (tests/archive/loader/PlantedLibrary.cpp).
// Install, an upgrade killed halfway, upgrade, a failed install and
// uninstall run, the marker never appears, and nothing of the setup's is
// left in the temporary folder after each run (what the killed one left is
// gone after the next).
//
// What this cannot show: Wine loads its own built-in system libraries
// whatever folder holds a file of the same name, so the system-named ones
// beside Setup.exe would stay unloaded here even if the setup searched its
// own folder first. On Windows the guard of those is the static check that
// the setup imports only libraries Windows protects (tests/static), and the
// restricted library search it sets at start-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/setup/install/InstallSupport.h"
#include "base/Handles.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "tests/support/Windows.h"

namespace {

using namespace inst;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

const std::string kDownloads = "C:\\zp-downloads";
const std::string kCurrent = "C:\\zp-current";
const std::string kOnPath = "C:\\zp-path";
const std::string kMarker = "C:\\zp-planted.txt";

// Names a program's loader or its libraries might look for beside it.
const char* const kPlantedBesideSetup[] = {"ZPWork179.dll", "mpr.dll",   "msimg32.dll", "bcrypt.dll",
                                           "version.dll",   "uxtheme.dll", "dwmapi.dll", "cryptbase.dll"};

using testwin::ChildWithText;

// A dialog box of the setup's process; its caption and text.
struct ShownBox {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};

ShownBox BoxOf(DWORD pid)
{
    ShownBox box;
    box.window = testwin::VisibleBoxOfProcess(pid);
    if (box.window) {
        wchar_t text[512] = {};
        GetWindowTextW(box.window, text, 512);
        box.caption = text;
        GetDlgItemTextW(box.window, 0xFFFF, text, 512);
        box.text = text;
    }
    return box;
}

// The setup as a process, started from the downloads folder with the
// planted current folder and PATH; ended at the end of the scope.
class SetupProcess {
public:
    SetupProcess()
    {
        std::wstring command = L"\"" + AnsiToWide(kDownloads) + L"\\Setup.exe\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, AnsiToWide(kCurrent).c_str(),
                           &startup, &pi)) {
            process_.reset(pi.hProcess);
            CloseHandle(pi.hThread);
            pid_ = pi.dwProcessId;
        }
    }
    ~SetupProcess()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), 99);
    }

    bool Started() const { return process_.valid(); }
    HWND Window() const
    {
        HWND w = nullptr;
        WaitUntil([&] {
            w = FindWindowW(L"TuUpd", nullptr);
            return w && IsWindowVisible(w);
        }, 60);
        return w;
    }
    void Click(HWND window, const char* caption) const
    {
        HWND control = ChildWithText(window, W(caption));
        ASSERT_NE(control, nullptr) << caption;
        PostMessageW(control, BM_CLICK, 0, 0);
    }
    // Waits for a box, checks it and presses OK.
    void Answer(const std::wstring& caption, const std::wstring& text) const
    {
        ShownBox box;
        ASSERT_TRUE(WaitUntil([&] { return (box = BoxOf(pid_)).window != nullptr; }, 180)) << "no box";
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.text, text);
        PostMessageW(box.window, WM_COMMAND, IDOK, 0);
    }
    bool Ended() const { return WaitForSingleObject(process_.get(), 120000) == WAIT_OBJECT_0; }
    void Kill() const
    {
        TerminateProcess(process_.get(), 9);
        WaitForSingleObject(process_.get(), 30000);
    }
    DWORD Pid() const { return pid_; }

private:
    UniqueHandle process_;
    DWORD pid_ = 0;
};

class PlantedLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& folder : {kDownloads, kCurrent, kOnPath})
            CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(ZP_SETUP_EXE, (kDownloads + "\\Setup.exe").c_str(), FALSE));
        for (const char* name : kPlantedBesideSetup)
            ASSERT_TRUE(CopyFileA(ZP_PLANTED_LIBRARY, (kDownloads + "\\" + name).c_str(), FALSE)) << name;
        for (const std::string& folder : {kCurrent, kOnPath})
            ASSERT_TRUE(CopyFileA(ZP_PLANTED_LIBRARY, (folder + "\\ZPWork179.dll").c_str(), FALSE));
        DeleteFileA(kMarker.c_str());
        SetEnvironmentVariableA("ZP_PLANTED_MARKER", kMarker.c_str());
        char path[32768] = {};
        GetEnvironmentVariableA("PATH", path, sizeof path);
        path_ = path;
        SetEnvironmentVariableA("PATH", (kOnPath + ";" + path_).c_str());
        leftoversBefore_ = TemporaryArchives();
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("PATH", path_.c_str());
        SetEnvironmentVariableA("ZP_PLANTED_MARKER", nullptr);
        for (const std::string& folder : {kDownloads, kCurrent, kOnPath})
            RemoveTree(folder);
        DeleteFileA(kMarker.c_str());
    }

    // After each run of the setup: nothing planted was loaded, nothing of
    // the setup's is left in the temporary folder.
    void ExpectClean(const char* run)
    {
        EXPECT_EQ(ReadFile(kMarker), "") << run << ": a planted library was loaded";
        DeleteFileA(kMarker.c_str());
        EXPECT_EQ(TemporaryArchives(), leftoversBefore_) << run << ": left in the temporary folder";
    }

    MachineGuard machine_;
    std::string path_;
    std::vector<std::string> leftoversBefore_;
};

TEST_F(PlantedLibraries, InstallUpgradeFailureAndUninstallLoadNoneOfThem)
{
    const auto installOrUpgrade = [&](const char* choice, const char* run) {
        SetupProcess setup;
        ASSERT_TRUE(setup.Started());
        HWND window = setup.Window();
        ASSERT_NE(window, nullptr) << "the window did not appear";
        ASSERT_NE(ChildWithText(window, W(choice)), nullptr) << run;
        setup.Click(window, texts::ExecuteButton);
        setup.Answer(L"Corvenna", W(texts::InstallComplete));
        EXPECT_TRUE(setup.Ended()) << run;
        EXPECT_TRUE(EndStartedPrograms());
        EXPECT_TRUE(IsFile(std::string(kFolder) + "\\velkor.exe")) << run;
        ExpectClean(run);
    };
    installOrUpgrade(texts::Install, "install");

    // An upgrade killed while its completion box is shown: the worker's
    // private folder is still there. The next run removes it.
    {
        SetupProcess setup;
        ASSERT_TRUE(setup.Started());
        HWND window = setup.Window();
        ASSERT_NE(window, nullptr);
        setup.Click(window, texts::ExecuteButton);
        ShownBox box;
        ASSERT_TRUE(WaitUntil([&] { return (box = BoxOf(setup.Pid())).window != nullptr; }, 180));
        EXPECT_EQ(box.text, W(texts::InstallComplete));
        setup.Kill();
        EXPECT_TRUE(EndStartedPrograms());
        std::vector<std::string> left = TemporaryArchives();
        EXPECT_EQ(left.size(), leftoversBefore_.size() + 1) << "the killed run's private folder";
    }
    installOrUpgrade(texts::Upgrade, "upgrade after a killed run");

    // A failed install: the window stays, the user leaves.
    WriteFile(std::string(kFolder) + "\\blocked", "a file where a folder would have to be");
    {
        SetupProcess setup;
        ASSERT_TRUE(setup.Started());
        HWND window = setup.Window();
        ASSERT_NE(window, nullptr);
        HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
        ASSERT_NE(edit, nullptr);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\Corvenna\\blocked\\App"));
        setup.Click(window, texts::ExecuteButton);
        setup.Answer(L"Corvenna", L"Cannot create file C:\\Corvenna\\blocked\\App");
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(edit) != 0; }, 60)) << "the window is back at rest";
        setup.Click(window, texts::CloseButton);
        EXPECT_TRUE(setup.Ended());
        ExpectClean("failed install");
    }
    DeleteFileA((std::string(kFolder) + "\\blocked").c_str());

    {
        SetupProcess setup;
        ASSERT_TRUE(setup.Started());
        HWND window = setup.Window();
        ASSERT_NE(window, nullptr);
        setup.Click(window, texts::Uninstall);
        setup.Click(window, texts::ExecuteButton);
        setup.Answer(L"Corvenna Ostrakine", W(u8"Đã tháo dỡ !!!"));
        EXPECT_TRUE(setup.Ended());
        EXPECT_FALSE(IsFile(std::string(kFolder) + "\\velkor.exe"));
        ExpectClean("uninstall");
    }
}

} // namespace
