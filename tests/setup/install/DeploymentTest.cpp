// The setup as administrators deploy it: Setup.exe started as a program with
// a command line, its exit code read as a deployment tool reads it, its log
// read afterwards, and the uninstall commands of its entry in the list of
// installed applications run as Settings runs them.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/Security.h"
#include "base/Text.h"
#include "setup/Deployment.h"
#include "setup/Texts.h"
#include "setup/uUpd.h"
#include "tests/setup/install/InstallSupport.h"
#include "tests/support/UnixLink.h"
#include "tests/support/Windows.h"

namespace {

using namespace inst;
using testwin::ChildWithText;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

const std::wstring kSetup = AnsiToWide(ZP_SETUP_EXE);
const std::wstring kLogFolder = L"C:\\Nhật ký";
const std::wstring kLog = kLogFolder + L"\\cài đặt.log";
const std::string kVelkor = std::string(kFolder) + "\\velkor.exe";

// The folder that keeps the setup's copy: below the programs folder, which
// only administrators may write, never the application folder.
std::string CopyFolder()
{
    wchar_t programs[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs);
    return WideToAnsi(programs) + "\\Corvenna\\Ostrakine Setup";
}
std::string SetupCopy() { return CopyFolder() + "\\" + kSetupCopyName; }

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// A folder's owner and list in the system's descriptor language.
std::wstring SecurityOf(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text ? text : L"(unconvertible)";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// The command line of the setup with these arguments.
std::wstring SetupLine(const std::wstring& arguments) { return L"\"" + kSetup + L"\" " + arguments; }

DWORD ExitCodeOf(testwin::StartedProgram& program, int seconds = 300)
{
    if (!program.started) {
        ADD_FAILURE() << "the setup did not start";
        return ~0u;
    }
    if (WaitForSingleObject(program.pi.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the setup did not end";
        return ~0u;
    }
    DWORD code = ~0u;
    GetExitCodeProcess(program.pi.hProcess, &code);
    return code;
}

// Runs a command line to its end; its exit code.
DWORD RunToEnd(const std::wstring& commandLine)
{
    testwin::StartedProgram program(commandLine);
    return ExitCodeOf(program);
}

// A value of the entry, read in the 32-bit view.
bool ReadEntry(const wchar_t* name, DWORD flags, void* data, DWORD size)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    const LONG result = RegGetValueW(key, nullptr, name, flags, nullptr, data, &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

std::optional<std::wstring> EntryValue(const wchar_t* name)
{
    wchar_t data[1024] = {};
    if (!ReadEntry(name, RRF_RT_REG_SZ, data, sizeof data - sizeof(wchar_t)))
        return std::nullopt;
    return std::wstring(data);
}

std::optional<DWORD> EntryNumber(const wchar_t* name)
{
    DWORD value = 0;
    if (!ReadEntry(name, RRF_RT_REG_DWORD, &value, sizeof value))
        return std::nullopt;
    return value;
}

bool EntryExists() { return testreg::KeyExists(WideToAnsi(kUninstallEntryKey).c_str(), KEY_WOW64_32KEY); }

// The log: UTF-8 with a byte-order mark, as text; a failure when it is not.
std::wstring ReadLog()
{
    std::string bytes;
    {
        HANDLE file = CreateFileW(kLog.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "no log";
            return {};
        }
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, got);
        CloseHandle(file);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        ADD_FAILURE() << "the log does not begin with a byte-order mark";
        return {};
    }
    const std::optional<std::wstring> text = Utf8ToWideExact(std::string_view(bytes).substr(3));
    if (!text)
        ADD_FAILURE() << "the log is not valid UTF-8";
    return text.value_or(std::wstring());
}

::testing::AssertionResult Holds(const std::wstring& log, const std::wstring& part)
{
    if (log.find(part) != std::wstring::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log lacks \"" << Utf8(part) << "\":\n" << Utf8(log);
}

// A window of the setup (in whichever process runs it), once shown.
HWND SetupWindow()
{
    HWND window = nullptr;
    WaitUntil([&] { return (window = testwin::ShownWindow(L"TuUpd", nullptr)) != nullptr; }, 60);
    return window;
}

// Waits for a box of the process that owns window (or of pid), checks its
// text and presses OK.
void Answer(DWORD pid, const std::wstring& textPart)
{
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = testwin::VisibleBoxOfProcess(pid)) != nullptr; }, 180)) << "no box";
    EXPECT_NE(testwin::BoxText(box).find(textPart), std::wstring::npos) << Utf8(testwin::BoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

DWORD ProcessOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

class Deployment : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW(kLogFolder.c_str(), nullptr);
        DeleteFileW(kLog.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(kLog.c_str());
        RemoveDirectoryW(kLogFolder.c_str());
    }

    // Administrators and SYSTEM change the folder; users only read and run
    // what is in it. Wine keeps no lists (it shows the Unix mode), so there
    // the list asked for is weighed as a list that lets nobody else write.
    static void ExpectKeptToAdministrators(const std::string& folder)
    {
        if (!UnderWine()) {
            EXPECT_EQ(SecurityOf(folder), kSetupCopyFolderSecurity);
            return;
        }
        PSECURITY_DESCRIPTOR asked = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kSetupCopyFolderSecurity, SDDL_REVISION_1,
                                                                         &asked, nullptr));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(asked, &control, &revision);
        EXPECT_TRUE(SecurityIsPrivate(asked));
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        LocalFree(asked);
    }

    // What a silent install puts in place, as the window's install does.
    static void ExpectInstalled()
    {
        ::ExpectInstalled();
        // The setup's copy, whole, and the entry that runs it.
        EXPECT_TRUE(HoldsBytes(SetupCopy(), ReadFile(ZP_SETUP_EXE)));
        EXPECT_FALSE(IsFile(std::string(kFolder) + "\\" + kSetupCopyName)) << "a copy in the application folder";
        ExpectKeptToAdministrators(CopyFolder());
        const std::wstring copy = L"\"" + AnsiToWide(SetupCopy()) + L"\"";
        EXPECT_EQ(EntryValue(L"DisplayName"), std::wstring(L"Corvenna Ostrakine"));
        EXPECT_EQ(EntryValue(L"DisplayVersion"), std::wstring(L"1.0.0.0"));
        EXPECT_EQ(EntryValue(L"Publisher"), std::wstring(L"Corvenna"));
        EXPECT_EQ(EntryValue(L"InstallLocation"), std::wstring(kFolderW));
        EXPECT_EQ(EntryValue(L"DisplayIcon"), std::wstring(kFolderW) + L"\\velkor.exe");
        EXPECT_EQ(EntryValue(L"UninstallString"), copy + L" /UNINSTALL /D=" + kFolderW);
        EXPECT_EQ(EntryValue(L"QuietUninstallString"), copy + L" /UNINSTALL /S /D=" + kFolderW);
        EXPECT_EQ(EntryNumber(L"NoModify"), DWORD(1));
        EXPECT_EQ(EntryNumber(L"NoRepair"), DWORD(1));
        EXPECT_GT(EntryNumber(L"EstimatedSize").value_or(0), DWORD(ReadFile(ZP_SETUP_EXE).size() / 1024));
    }

    // Everything the uninstall removes is gone, the setup's copy and its
    // folder too, as soon as the uninstall has returned: a deployment's
    // reinstall started then must not have its new copy deleted.
    static void ExpectUninstalled()
    {
        EXPECT_FALSE(IsFile(kVelkor));
        EXPECT_FALSE(AppKeyExists());
        EXPECT_FALSE(EntryExists());
        EXPECT_FALSE(IsFile(DesktopShortcut()));
        EXPECT_FALSE(IsFile(StartMenuShortcut()));
        EXPECT_FALSE(IsFolder(CopyFolder())) << "the setup's copy is left";
        EXPECT_TRUE(IsFile(std::string(kFolder) + "\\plovres.exe")) << "the companions stay";
    }

    MachineGuard machine_;
};

TEST_F(Deployment, SilentInstallUpgradeAndQuietUninstall)
{
    EXPECT_EQ(RunToEnd(SetupLine(L"/S /LOG=\"" + kLog + L"\"")), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    EXPECT_TRUE(ProcessesNamed("velkor.exe").empty()) << "an unattended install starts nothing";
    ExpectInstalled();
    const std::wstring log = ReadLog();
    for (const std::wstring& step :
         {std::wstring(L"Install, silent; folder C:\\Corvenna"), std::wstring(L"Staged velkor.exe for C:\\Corvenna\\velkor.exe"),
          L"Staged fb_gds32.dll for " + AnsiToWide(ClientLibraryPath()),
          L"Put in place " + AnsiToWide(SetupCopy()), std::wstring(L"Committed "), std::wstring(L"Process plovres.exe: not running"),
          std::wstring(L"Database server tree: 40 of 40 files to write: "),
          std::wstring(L"Put in place C:\\Corvenna\\Firebird-2.1.1.1\\bin\\install_super.bat"),
          std::wstring(L"Registry: HKEY_LOCAL_MACHINE\\SoftWare\\Corvenna Corp\\ERP\\Ostrakine AppPath = C:\\Corvenna"),
          L"Installed applications: UninstallString = \"" + AnsiToWide(SetupCopy()) + L"\" /UNINSTALL /D=C:\\Corvenna",
          std::wstring(L"Firewall: Authorized application C:\\Corvenna\\plovrec.exe is now enabled in the firewall."),
          std::wstring(L"Message [Corvenna]: ") + W(texts::InstallComplete), std::wstring(L"Exit code 0")})
        EXPECT_TRUE(Holds(log, step));

    // An upgrade, as unattended: the old main executable is replaced.
    WriteFile(kVelkor, "old velkor");
    EXPECT_EQ(RunToEnd(SetupLine(L"/S")), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    EXPECT_TRUE(HoldsBytes(kVelkor, StandIn("velkor.exe")));

    // The quiet command of the entry, run as a deployment tool runs it.
    const std::optional<std::wstring> quiet = EntryValue(L"QuietUninstallString");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(RunToEnd(*quiet), 0u);
    ExpectUninstalled();
}

TEST_F(Deployment, UninstallFromSettingsWithTheWindow)
{
    ASSERT_EQ(RunToEnd(SetupLine(L"/S")), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    const std::optional<std::wstring> command = EntryValue(L"UninstallString");
    ASSERT_TRUE(command);

    testwin::StartedProgram settings(*command);
    HWND window = SetupWindow();
    ASSERT_NE(window, nullptr) << "no window";
    HWND uninstall = ChildWithText(window, W(texts::Uninstall));
    ASSERT_NE(uninstall, nullptr);
    EXPECT_EQ(SendMessageW(uninstall, BM_GETCHECK, 0, 0), BST_CHECKED) << "the window opens in its uninstall mode";
    PostMessageW(ChildWithText(window, W(texts::ExecuteButton)), BM_CLICK, 0, 0);
    Answer(ProcessOf(window), W(u8"Đã tháo dỡ !!!"));
    EXPECT_EQ(ExitCodeOf(settings), 0u);
    ExpectUninstalled();
}

TEST_F(Deployment, RefusedFolderBadLinesAndASecondSetup)
{
    // A folder the ANSI code page cannot spell: refused as the window
    // refuses it, nothing written, the reason in the log.
    const std::wstring refused = L"C:\\Kế toán 会計";
    EXPECT_EQ(RunToEnd(SetupLine(L"/S /LOG=\"" + kLog + L"\" /D=" + refused + L"\\")), 1603u);
    EXPECT_FALSE(IsFolder(WideToUtf8(refused))) << "nothing is written";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(refused.c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "nothing is written";
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    EXPECT_FALSE(AppKeyExists());
    EXPECT_FALSE(EntryExists());
    std::wstring reason = W(texts::UnsupportedFolder);
    reason.replace(reason.find(L"%s"), 2, refused);
    const std::wstring log = ReadLog();
    EXPECT_TRUE(Holds(log, reason));
    EXPECT_TRUE(Holds(log, L"Exit code 1603"));

    // With the window the same folder is refused by a box, and the code at
    // the end says the install failed.
    {
        testwin::StartedProgram setup(SetupLine(L"/D=" + refused));
        HWND window = SetupWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_NE(ChildWithText(window, refused), nullptr) << "the folder given is shown";
        PostMessageW(ChildWithText(window, W(texts::ExecuteButton)), BM_CLICK, 0, 0);
        Answer(setup.pi.dwProcessId, reason);
        PostMessageW(ChildWithText(window, W(texts::CloseButton)), BM_CLICK, 0, 0);
        EXPECT_EQ(ExitCodeOf(setup), 1603u);
    }

    // Lines that run nothing.
    EXPECT_EQ(RunToEnd(SetupLine(L"/S /quiet")), 87u);
    EXPECT_EQ(RunToEnd(SetupLine(L"/LOG= /S")), 87u);
    {
        testwin::StartedProgram help(SetupLine(L"/bogus"));
        Answer(help.pi.dwProcessId, L"/UNINSTALL");
        EXPECT_EQ(ExitCodeOf(help), 87u);
    }

    // A second setup while one runs, silent and with its window; the first
    // is not disturbed and still works.
    testwin::StartedProgram first(SetupLine(L""));
    HWND window = SetupWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(RunToEnd(SetupLine(L"/S")), 1618u);
    {
        testwin::StartedProgram second(SetupLine(L""));
        Answer(second.pi.dwProcessId, W(texts::AnotherSetupRunning));
        EXPECT_EQ(ExitCodeOf(second), 1618u);
    }
    PostMessageW(ChildWithText(window, W(texts::ExecuteButton)), BM_CLICK, 0, 0);
    Answer(first.pi.dwProcessId, W(texts::InstallComplete));
    EXPECT_EQ(ExitCodeOf(first), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    EXPECT_TRUE(HoldsBytes(kVelkor, StandIn("velkor.exe")));
}

// The copy runs elevated whenever an administrator uninstalls, so its
// folder is the setup's alone: a folder found under its name with a list
// that lets anybody write is made private again before the copy goes in,
// and a link found there is not followed.
TEST_F(Deployment, TheCopysFolderIsKeptToAdministrators)
{
    const std::string folder = CopyFolder();
    const std::string maker = folder.substr(0, folder.rfind('\\'));
    // A copy found there is replaced whole.
    RemoveTree(folder);
    CreateDirectoryA(maker.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    WriteFile(SetupCopy(), "planted");
    EXPECT_EQ(RunToEnd(SetupLine(L"/S")), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    EXPECT_TRUE(HoldsBytes(SetupCopy(), ReadFile(ZP_SETUP_EXE)));
    ExpectKeptToAdministrators(folder);
    EXPECT_EQ(RunToEnd(*EntryValue(L"QuietUninstallString")), 0u);
    // Both gone before the command above returned, so that the maker's
    // folder made again below stays.
    EXPECT_FALSE(IsFolder(folder));
    EXPECT_FALSE(IsFolder(maker));

    // A link under the folder's name: the install fails before it writes
    // anything, through the link or in place.
    const std::string elsewhere = "C:\\Elsewhere";
    CreateDirectoryA(maker.c_str(), nullptr);
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    ASSERT_TRUE(testlink::MakeLink(folder, elsewhere));
    EXPECT_EQ(RunToEnd(SetupLine(L"/S /LOG=\"" + kLog + L"\"")), 1603u);
    EXPECT_TRUE(FilesBelow(elsewhere).empty()) << "written through the link";
    EXPECT_FALSE(IsFile(kVelkor)) << "an install half done";
    EXPECT_TRUE(Holds(ReadLog(), L"Exit code 1603"));
    testlink::RemoveLink(folder);
    RemoveDirectoryA(elsewhere.c_str());
}

// The log of an install with the window: the steps, in the folder and file
// the administrator named (Vietnamese names, whatever the code page).
TEST_F(Deployment, WindowInstallWritesItsLog)
{
    testwin::StartedProgram setup(SetupLine(L"/LOG=\"" + kLog + L"\""));
    HWND window = SetupWindow();
    ASSERT_NE(window, nullptr);
    PostMessageW(ChildWithText(window, W(texts::ExecuteButton)), BM_CLICK, 0, 0);
    Answer(setup.pi.dwProcessId, W(texts::InstallComplete));
    EXPECT_EQ(ExitCodeOf(setup), 0u);
    EXPECT_TRUE(EndStartedPrograms());
    const std::wstring log = ReadLog();
    for (const wchar_t* step : {L"Install, with the window; folder C:\\Corvenna", L"Staged plovrec.exe for",
                                L"Put in place C:\\Corvenna\\plovrec.exe",
                                L"Archive: ", L"Desktop shortcut ", L"Started C:\\Corvenna\\Firebird-2.1.1.1\\bin\\install_super.bat",
                                L"Exit code 0"})
        EXPECT_TRUE(Holds(log, step));
    EXPECT_TRUE(Holds(log, L"Application started through the desktop shell") ||
                Holds(log, L"Application: no desktop shell: started by the setup"))
        << "how the application was started";
}

} // namespace
