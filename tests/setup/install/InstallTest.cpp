// Install, upgrade and uninstall end to end: the setup's real window with the
// real payload, driven as a user would (choose, press, answer the boxes)
// while its message loop runs, and the machine looked at afterwards: the
// files and their bytes, the database server's tree and what its script and
// package did, the registry, the shortcuts, the firewall's lines, the
// programs started, and the temporary folder.
//
// The tests run in a Wine prefix of their own, made fresh for each run; each
// test puts back what it changed outside the application folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "tests/setup/install/InstallSupport.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "sysint/RestartManager.h"
#include "tests/support/FakeDesktopShell.h"
#include "tests/support/Services.h"

namespace {

using namespace inst;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

// Temporary files in a folder, such as one a new installed file is written
// to before it replaces the old one.
std::vector<std::string> TemporaryFilesIn(const std::string& folder)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((folder + "\\*.tmp").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do
            out.push_back(f.cFileName);
        while (FindNextFileA(h, &f));
        FindClose(h);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kVelkor = std::string(kFolder) + "\\velkor.exe";
const std::string kPlovres = std::string(kFolder) + "\\plovres.exe";
const std::string kPlovrec = std::string(kFolder) + "\\plovrec.exe";
const std::string kCallLog = std::string(kServerFolder) + "\\zp_calls.log";

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }

    // Choose install (the first choice), press the button, confirm the
    // completion box.
    static void InstallAsAUser(User& u)
    {
        EXPECT_TRUE(u.Visible("Edit_AppPath"));
        EXPECT_FALSE(u.Visible("ProgressBar1"));
        u.Click("bt_NangCap");
        // Looked at while the box is up: once it is answered the window
        // starts the application and closes at once.
        ASSERT_TRUE(u.WaitForBox());
        EXPECT_FALSE(u.Visible("Edit_AppPath"));
        EXPECT_EQ(u.Progress(), 100) << "all files are in place before the box";
        const Box done = u.AnswerBox();
        EXPECT_EQ(done.caption, L"Corvenna");
        EXPECT_EQ(done.text, W(texts::InstallComplete));
        EXPECT_EQ(done.icon, Icon::Information);
        EXPECT_TRUE(done.ownedByWindow);
    }

    MachineGuard machine_;
};

// Each component message reaches the status line as soon as it is raised.
void ExpectMessagesOnTheStatusLine(const WindowLog& log)
{
    int messages = 0;
    for (size_t i = 0; i < log.events.size(); ++i) {
        if (log.events[i].compare(0, 8, "message ") != 0)
            continue;
        ++messages;
        ASSERT_LT(i + 1, log.events.size());
        EXPECT_EQ(log.events[i + 1], "status " + log.events[i].substr(8));
    }
    EXPECT_GT(messages, 0) << "the component sent no message";
}

// The system's desktop shell, its answers kept.
class WatchedDesktopShell : public DesktopShell {
public:
    Answer Open(const std::wstring& file, const std::wstring& folder, int show) const override
    {
        answers.push_back(TheDesktopShell().Open(file, folder, show));
        return answers.back();
    }
    mutable std::vector<Answer> answers;
};

TEST_F(Install, FreshInstallIntoTheDefaultFolder)
{
    const std::vector<std::string> archivesBefore = TemporaryArchives();
    ASSERT_FALSE(IsFolder(kFolder)) << "a new machine has no application folder";

    const WatchedDesktopShell desktop;
    Session s;
    s.desktopShell = &desktop;
    RunSetup(s, [](User& u) {
        EXPECT_EQ(u.Text("Radio1"), W(texts::Install));
        EXPECT_EQ(u.Text("Edit_AppPath"), kFolderW);
        InstallAsAUser(u);
    });

    EXPECT_TRUE(s.closed) << "the window closes after a successful install";
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 1, 2, 3, 4, 100}));
    ExpectMessagesOnTheStatusLine(s.log);
    ExpectInstalled();

    // The server's script ran in its bin folder (its tools record where
    // they were called from), and the package was installed.
    const std::string bin = std::string(kServerFolder) + "\\bin";
    const std::string calls = "instreg.exe\t" + bin + "\tinstall -z\r\n" + "instsvc.exe\t" + bin +
                              "\tinstall -auto -superserver -guardian -z\r\n" + "instsvc.exe\t" + bin + "\tstart\r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(kCallLog) == calls; }, 120)) << ReadFile(kCallLog);
    EXPECT_TRUE(WaitUntil([] { return RuntimePackageValue().has_value(); }, 120)) << "the runtime package";

    for (const char* exe : {"velkor.exe", "plovres.exe", "plovrec.exe"}) {
        const std::string line =
            std::string("Authorized application ") + kFolder + "\\" + exe + " is now enabled in the firewall.\n";
        EXPECT_NE(s.output.find(line), std::string::npos) << s.output;
    }

    // The application runs, started in its folder by Wine's desktop shell.
    ASSERT_EQ(desktop.answers.size(), 1u);
    EXPECT_FALSE(desktop.answers[0].noDesktop);
    EXPECT_EQ(desktop.answers[0].result, S_OK);
    std::vector<DWORD> running;
    ASSERT_TRUE(WaitUntil([&] { return !(running = ProcessesNamed("velkor.exe")).empty(); }, 60));
    std::string folder = CurrentFolderOf(running.front());
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    EXPECT_EQ(folder, kFolder);
    EXPECT_TRUE(WaitUntil(
        [] { return FindWindowW(L"CorvennaOstrakineMain", L"Corvenna Ostrakine Accounting") != nullptr; }, 60));

    EXPECT_EQ(TemporaryArchives(), archivesBefore) << "no copy of an archive is left behind";
}

// The component lets the window handle its messages while it extracts: the
// window repaints, and pressing the execute button or the close button again
// changes nothing. The presses come in the middle of the extraction.
TEST_F(Install, PressesDuringTheInstallAreRefused)
{
    Session s;
    bool pressed = false;
    s.onComponentMessage = [&](TuUpd& w, const std::string&) {
        if (pressed)
            return;
        pressed = true;
        const LPARAM inside = MAKELPARAM(5, 5);
        for (HWND button : {w.bt_NangCap->Handle(), w.bt_Dong->Handle()}) {
            PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
            PostMessageW(button, WM_LBUTTONUP, 0, inside);
        }
        InvalidateRect(w.Handle(), nullptr, TRUE);
    };
    RunSetup(s, [](User& u) { InstallAsAUser(u); });

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 1, 2, 3, 4, 100})) << "one install, not two";
    const int first = s.log.Find("progress 0");
    const int done = s.log.Find("progress 100");
    for (const char* event : {"click bt_NangCap", "click bt_Dong", "paint"}) {
        const int at = s.log.Find(event, first);
        EXPECT_GT(at, first) << event;
        EXPECT_LT(at, done) << event << " handled while the install ran";
    }
    ExpectInstalled();
}

TEST_F(Install, UpgradeLeavesARunningCompanionInPlace)
{
    const std::string oldCompanion = StandIn("plovres.exe") + "an older build";
    MakeOldInstallation({{kVelkor, "old velkor"}, {kPlovres, oldCompanion}, {kPlovrec, "old plovrec"}});
    HANDLE companion = StartProgram(kPlovres);
    ASSERT_NE(companion, nullptr);
    ASSERT_TRUE(WaitUntil([] { return FindWindowW(L"CorvennaOstrakineCompanion", L"plovres.exe") != nullptr; }, 60));

    Session s;
    RunSetup(s, [](User& u) {
        EXPECT_EQ(u.Text("Radio1"), W(texts::Upgrade));
        InstallAsAUser(u);
    });
    CloseHandle(companion);

    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 1, 2, 3, 4, 100}));
    EXPECT_TRUE(HoldsBytes(kPlovres, oldCompanion)) << "the running companion keeps its file";
    EXPECT_TRUE(HoldsBytes(kPlovrec, StandIn("plovrec.exe")));
    EXPECT_TRUE(HoldsBytes(kVelkor, StandIn("velkor.exe")));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), StandIn("fb_gds32.dll")));
    EXPECT_TRUE(IsFile(std::string(kServerFolder) + "\\bin\\install_super.bat"));
}

// ------------------------------------------- the application started

// The installed application is started as the user who owns the desktop:
// the desktop's shell is asked to open the main executable in its folder,
// shown normally. The setup starts it with its own rights only when there is
// no desktop shell; a shell that refuses is not overruled.
struct ApplicationStart {
    const char* name;
    DesktopShell::Answer answer;
    bool startedBySetup;
};

std::ostream& operator<<(std::ostream& os, const ApplicationStart& a) { return os << a.name; }

class StartedApplication : public Install, public ::testing::WithParamInterface<ApplicationStart> {};

TEST_P(StartedApplication, ThroughTheDesktopShell)
{
    const ApplicationStart& a = GetParam();
    const FakeDesktopShell shell(a.answer);
    Session s;
    s.desktopShell = &shell;
    RunSetup(s, [](User& u) { InstallAsAUser(u); });

    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, AnsiToWide(kVelkor));
    EXPECT_EQ(shell.calls[0].folder, kFolderW);
    EXPECT_EQ(shell.calls[0].show, SW_SHOWNORMAL);
    // A plain start has made the process by the time the setup closes.
    std::vector<DWORD> running = ProcessesNamed("velkor.exe");
    if (!a.startedBySetup) {
        EXPECT_TRUE(running.empty()) << "started with the setup's rights";
        return;
    }
    ASSERT_TRUE(WaitUntil([&] { return !(running = ProcessesNamed("velkor.exe")).empty(); }, 60));
    std::string folder = CurrentFolderOf(running.front());
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    EXPECT_EQ(folder, kFolder);
}

const ApplicationStart kApplicationStarts[] = {
    {"the desktop shell takes it", {false, S_OK}, false},
    {"the desktop shell refuses", {false, E_ACCESSDENIED}, false},
    {"no desktop shell", {true, REGDB_E_CLASSNOTREG}, true},
};

INSTANTIATE_TEST_SUITE_P(Shells, StartedApplication, ::testing::ValuesIn(kApplicationStarts));

// ----------------------------------------------------------- failures

enum class Held { MainExecutableRunning, ClientLibrary, Companion, Nothing };

// What the user is told.
enum class Told { FileHeld, FileHeldByProgram, Text };

struct Failure {
    const char* name;
    Held held;
    bool restartManagerNames; // a Restart Manager (a fake) names the holder
    const wchar_t* typedFolder; // typed into the edit, or null
    Told told;
    const char* message; // UTF-8, for Told::Text
    std::vector<int> progress;
};

std::ostream& operator<<(std::ostream& os, const Failure& f) { return os << f.name; }

// A Restart Manager that names a backup program as the holder of any file.
DWORD WINAPI BackupStart(DWORD* session, DWORD, WCHAR key[])
{
    *session = 1;
    key[0] = L'\0';
    return ERROR_SUCCESS;
}
DWORD WINAPI BackupRegister(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) { return ERROR_SUCCESS; }
DWORD WINAPI BackupList(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* infos, LPDWORD reasons)
{
    *needed = 1;
    *reasons = 0;
    if (*count < 1)
        return ERROR_MORE_DATA;
    infos[0] = RM_PROCESS_INFO{};
    infos[0].Process.dwProcessId = 4242;
    wcscpy(infos[0].strAppName, L"Sao l\u01B0u D\u1EEF li\u1EC7u"); // "Sao lưu Dữ liệu", a backup tool
    *count = 1;
    return ERROR_SUCCESS;
}
DWORD WINAPI BackupEnd(DWORD) { return ERROR_SUCCESS; }
std::wstring BackupImage(DWORD) { return L"C:\\Program Files\\Backup\\bkagent.exe"; }
const RestartManagerSystem kBackupNamed{&BackupStart, &BackupRegister, &BackupList, &BackupEnd, &BackupImage};

// Files the install wrote beside the client library and left.
std::vector<std::string> BesideTheClientLibrary()
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((ClientLibraryPath() + ".*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (_stricmp(f.cFileName, "gds32.dll") != 0) // ".*" finds the file itself too
                out.push_back(f.cFileName);
        while (FindNextFileA(h, &f));
        FindClose(h);
    }
    return out;
}

class FailedInstall : public Install, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedInstall, ReportsAndLeavesTheOldVersion)
{
    const Failure& f = GetParam();
    const std::string oldClient = "old client library";
    // Old executables that still run: the stand-ins of another build.
    const std::string oldVelkor = StandIn("velkor.exe") + "an older build";
    MakeOldInstallation({{kVelkor, oldVelkor}, {kPlovres, "old plovres"}, {kPlovrec, "old plovrec"}});
    WriteFile(ClientLibraryPath(), oldClient);
    WriteFile(std::string(kFolder) + "\\blocked", "a file where a folder would have to be");
    const std::string held = f.held == Held::ClientLibrary ? ClientLibraryPath()
                             : f.held == Held::Companion   ? kPlovres
                                                           : std::string();
    // Open as a backup tool or a scanner holds it: others may read, not write.
    HANDLE file = held.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                             nullptr);
    ASSERT_EQ(held.empty(), file == INVALID_HANDLE_VALUE);
    // The application itself, running from its executable: its image can
    // be renamed but not written.
    HANDLE running = nullptr;
    if (f.held == Held::MainExecutableRunning) {
        running = StartProgram(kVelkor);
        ASSERT_NE(running, nullptr);
        ASSERT_TRUE(WaitUntil(
            [] { return FindWindowW(L"CorvennaOstrakineMain", L"Corvenna Ostrakine Accounting") != nullptr; }, 60));
    }
    if (f.restartManagerNames)
        UseRestartManagerSystem(&kBackupNamed);
    const std::vector<std::string> archivesBefore = TemporaryArchives();
    const std::vector<std::string> temporaryBefore = TemporaryFilesIn(SystemFolder());

    std::wstring expected = f.told == Told::Text ? W(f.message) : std::wstring();
    if (f.told == Told::FileHeld) {
        expected = W(texts::FileHeld);
        expected.replace(expected.find(L"%s"), 2, AnsiToWide(held));
    } else if (f.told == Told::FileHeldByProgram) {
        expected = W(texts::FileHeldByProgram);
        expected.replace(expected.find(L"%s"), 2, AnsiToWide(held));
        expected.replace(expected.find(L"%s"), 2, L"Sao l\u01B0u D\u1EEF li\u1EC7u");
    }

    Session s;
    RunSetup(s, [&](User& u) {
        if (f.typedFolder)
            SendMessageW(u.Control("Edit_AppPath"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(f.typedFolder));
        u.Click("bt_NangCap");
        const Box box = u.AnswerBox();
        EXPECT_EQ(box.caption, L"Corvenna");
        EXPECT_EQ(box.text, expected);
        EXPECT_EQ(box.icon, Icon::Error);
        EXPECT_TRUE(box.ownedByWindow);
        ASSERT_TRUE(u.WaitForIdle());
        EXPECT_EQ(u.Text("lbl_ThongBao"), W(texts::FolderCaption));
        EXPECT_EQ(u.Progress(), 0);
        // The user may correct the folder and try again, or leave.
        u.Click("bt_Dong");
    });
    UseRestartManagerSystem(nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (running)
        CloseHandle(running);

    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), f.progress);
    // The old version, all of it, and nothing beside it.
    EXPECT_TRUE(HoldsBytes(kVelkor, oldVelkor));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), oldClient));
    EXPECT_TRUE(HoldsBytes(kPlovres, "old plovres"));
    EXPECT_TRUE(HoldsBytes(kPlovrec, "old plovrec"));
    EXPECT_FALSE(IsFolder(kServerFolder));
    EXPECT_FALSE(IsFile(DesktopShortcut())) << "nothing is registered";
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kFolder));
    EXPECT_EQ(TemporaryArchives(), archivesBefore);
    EXPECT_EQ(FilesBelow(kFolder), (std::vector<std::string>{"blocked", "plovrec.exe", "plovres.exe", "velkor.exe"}));
    EXPECT_EQ(TemporaryFilesIn(SystemFolder()), temporaryBefore);
    EXPECT_TRUE(BesideTheClientLibrary().empty()) << BesideTheClientLibrary().front();

    // And the old application still starts.
    HANDLE app = StartProgram(kVelkor);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(WaitUntil(
        [] { return FindWindowW(L"CorvennaOstrakineMain", L"Corvenna Ostrakine Accounting") != nullptr; }, 60));
    CloseHandle(app);
}

const std::vector<int> kAllStaged = {0, 1, 2, 3, 4, 0, 0};

const Failure kFailures[] = {
    // The application runs: the first file cannot be replaced, and the
    // user is asked to close it.
    {"main executable running", Held::MainExecutableRunning, false, nullptr, Told::Text, texts::CloseApplication,
     kAllStaged},
    // Fails at the second file: the main executable, already replaced, is
    // put back. Wine's Restart Manager names nobody: the file is named.
    {"client library held", Held::ClientLibrary, false, nullptr, Told::FileHeld, nullptr, kAllStaged},
    // The third file; the system names the program that holds it.
    {"companion held by a named program", Held::Companion, true, nullptr, Told::FileHeldByProgram, nullptr,
     kAllStaged},
    {"companion held by a program nobody names", Held::Companion, false, nullptr, Told::FileHeld, nullptr,
     kAllStaged},
    // A folder that cannot be made is named, not blamed on a running program.
    {"folder cannot be made", Held::Nothing, false, L"C:\\Corvenna\\blocked\\App", Told::Text,
     "Cannot create file C:\\Corvenna\\blocked\\App", {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedInstall, ::testing::ValuesIn(kFailures));

// ------------------------------------------------- folders and code pages

// A folder typed in the edit at the machine's ANSI code page: installed
// under the form the code page holds, or refused before anything is written.
struct TypedFolder {
    const char* name;
    const wchar_t* typed;
    // The folder the files go to, in the code page's bytes; null: refused.
    const char* at1252;
    const char* at1258;
    const char* screenshot; // of the refusal
};

std::ostream& operator<<(std::ostream& os, const TypedFolder& f) { return os << f.name; }

class FolderAtCodePage : public Install, public ::testing::WithParamInterface<TypedFolder> {
protected:
    void TearDown() override
    {
        if (!installedIn_.empty() && installedIn_ != kFolder) {
            EndStartedPrograms();
            // They run from this folder's tree and hold its files.
            testsvc::StopAndDeleteServerServices();
            RemoveTree(installedIn_);
        }
    }
    std::string installedIn_;
};

// The firewall's line for an executable of the folder, as its printf makes
// it from the wide path.
std::string FirewallLine(const std::string& folder, const char* exe)
{
    const std::wstring path = AnsiToWide(folder) + L"\\" + Utf8ToWide(exe);
    char line[1024] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    std::snprintf(line, sizeof line, "Authorized application %lS is now enabled in the firewall.\n", path.c_str());
#pragma GCC diagnostic pop
    return line;
}

TEST_P(FolderAtCodePage, InstallsInTheFormTheCodePageHoldsOrIsRefused)
{
    const TypedFolder& f = GetParam();
    if (GetACP() != 1252 && GetACP() != 1258)
        GTEST_SKIP() << "code page " << GetACP();
    const char* expected = GetACP() == 1258 ? f.at1258 : f.at1252;
    const std::optional<std::string> clientBefore =
        IsFile(ClientLibraryPath()) ? std::optional<std::string>(ReadFile(ClientLibraryPath())) : std::nullopt;
    const std::vector<std::string> archivesBefore = TemporaryArchives();

    Session s;
    RunSetup(s, [&](User& u) {
        SendMessageW(u.Control("Edit_AppPath"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(f.typed));
        if (expected) {
            InstallAsAUser(u);
            return;
        }
        u.Click("bt_NangCap");
        const Box box = u.AnswerBox(120, f.screenshot);
        std::wstring text = W(texts::UnsupportedFolder);
        text.replace(text.find(L"%s"), 2, f.typed);
        EXPECT_EQ(box.caption, L"Corvenna");
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.icon, Icon::Error);
        EXPECT_TRUE(box.ownedByWindow);
        EXPECT_TRUE(u.WaitForIdle());
        EXPECT_EQ(u.Text("Edit_AppPath"), f.typed) << "the folder stays as typed, to be corrected";
        EXPECT_EQ(u.Text("lbl_ThongBao"), W(texts::FolderCaption));
        u.Click("bt_Dong");
    });
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(TemporaryArchives(), archivesBefore) << "no copy of an archive is left behind";

    if (!expected) {
        EXPECT_TRUE(s.log.Progress().empty()) << "refused before the procedure began";
        EXPECT_EQ(GetFileAttributesW(f.typed), INVALID_FILE_ATTRIBUTES);
        // Where a look-alike or a lost letter would have put the files.
        EXPECT_FALSE(IsFolder(WideToAnsi(f.typed)));
        EXPECT_FALSE(AppKeyExists()) << "nothing is registered";
        EXPECT_FALSE(IsFile(DesktopShortcut()));
        EXPECT_EQ(IsFile(ClientLibraryPath()) ? std::optional<std::string>(ReadFile(ClientLibraryPath())) : std::nullopt,
                  clientBefore);
        EXPECT_EQ(s.output.find("Authorized application"), std::string::npos) << s.output;
        return;
    }

    // Files, registry, shortcut, firewall and the started application all
    // name the one folder.
    installedIn_ = expected;
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 1, 2, 3, 4, 100}));
    EXPECT_TRUE(HoldsBytes(installedIn_ + "\\velkor.exe", StandIn("velkor.exe")));
    EXPECT_TRUE(HoldsBytes(installedIn_ + "\\plovrec.exe", StandIn("plovrec.exe")));
    EXPECT_TRUE(IsFile(installedIn_ + "\\Firebird-2.1.1.1\\bin\\install_super.bat"));
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(installedIn_));
    EXPECT_TRUE(IsFile(DesktopShortcut()));
    for (const char* exe : {"velkor.exe", "plovres.exe", "plovrec.exe"})
        EXPECT_NE(s.output.find(FirewallLine(installedIn_, exe)), std::string::npos) << s.output;
    std::vector<DWORD> running;
    ASSERT_TRUE(WaitUntil([&] { return !(running = ProcessesNamed("velkor.exe")).empty(); }, 60));
    std::string folder = CurrentFolderOf(running.front());
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    EXPECT_EQ(folder, installedIn_);
}

const TypedFolder kTypedFolders[] = {
    {"the default", L"C:\\Corvenna", "C:\\Corvenna", "C:\\Corvenna", nullptr},
    {"letters both code pages have", L"C:\\T\u00E0i ch\u00EDnh", "C:\\T\xE0i ch\xEDnh", "C:\\T\xE0i ch\xEDnh", nullptr},
    // Code page 1258 holds "ế" as "ê" and a combining acute, the way
    // Vietnamese programs type it; code page 1252 has no combining marks.
    {"a tone mark over a circumflex", L"C:\\K\u1EBF to\u00E1n", nullptr, "C:\\K\xEA\xEC to\xE1n",
     "folder-refused-ke-toan.png"},
    // The system's best fit would make it C:\Corvenna, another folder.
    {"a fullwidth letter", L"C:\\\uFF23orvenna", nullptr, nullptr, "folder-refused-fullwidth.png"},
};

INSTANTIATE_TEST_SUITE_P(Folders, FolderAtCodePage, ::testing::ValuesIn(kTypedFolders));

// ------------------------------------------------------------ the cycle

TEST_F(Install, UninstallAfterInstallThenInstallAgain)
{
    const auto install = [](const char* choice) {
        Session s;
        RunSetup(s, [&](User& u) {
            EXPECT_EQ(u.Text("Radio1"), W(choice));
            InstallAsAUser(u);
        });
        EXPECT_TRUE(s.closed);
        // The user closes the application before going on.
        EXPECT_TRUE(EndStartedPrograms());
    };
    install(texts::Install);
    ExpectInstalled();

    Session s;
    RunSetup(s, [](User& u) {
        EXPECT_EQ(u.Text("Radio1"), W(texts::Upgrade));
        EXPECT_TRUE(IsWindowEnabled(u.Control("Radio2")));
        u.Click("Radio2");
        u.Click("bt_NangCap");
        const Box done = u.AnswerBox();
        EXPECT_EQ(done.caption, L"Corvenna Ostrakine");
        EXPECT_EQ(done.text, W(u8"Đã tháo dỡ !!!"));
        EXPECT_EQ(done.icon, Icon::Information);
    });
    EXPECT_TRUE(s.closed);
    ExpectUninstalled();

    // No key any more: an install again, over what was left.
    install(texts::Install);
    ExpectInstalled();
}

} // namespace
