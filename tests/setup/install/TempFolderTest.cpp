// The setup, elevated, against what a standard user's programs can put in
// the temporary folders before it starts: links named like the folders of
// earlier runs, and files under every name the system's 16-bit counter
// gives; and a temporary folder that is missing, for a setup that is not
// elevated. Links are made on the Unix side of Wine, which lists a link to
// a folder as Windows lists a junction (0x410).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/reporting/Ezippilot.h"
#include "base/Security.h"
#include "base/Handles.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "tests/setup/install/InstallSupport.h"
#include "tests/support/UnixLink.h"
#include "ui/Application.h"

namespace {

using namespace inst;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

std::string WindowsFolder()
{
    char windows[MAX_PATH + 1] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

class TemporaryFolders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }

    static void InstallAndClose()
    {
        Session s;
        RunSetup(s, [](User& u) {
            u.Click("bt_NangCap");
            const Box done = u.AnswerBox();
            EXPECT_EQ(done.text, W(texts::InstallComplete));
        });
        EXPECT_TRUE(s.closed);
        EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
        EXPECT_TRUE(HoldsBytes(std::string(kFolder) + "\\velkor.exe", StandIn("velkor.exe")));
        EXPECT_TRUE(EndStartedPrograms());
    }

    MachineGuard machine_;
};

// A link named like a folder an earlier run left, in every folder the
// setup or an older one cleans, leading to a folder of somebody's files:
// an install and an upgrade leave the files all there.
TEST_F(TemporaryFolders, LinksNamedLikeLeftFoldersLeadNowhere)
{
    const std::string victim = "C:\\zp-victim";
    CreateDirectoryA(victim.c_str(), nullptr);
    const std::vector<std::string> files = {"ledger.db", "notes.txt", "report.pdf"};
    for (const std::string& name : files)
        WriteFile(victim + "\\" + name, "somebody's " + name);
    CreateDirectoryA((victim + "\\inner").c_str(), nullptr);
    WriteFile(victim + "\\inner\\deep.txt", "deep");

    std::vector<std::string> links;
    for (const std::string& folder : {TempFolder(), WindowsFolder() + "\\Temp\\"}) {
        const std::string link = folder + "ZPWork-0123456789abcdef0123456789abcdef";
        if (testlink::MakeLink(link, victim))
            links.push_back(link);
    }
    if (links.empty())
        GTEST_SKIP() << "no symbolic link can be made here";

    InstallAndClose(); // install
    InstallAndClose(); // upgrade

    for (const std::string& link : links)
        testlink::RemoveLink(link);
    for (const std::string& name : files)
        EXPECT_TRUE(HoldsBytes(victim + "\\" + name, "somebody's " + name));
    EXPECT_TRUE(HoldsBytes(victim + "\\inner\\deep.txt", "deep"));
    RemoveTree(victim);
}

// A file under each name the system's counter can give ("zip0zip" to
// "zipFFFFzip"), made before the setup starts by somebody who could then
// rewrite it: the install writes none of them and deletes none. Disabled
// for now: made and read back one by one through Wine, the 65536 files take
// longer than the test's time; they are to be made from the Unix side.
TEST_F(TemporaryFolders, DISABLED_FilesMadeUnderEveryCounterNameAreNeverUsed)
{
    const std::wstring folder = AnsiToWide(TempFolder());
    const std::string planted = "somebody's archive";
    auto name = [&](unsigned n) {
        wchar_t text[16];
        swprintf(text, 16, L"zip%Xzip", n);
        return folder + text;
    };
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        UniqueFile file(CreateFileW(name(n).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.valid()) << n;
        DWORD done = 0;
        ::WriteFile(file.get(), planted.data(), static_cast<DWORD>(planted.size()), &done, nullptr);
    }

    InstallAndClose();

    unsigned changed = 0;
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        UniqueFile file(CreateFileW(name(n).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        char bytes[64] = {};
        DWORD got = 0;
        if (!file || !::ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr) || std::string(bytes, got) != planted)
            ++changed;
        file.reset();
        DeleteFileW(name(n).c_str());
    }
    EXPECT_EQ(changed, 0u) << "the setup wrote or deleted a file somebody made";
}

// The child side of the next test: the setup, not elevated, with a
// temporary folder that is not there.
TEST(MissingTemporaryFolderChild, NamesTheFolderAndGoesBackToIdle)
{
    char missing[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("ZP_MISSING_TEMP", missing, MAX_PATH))
        GTEST_SKIP() << "started by MissingTemporaryFolder only";
    ASSERT_FALSE(ProcessIsElevated());
    Application().Initialize();
    const std::wstring expected = AnsiToWide(std::string("Cannot use the temporary folder ") + missing + ": " +
                                             SystemErrorText(ERROR_PATH_NOT_FOUND));
    Session s;
    RunSetup(s, [&](User& u) {
        u.Click("bt_NangCap");
        const Box box = u.AnswerBox();
        EXPECT_EQ(box.caption, L"Corvenna");
        EXPECT_EQ(box.text, expected);
        EXPECT_EQ(box.icon, Icon::Error);
        ASSERT_TRUE(u.WaitForIdle());
        EXPECT_EQ(u.Text("lbl_ThongBao"), W(texts::FolderCaption));
        EXPECT_EQ(u.Progress(), 0);
        u.Click("bt_Dong");
    });
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_FALSE(IsFile(std::string(kFolder) + "\\velkor.exe"));
}

// The same program run again with the process's limited token (an
// administrator's programs that are not elevated) and TEMP and TMP naming a
// folder that does not exist.
TEST_F(TemporaryFolders, AMissingTemporaryFolderIsNamedAndTheWindowIsIdle)
{
    UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size))
        GTEST_SKIP() << "no limited token to run with";
    UniqueHandle limited(linked.LinkedToken);

    const std::string missing = "C:\\zp-missing-temp";
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --gtest_filter=MissingTemporaryFolderChild.*";
    char temp[MAX_PATH] = {}, tmp[MAX_PATH] = {};
    GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
    GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
    SetEnvironmentVariableA("TEMP", (missing + "\\").c_str());
    SetEnvironmentVariableA("TMP", (missing + "\\").c_str());
    SetEnvironmentVariableA("ZP_MISSING_TEMP", missing.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessAsUserA(limited.get(), nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &child);
    SetEnvironmentVariableA("TEMP", temp);
    SetEnvironmentVariableA("TMP", tmp);
    SetEnvironmentVariableA("ZP_MISSING_TEMP", nullptr);
    ASSERT_TRUE(started) << GetLastError();
    UniqueHandle process(child.hProcess), thread(child.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 300000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u) << "the setup's run without a temporary folder failed (its output above)";
    EXPECT_FALSE(IsFolder(missing));
}

} // namespace
