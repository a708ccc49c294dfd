// The database server's stand-ins behave like the server for whoever meets
// them through the system: the tree of the server archive, copied into a
// fresh folder whose name the ANSI code page cannot spell and that has a
// blank in it, runs its install script; the guardian and the server are
// then automatically started services of their own process, running the
// tree's programs, holding the server's files; instsvc stops and removes
// them; a server told to ignore the stop stays STOP_PENDING; and the tests'
// own clean-up ends them whatever state they are in.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/Services.h"

namespace {

using testsvc::ConfigOf;
using testsvc::kGuardian;
using testsvc::kServer;
using testsvc::ServiceState;
using testsvc::StateName;

const std::wstring kSource = L"" ZP_SERVER_TREE;
const std::wstring kBase = L"C:\\Máy chủ CSDL";
const std::wstring kTree = kBase + L"\\Firebird-2.1.1.1";
const std::wstring kBin = kTree + L"\\bin";

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// Copies the files below from into to, folders made as needed.
void CopyTree(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((from + L"\\*").c_str(), &f);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Utf8(from);
    do {
        const std::wstring name = f.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + L"\\" + name, to + L"\\" + name);
        else
            ASSERT_TRUE(CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) << Utf8(name);
    } while (FindNextFileW(h, &f));
    FindClose(h);
}

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = f.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &f));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

std::string ReadFile(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string out(GetFileSize(h, nullptr), '\0');
    DWORD read = 0;
    ::ReadFile(h, &out[0], static_cast<DWORD>(out.size()), &read, nullptr);
    CloseHandle(h);
    out.resize(read);
    return out;
}

// Runs a command line in the tree's bin folder, as the setup runs the
// install script; its exit code, or -1 when it did not end in time.
int Run(const std::wstring& commandLine)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, kBin.c_str(), &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

int RunInstallScript() { return Run(L"cmd.exe /c install_super.bat"); }
int Instsvc(const std::wstring& arguments) { return Run(L"\"" + kBin + L"\\instsvc.exe\" " + arguments); }

// How someone else fares with a file the server may hold: whether it can
// be read, written, or deleted.
struct Access {
    bool read, write, remove;
};

bool Opens(const std::wstring& path, DWORD access)
{
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Whether the file would be deleted: marked for deletion and unmarked again
// before it is closed. Opening for deletion alone is not enough, since a
// running program's file opens so (to be renamed) and still cannot be
// deleted.
bool Deletable(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    disposition.DeleteFile = FALSE;
    if (marked && !SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
        ADD_FAILURE() << Utf8(path) << " could not be kept";
    CloseHandle(h);
    return marked;
}

Access AccessTo(const std::wstring& relative)
{
    const std::wstring path = kTree + L"\\" + relative;
    return {Opens(path, GENERIC_READ), Opens(path, GENERIC_WRITE), Deletable(path)};
}

// The files a running server holds, and one it does not.
const wchar_t* const kHeld[] = {L"security2.fdb", L"firebird.conf", L"bin\\fbserver.exe"};
constexpr wchar_t kFree[] = L"aliases.conf";

bool AllFree()
{
    for (const wchar_t* file : kHeld) {
        const Access a = AccessTo(file);
        if (!a.write || !a.remove)
            return false;
    }
    return true;
}

void ExpectHeld(bool held)
{
    if (!held) {
        // A service reports STOPPED before its process has ended.
        for (int i = 0; i < 200 && !AllFree(); ++i)
            Sleep(50);
    }
    for (const wchar_t* file : kHeld) {
        SCOPED_TRACE(Utf8(file));
        const Access a = AccessTo(file);
        EXPECT_TRUE(a.read);
        EXPECT_EQ(a.write, !held);
        EXPECT_EQ(a.remove, !held);
    }
    const Access free = AccessTo(kFree);
    EXPECT_TRUE(free.read && free.write && free.remove) << "the server holds only its own files";
    EXPECT_NE(GetFileAttributesW((kTree + L"\\" + kFree).c_str()), INVALID_FILE_ATTRIBUTES) << "deletable, not deleted";
}

::testing::AssertionResult InState(const wchar_t* service, DWORD state)
{
    const DWORD found = ServiceState(service);
    if (found == state)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Utf8(service) << " is " << StateName(found) << ", not "
                                         << StateName(state);
}

class ServerStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever an earlier run left in this prefix.
        testsvc::StopAndDeleteServerServices(5);
        RemoveTree(kBase);
        ASSERT_TRUE(CreateDirectoryW(kBase.c_str(), nullptr));
        CopyTree(kSource, kTree);
    }

    void TearDown() override
    {
        DeleteFileW((kTree + L"\\zp_ignore_stop").c_str());
        testsvc::StopAndDeleteServerServices(30);
        RemoveTree(kBase);
        EXPECT_EQ(GetFileAttributesW(kBase.c_str()), INVALID_FILE_ATTRIBUTES) << "the tree is free again";
    }

    static std::string Calls() { return ReadFile(kTree + L"\\zp_calls.log"); }
    static std::string Call(const char* tool, const char* arguments)
    {
        return std::string(tool) + "\t" + Utf8(kBin) + "\t" + arguments + "\r\n";
    }
    static std::string ScriptCalls()
    {
        return Call("instreg.exe", "install -z") + Call("instsvc.exe", "install -auto -superserver -guardian -z") +
               Call("instsvc.exe", "start");
    }
};

TEST_F(ServerStandIn, TheInstallScriptMakesTwoRunningAutomaticServices)
{
    ASSERT_EQ(RunInstallScript(), 0);
    EXPECT_EQ(Calls(), ScriptCalls());

    struct Expected {
        const wchar_t* name;
        const wchar_t* displayName;
        const wchar_t* program;
    };
    const Expected services[] = {{kGuardian, L"Firebird Guardian - DefaultInstance", L"fbguard.exe"},
                                 {kServer, L"Firebird Server - DefaultInstance", L"fbserver.exe"}};
    for (const Expected& e : services) {
        SCOPED_TRACE(Utf8(e.name));
        const auto config = ConfigOf(e.name);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        EXPECT_EQ(config->startType, static_cast<DWORD>(SERVICE_AUTO_START));
        // Quoted: the folder has a blank in it.
        EXPECT_EQ(Utf8(config->binaryPath), Utf8(L"\"" + kBin + L"\\" + e.program + L"\" -s"));
        EXPECT_EQ(Utf8(config->displayName), Utf8(e.displayName));
        EXPECT_TRUE(InState(e.name, SERVICE_RUNNING));
    }
    ExpectHeld(true);

    ASSERT_EQ(Instsvc(L"stop"), 0);
    EXPECT_TRUE(InState(kGuardian, SERVICE_STOPPED));
    EXPECT_TRUE(InState(kServer, SERVICE_STOPPED));
    ExpectHeld(false);

    ASSERT_EQ(Instsvc(L"remove"), 0);
    EXPECT_TRUE(InState(kGuardian, 0));
    EXPECT_TRUE(InState(kServer, 0));
    EXPECT_EQ(Calls(), ScriptCalls() + Call("instsvc.exe", "stop") + Call("instsvc.exe", "remove"));
}

TEST_F(ServerStandIn, TheScriptRunsAgainOverRunningServices)
{
    // As an upgrade runs it over the installed server.
    ASSERT_EQ(RunInstallScript(), 0);
    ASSERT_EQ(RunInstallScript(), 0);
    EXPECT_EQ(Calls(), ScriptCalls() + ScriptCalls());
    EXPECT_TRUE(InState(kGuardian, SERVICE_RUNNING));
    EXPECT_TRUE(InState(kServer, SERVICE_RUNNING));
    ExpectHeld(true);
}

TEST_F(ServerStandIn, AServerThatIgnoresTheStopStaysStopPending)
{
    ASSERT_EQ(RunInstallScript(), 0);
    const HANDLE marker = CreateFileW((kTree + L"\\zp_ignore_stop").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    CloseHandle(marker);

    EXPECT_EQ(Instsvc(L"stop"), 1) << "the tool reports the server that did not stop";
    EXPECT_TRUE(InState(kGuardian, SERVICE_STOPPED));
    EXPECT_TRUE(InState(kServer, SERVICE_STOP_PENDING));
    Sleep(2000);
    EXPECT_TRUE(InState(kServer, SERVICE_STOP_PENDING)) << "it never stops";
    ExpectHeld(true);

    // The tests' clean-up ends it all the same, and says it had to.
    EXPECT_FALSE(testsvc::StopAndDeleteServerServices(2));
    EXPECT_TRUE(InState(kGuardian, 0));
    EXPECT_TRUE(InState(kServer, 0));
    ExpectHeld(false);
}

TEST_F(ServerStandIn, TheTestsCleanUpStopsAndDeletesRunningServices)
{
    ASSERT_EQ(RunInstallScript(), 0);
    EXPECT_TRUE(testsvc::StopAndDeleteServerServices(30));
    EXPECT_TRUE(InState(kGuardian, 0));
    EXPECT_TRUE(InState(kServer, 0));
    ExpectHeld(false);
    // Nothing to do the second time.
    EXPECT_TRUE(testsvc::StopAndDeleteServerServices(30));
}

} // namespace
