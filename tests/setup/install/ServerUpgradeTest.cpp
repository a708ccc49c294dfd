// Upgrades over the database server as customers have it: installed by the
// shipped setup, its services running (Wine's service manager, the real
// one), its settings and its users changed by the customer. The window of
// this test carries the server archive of a later release (the server's
// program and its packaged settings changed); the silent runs are the
// shipped setup itself, over a tree in which one file was damaged since.
//
// An upgrade must leave the customer's files as they are, write nothing of
// an unchanged tree (the server goes on running), stop the server around
// the replacement of its files and start it again, and change nothing at
// all when the server does not stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Text.h"
#include "setup/Deployment.h"
#include "setup/Log.h"
#include "setup/Texts.h"
#include "tests/setup/install/InstallSupport.h"
#include "tests/support/Services.h"
#include "tests/support/Windows.h"
#include "ui/Application.h"

namespace {

using namespace inst;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

const std::string kVelkor = std::string(kFolder) + "\\velkor.exe";
const std::string kFbserver = std::string(kServerFolder) + "\\bin\\fbserver.exe";
// A file of the tree no service holds.
const std::string kGbak = std::string(kServerFolder) + "\\bin\\gbak.exe";
const std::wstring kLog = L"C:\\zp-server-upgrade.log";
constexpr char kIgnoreStop[] = "zp_ignore_stop";

// ------------------------------------------------------------ the server

// Runs the setup program with these arguments to its end; its exit code.
DWORD RunSetupProgram(const std::wstring& arguments)
{
    testwin::StartedProgram setup(L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\" " + arguments);
    if (!setup.started || WaitForSingleObject(setup.pi.hProcess, 300000) != WAIT_OBJECT_0)
        return ~0u;
    DWORD code = ~0u;
    GetExitCodeProcess(setup.pi.hProcess, &code);
    return code;
}

// The release before, as the shipped setup installs it, unattended: the
// server's script has made the services, and they run.
void InstallTheReleaseBefore()
{
    ASSERT_EQ(RunSetupProgram(L"/S"), 0u);
    // The script and the package have ended.
    ASSERT_TRUE(EndStartedPrograms());
    ASSERT_TRUE(WaitUntil(ServerRunning, 60)) << "the server's services run";
}

// ------------------------------------------------------------ the log

std::wstring ReadLog()
{
    const std::string bytes = ReadFile(WideToAnsi(kLog));
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return {};
    return Utf8ToWide(bytes.substr(3));
}

// The lines appear in the log in this order.
::testing::AssertionResult InOrder(const std::wstring& log, const std::vector<std::wstring>& lines)
{
    size_t at = 0;
    for (const std::wstring& line : lines) {
        const size_t found = log.find(line, at);
        if (found == std::wstring::npos)
            return ::testing::AssertionFailure() << "the log lacks, in its place, \"" << Utf8(line) << "\":\n"
                                                 << Utf8(log);
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

const std::wstring kGuardianNamed = L"FirebirdGuardianDefaultInstance (Firebird Guardian - DefaultInstance)";
const std::wstring kServerNamed = L"FirebirdServerDefaultInstance (Firebird Server - DefaultInstance)";

// What the log says of an upgrade that stops and starts the server.
const std::vector<std::wstring> kStopAndStart = {
    L"Database server service " + kGuardianNamed + L": running",
    L"Database server service " + kServerNamed + L": running",
    L"Stopping " + kGuardianNamed,
    L"Stopped " + kGuardianNamed,
    L"Stopping " + kServerNamed,
    L"Stopped " + kServerNamed,
    L"Committed ",
    L"Starting again " + kGuardianNamed,
    L"Running again " + kGuardianNamed,
    L"Starting again " + kServerNamed,
    L"Running again " + kServerNamed,
    L"Started C:\\Corvenna\\Firebird-2.1.1.1\\bin\\install_super.bat",
};

// ------------------------------------------------------------ the tests

class ServerUpgrade : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }
    void SetUp() override { DeleteFileW(kLog.c_str()); }
    void TearDown() override
    {
        CloseSetupLog();
        DeleteFileW(kLog.c_str());
    }

    // The upgrade in this test's window, logged: the boxes the user
    // answered, the window's events.
    static Session UpgradeInTheWindow(std::vector<Box>& boxes)
    {
        DWORD error = 0;
        EXPECT_TRUE(OpenSetupLog(kLog, error)) << error;
        Session s;
        RunSetup(s, [&](User& u) {
            u.Click("bt_NangCap");
            // Answered until the window is at rest or gone.
            for (int i = 0; i < 5; ++i) {
                const Box box = u.AnswerBox(180);
                boxes.push_back(box);
                if (box.text == W(texts::InstallComplete) || box.caption.empty())
                    return;
                if (!box.component)
                    break;
            }
            EXPECT_TRUE(u.WaitForIdle());
            u.Click("bt_Dong");
        });
        CloseSetupLog();
        EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
        return s;
    }

    MachineGuard machine_;
};

std::vector<std::string> StatusLines(const WindowLog& log)
{
    std::vector<std::string> lines;
    for (const std::string& e : log.events)
        if (e.rfind("status ", 0) == 0 && (e.find(Utf8(W(texts::StoppingServer))) != std::string::npos ||
                                           e.find(Utf8(W(texts::RestartingServer))) != std::string::npos))
            lines.push_back(e.substr(7));
    return lines;
}

// The later release over the running server: its program is replaced
// between a stop and a start; the customer's files stay as they are,
// though the release packages other settings; nothing else is written.
TEST_F(ServerUpgrade, WindowReplacesTheServersProgramAroundARunningServer)
{
    ASSERT_NO_FATAL_FAILURE(InstallTheReleaseBefore());
    const std::map<std::string, std::string> kept = ChangeTheKeptFiles();
    const std::map<std::string, FileStamp> stamps = TreeStamps();
    const DWORD serverBefore = ServiceProcess(testsvc::kServer);

    std::vector<Box> boxes;
    const Session s = UpgradeInTheWindow(boxes);
    ASSERT_EQ(boxes.size(), 1u) << Utf8(boxes.back().text);
    EXPECT_EQ(boxes[0].text, W(texts::InstallComplete));
    EXPECT_EQ(ProcedureExitCode(), 0);

    EXPECT_TRUE(HoldsBytes(kFbserver, StandIn("fbserver.exe") + ZP_CHANGED_SUFFIX));
    for (const auto& [path, bytes] : kept)
        EXPECT_TRUE(HoldsBytes(path, bytes)) << "the customer's file";
    EXPECT_EQ(TreeFilesWritten(stamps), std::vector<std::string>{"bin\\fbserver.exe"});
    EXPECT_TRUE(WaitUntil(ServerRunning, 60)) << "the server runs again";
    EXPECT_NE(ServiceProcess(testsvc::kServer), serverBefore) << "the new program runs";
    EXPECT_EQ(StatusLines(s.log),
              (std::vector<std::string>{Utf8(W(texts::StoppingServer)), Utf8(W(texts::RestartingServer))}));

    std::vector<std::wstring> steps = {
        L"Database server tree: kept as they are: Firebird-2.1.1.1\\aliases.conf, Firebird-2.1.1.1\\firebird.conf, "
        L"Firebird-2.1.1.1\\security2.fdb",
        L"Database server tree: 1 of 40 files to write: Firebird-2.1.1.1\\bin\\fbserver.exe",
        L"Staged Firebird-2.1.1.1\\bin\\fbserver.exe for " + AnsiToWide(kFbserver)};
    steps.insert(steps.end(), kStopAndStart.begin(), kStopAndStart.end());
    EXPECT_TRUE(InOrder(ReadLog(), steps));
    EXPECT_TRUE(InOrder(ReadLog(), {L"Put in place " + AnsiToWide(kFbserver), L"Committed "}));
}

// The same release again: nothing of the tree is written, and the server
// is not disturbed.
TEST_F(ServerUpgrade, UnchangedTreeIsNotWrittenAndTheServerRunsOn)
{
    std::vector<Box> boxes;
    UpgradeInTheWindow(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(EndStartedPrograms());
    ASSERT_TRUE(WaitUntil(ServerRunning, 60));
    const std::map<std::string, FileStamp> stamps = TreeStamps();
    const DWORD guardian = ServiceProcess(testsvc::kGuardian), server = ServiceProcess(testsvc::kServer);

    boxes.clear();
    const Session s = UpgradeInTheWindow(boxes);
    ASSERT_EQ(boxes.size(), 1u) << "no component error: " << Utf8(boxes.back().text);
    EXPECT_EQ(boxes[0].text, W(texts::InstallComplete));
    EXPECT_FALSE(boxes[0].component);
    EXPECT_EQ(ProcedureExitCode(), 0);

    EXPECT_EQ(TreeFilesWritten(stamps), std::vector<std::string>{});
    EXPECT_TRUE(ServerRunning());
    EXPECT_EQ(ServiceProcess(testsvc::kGuardian), guardian);
    EXPECT_EQ(ServiceProcess(testsvc::kServer), server);
    EXPECT_TRUE(StatusLines(s.log).empty());
    const std::wstring log = ReadLog();
    EXPECT_TRUE(InOrder(log, {L"Database server tree unchanged", L"Committed "}));
    EXPECT_EQ(log.find(L"Stopping "), std::wstring::npos) << Utf8(log);
}

// The shipped setup, unattended, over a running server whose tree lost a
// file's bytes and whose kept files the customer changed: the file mended
// between a stop and a start, the customer's files as they were.
TEST_F(ServerUpgrade, SilentUpgradeKeepsTheCustomersFilesAndMendsTheTree)
{
    ASSERT_NO_FATAL_FAILURE(InstallTheReleaseBefore());
    const std::map<std::string, std::string> kept = ChangeTheKeptFiles();
    const std::string gbak = ReadFile(kGbak);
    WriteFile(kGbak, "damaged");
    const std::map<std::string, FileStamp> stamps = TreeStamps();
    const DWORD serverBefore = ServiceProcess(testsvc::kServer);

    EXPECT_EQ(RunSetupProgram(L"/S /LOG=\"" + kLog + L"\""), 0u);

    EXPECT_TRUE(HoldsBytes(kGbak, gbak));
    for (const auto& [path, bytes] : kept)
        EXPECT_TRUE(HoldsBytes(path, bytes)) << "the customer's file";
    EXPECT_EQ(TreeFilesWritten(stamps), std::vector<std::string>{"bin\\gbak.exe"});
    EXPECT_TRUE(WaitUntil(ServerRunning, 60));
    EXPECT_NE(ServiceProcess(testsvc::kServer), serverBefore) << "stopped and started again";
    std::vector<std::wstring> steps = {L"Database server tree: 1 of 40 files to write: Firebird-2.1.1.1\\bin\\gbak.exe"};
    steps.insert(steps.end(), kStopAndStart.begin(), kStopAndStart.end());
    steps.push_back(L"Exit code 0");
    EXPECT_TRUE(InOrder(ReadLog(), steps));
}

// A server that does not stop: nothing of the install changes, the
// guardian runs again, and the user reads which service it was; with the
// window and unattended.
struct Hung {
    const char* name;
    bool silent;
};

std::ostream& operator<<(std::ostream& os, const Hung& h) { return os << h.name; }

class HungServer : public ServerUpgrade, public ::testing::WithParamInterface<Hung> {};

TEST_P(HungServer, NothingChangesAndTheUserIsTold)
{
    ASSERT_NO_FATAL_FAILURE(InstallTheReleaseBefore());
    // Files of the old version that differ from every new one.
    WriteFile(kVelkor, "old velkor");
    WriteFile(ClientLibraryPath(), "old client library");
    const std::string oldServer = ReadFile(kFbserver);
    if (GetParam().silent)
        WriteFile(kGbak, "damaged");
    WriteFile(std::string(kServerFolder) + "\\" + kIgnoreStop, "");
    const std::vector<std::string> appFiles = FilesBelow(kFolder);
    const std::map<std::string, FileStamp> stamps = TreeStamps();

    std::wstring message = W(texts::ServerNotStopped);
    message.replace(message.find(L"%s"), 2, L"Firebird Server - DefaultInstance");
    if (GetParam().silent) {
        EXPECT_EQ(RunSetupProgram(L"/S /LOG=\"" + kLog + L"\""), 1603u);
    } else {
        std::vector<Box> boxes;
        const Session s = UpgradeInTheWindow(boxes);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, message);
        EXPECT_EQ(boxes.back().caption, L"Corvenna");
        EXPECT_EQ(boxes.back().icon, Icon::Error);
        EXPECT_EQ(ProcedureExitCode(), 1603);
        EXPECT_EQ(StatusLines(s.log),
                  (std::vector<std::string>{Utf8(W(texts::StoppingServer)), Utf8(W(texts::RestartingServer))}));
    }

    EXPECT_TRUE(HoldsBytes(kVelkor, "old velkor"));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), "old client library"));
    EXPECT_TRUE(HoldsBytes(kFbserver, oldServer));
    EXPECT_EQ(FilesBelow(kFolder), appFiles) << "nothing beside the files";
    EXPECT_EQ(TreeFilesWritten(stamps), std::vector<std::string>{});
    EXPECT_EQ(testsvc::ServiceState(testsvc::kGuardian), DWORD(SERVICE_RUNNING)) << "started again";
    const std::wstring log = ReadLog();
    EXPECT_TRUE(InOrder(log, {L"Stopped " + kGuardianNamed, L"Stopping " + kServerNamed, L"Not stopped: " + kServerNamed,
                              L"Starting again " + kGuardianNamed, L"Running again " + kGuardianNamed,
                              L"Message [Corvenna]: " + message}));
    EXPECT_EQ(log.find(L"Put in place"), std::wstring::npos) << Utf8(log);
    // It hangs until its process is ended.
    testsvc::StopAndDeleteServerServices(2);
}

INSTANTIATE_TEST_SUITE_P(Faces, HungServer,
                         ::testing::Values(Hung{"with the window", false}, Hung{"unattended", true}));

} // namespace
