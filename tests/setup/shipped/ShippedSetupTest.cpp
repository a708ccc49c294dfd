// The setup as users get it: Setup.exe started as a program of its own,
// with no worker library beside it, driven through its window the way a
// user would (choose, press the execute button, answer the box), and the
// machine looked at afterwards with the install tests' checks. In the 32-bit
// configuration this is the very file users download, run by the 32-bit
// Wine of an emulated i386 chroot, where a program takes seconds to start:
// the waits are long, and each test starts the setup as few times as it can.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/setup/install/InstallSupport.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "tests/support/Services.h"
#include "tests/support/Windows.h"

namespace {

using namespace inst;

constexpr int kStartSeconds = 300; // until the window shows
constexpr int kWorkSeconds = 300;  // until the box at the end of a procedure
constexpr DWORD kEndMs = 120000;   // until the program has ended

const std::string kVelkor = std::string(kFolder) + "\\velkor.exe";
const std::string kPlovres = std::string(kFolder) + "\\plovres.exe";
const std::string kPlovrec = std::string(kFolder) + "\\plovrec.exe";

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

// One start of the setup program, ended at the end of the test if it still
// runs.
class SetupProgram {
public:
    SetupProgram() : program_(L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\"") {}

    ::testing::AssertionResult Shown()
    {
        if (!program_.started)
            return ::testing::AssertionFailure() << "cannot start " << ZP_SETUP_EXE;
        // Shown, and answering: an emulated program busy loading may not
        // yet give its controls' texts.
        if (!WaitUntil(
                [&] {
                    return (window_ = testwin::ShownWindow(L"TuUpd", L"Setup Corvenna Ostrakine 10")) &&
                           Control(W(texts::ExecuteButton)) != nullptr;
                },
                kStartSeconds))
            return ::testing::AssertionFailure() << "the window did not appear";
        return ::testing::AssertionSuccess();
    }

    // The control showing that text (a choice, a button, the folder).
    HWND Control(const std::wstring& text) const { return testwin::ChildWithText(window_, text); }
    bool Checked(const char* choice) const
    {
        HWND radio = Control(W(choice));
        return radio && SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    // Presses the button (the execute button with a choice made) and
    // returns the box that ends the procedure.
    HWND Press(const char* button, const wchar_t* boxCaption)
    {
        HWND b = Control(W(button));
        if (!b)
            return nullptr;
        PostMessageW(b, BM_CLICK, 0, 0);
        HWND box = nullptr;
        WaitUntil([&] { return (box = testwin::ShownWindow(L"#32770", boxCaption)) != nullptr; }, kWorkSeconds);
        return box;
    }
    void Choose(const char* choice) const { SendMessageW(Control(W(choice)), BM_CLICK, 0, 0); }

    // The program's exit code once it ended, or nothing.
    std::optional<DWORD> Ended() const
    {
        if (WaitForSingleObject(program_.pi.hProcess, kEndMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(program_.pi.hProcess, &code);
        return code;
    }

private:
    testwin::StartedProgram program_;
    HWND window_ = nullptr;
};

void Answer(HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); }

class ShippedSetup : public ::testing::Test {
protected:
    // Installs or upgrades with the first choice, as offered; the
    // completion box closes the setup.
    static void InstallAsAUser(const char* offered)
    {
        SetupProgram setup;
        ASSERT_TRUE(setup.Shown());
        EXPECT_TRUE(setup.Checked(offered)) << Utf8(W(offered)) << " is the first choice";
        EXPECT_NE(setup.Control(kFolderW), nullptr) << "the default folder is offered";
        HWND box = setup.Press(texts::ExecuteButton, L"Corvenna");
        ASSERT_NE(box, nullptr) << "no box at the end of the install";
        EXPECT_EQ(testwin::BoxText(box), W(texts::InstallComplete));
        Answer(box);
        EXPECT_EQ(setup.Ended(), std::optional<DWORD>(0));
    }

    MachineGuard machine_;
};

TEST_F(ShippedSetup, InstallsOnAFreshMachineAndUninstalls)
{
    ASSERT_FALSE(IsFolder(kFolder)) << "a new machine has no application folder";
    InstallAsAUser(texts::Install);
    ExpectInstalled();
    // The setup started the application; the user closes it.
    EXPECT_TRUE(WaitUntil([] { return !ProcessesNamed("velkor.exe").empty(); }, kStartSeconds));
    EXPECT_TRUE(EndStartedPrograms());

    SetupProgram setup;
    ASSERT_TRUE(setup.Shown());
    EXPECT_TRUE(setup.Checked(texts::Upgrade));
    setup.Choose(texts::Uninstall);
    HWND box = setup.Press(texts::ExecuteButton, L"Corvenna Ostrakine");
    ASSERT_NE(box, nullptr) << "no box at the end of the uninstall";
    EXPECT_EQ(testwin::BoxText(box), W(u8"Đã tháo dỡ !!!"));
    Answer(box);
    EXPECT_EQ(setup.Ended(), std::optional<DWORD>(0));
    ExpectUninstalled();
}

TEST_F(ShippedSetup, UpgradeLeavesARunningCompanionInPlace)
{
    const std::string oldCompanion = StandIn("plovres.exe") + "an older build";
    MakeOldInstallation({{kVelkor, "old velkor"}, {kPlovres, oldCompanion}, {kPlovrec, "old plovrec"}});
    HANDLE companion = StartProgram(kPlovres);
    ASSERT_NE(companion, nullptr);
    ASSERT_TRUE(WaitUntil([] { return FindWindowW(L"CorvennaOstrakineCompanion", L"plovres.exe") != nullptr; },
                          kStartSeconds));

    InstallAsAUser(texts::Upgrade);
    CloseHandle(companion);

    EXPECT_TRUE(HoldsBytes(kPlovres, oldCompanion)) << "the running companion keeps its file";
    EXPECT_TRUE(HoldsBytes(kPlovrec, StandIn("plovrec.exe")));
    EXPECT_TRUE(HoldsBytes(kVelkor, StandIn("velkor.exe")));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), StandIn("fb_gds32.dll")));
    EXPECT_TRUE(IsFile(std::string(kServerFolder) + "\\bin\\install_super.bat"));
    EXPECT_TRUE(IsFile(DesktopShortcut()));
}

// An upgrade over the database server as customers have it: running from
// its tree, its settings and users changed by the customer, and one file of
// the tree damaged since. That file is mended between a stop of the
// server's services and their start; the customer's files stay as they
// are, and nothing else of the tree is written.
TEST_F(ShippedSetup, UpgradeOverARunningServer)
{
    InstallAsAUser(texts::Install);
    EXPECT_TRUE(EndStartedPrograms());
    ASSERT_TRUE(WaitUntil(ServerRunning, kStartSeconds)) << "the server's script started its services";
    const std::map<std::string, std::string> kept = ChangeTheKeptFiles();
    const std::string gbak = std::string(kServerFolder) + "\\bin\\gbak.exe";
    const std::string packaged = ReadFile(gbak);
    WriteFile(gbak, "damaged");
    const std::map<std::string, FileStamp> stamps = TreeStamps();
    const DWORD server = ServiceProcess(testsvc::kServer);

    InstallAsAUser(texts::Upgrade);

    EXPECT_TRUE(HoldsBytes(gbak, packaged));
    for (const auto& [path, bytes] : kept)
        EXPECT_TRUE(HoldsBytes(path, bytes)) << "the customer's file";
    EXPECT_EQ(TreeFilesWritten(stamps), std::vector<std::string>{"bin\\gbak.exe"});
    EXPECT_TRUE(WaitUntil(ServerRunning, kStartSeconds)) << "the server runs again";
    EXPECT_NE(ServiceProcess(testsvc::kServer), server) << "stopped and started again";
}

// The main executable held by another program (a backup tool, a scanner:
// others may read it, not write it): the upgrade stops before anything
// installed changes, names the file, and the window stays for the user to
// close that program and try again, or leave; the run ends as a failure.
TEST_F(ShippedSetup, UpgradeIsRefusedWhileTheMainExecutableIsHeld)
{
    const std::string oldVelkor = "old velkor";
    MakeOldInstallation({{kVelkor, oldVelkor}, {kPlovres, "old plovres"}, {kPlovrec, "old plovrec"}});
    HANDLE held = CreateFileA(kVelkor.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Release {
        HANDLE file;
        ~Release() { CloseHandle(file); }
    } release{held};

    SetupProgram setup;
    ASSERT_TRUE(setup.Shown());
    EXPECT_TRUE(setup.Checked(texts::Upgrade));
    HWND box = setup.Press(texts::ExecuteButton, L"Corvenna");
    ASSERT_NE(box, nullptr) << "no box when the upgrade cannot go on";
    std::wstring expected = W(texts::FileHeld);
    expected.replace(expected.find(L"%s"), 2, AnsiToWide(kVelkor));
    EXPECT_EQ(testwin::BoxText(box), expected);
    Answer(box);
    ASSERT_TRUE(WaitUntil([&] { return setup.Control(W(texts::CloseButton)) != nullptr &&
                                       IsWindowVisible(setup.Control(kFolderW)); },
                          kWorkSeconds))
        << "the window is back at rest";
    PostMessageW(setup.Control(W(texts::CloseButton)), BM_CLICK, 0, 0);
    EXPECT_EQ(setup.Ended(), std::optional<DWORD>(1603)) << "the last procedure tried failed";

    EXPECT_TRUE(HoldsBytes(kVelkor, oldVelkor));
    EXPECT_TRUE(HoldsBytes(kPlovres, "old plovres"));
    EXPECT_TRUE(HoldsBytes(kPlovrec, "old plovrec"));
    EXPECT_FALSE(IsFolder(kServerFolder));
    EXPECT_FALSE(IsFile(DesktopShortcut())) << "nothing is registered";
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kFolder));
}

} // namespace
