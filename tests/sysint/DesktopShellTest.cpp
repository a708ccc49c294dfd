// Starting a program as the desktop's user: the way through Wine's real
// desktop shell (it starts the program in the folder asked for), the
// apartments a caller may already be in, the failures that mean there is no
// desktop shell and those that do not, COM paired on every way out; and the
// choice between the desktop shell and the plain start, with a fake shell.
//
// Wine starts the program from the caller's process and keeps no separate
// elevated token, so what can be seen here is what is asked for and where
// the program runs, not with which rights.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/Com.h"
#include "base/Text.h"
#include "sysint/DesktopShell.h"
#include "tests/support/FakeDesktopShell.h"
#include "tests/support/Windows.h"

namespace {

const std::wstring kProgram = Utf8ToWide(ZP_STARTED_EXE);

// A fresh folder below the temporary folder, with a Vietnamese name, where
// the started program leaves its note.
class Folder {
public:
    Folder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"zp kh\u1EDFi \u0111\u1ED9ng " + std::to_wstring(GetCurrentProcessId());
        Remove();
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() { Remove(); }
    const std::wstring& Path() const { return path_; }
    std::wstring Note() const { return path_ + L"\\started.txt"; }

    // The folder the program says it ran in, once it has said it.
    std::wstring StartedIn() const
    {
        std::wstring text;
        testwin::WaitUntil([&] { return Read(text); }, 60);
        return text;
    }

private:
    bool Read(std::wstring& text) const
    {
        HANDLE f = CreateFileW(Note().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        wchar_t buffer[MAX_PATH * 2] = {};
        DWORD read = 0;
        const BOOL ok = ReadFile(f, buffer, sizeof buffer - sizeof(wchar_t), &read, nullptr);
        CloseHandle(f);
        text.assign(buffer, read / sizeof(wchar_t));
        return ok && read > 0;
    }
    void Remove()
    {
        testwin::WaitUntil([&] { return DeleteFileW(Note().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 30);
        RemoveDirectoryW(path_.c_str());
    }

    std::wstring path_;
};

// ------------------------------------------------- the system's shell

// Initialisations that succeeded and uninitialisations, to see them paired.
int g_initialized = 0;
int g_uninitialized = 0;

HRESULT WINAPI CountedInitialize(LPVOID reserved, DWORD flags)
{
    const HRESULT hr = CoInitializeEx(reserved, flags);
    if (SUCCEEDED(hr))
        ++g_initialized;
    return hr;
}
HRESULT WINAPI FailedInitialize(LPVOID, DWORD) { return E_OUTOFMEMORY; }
void WINAPI CountedUninitialize()
{
    ++g_uninitialized;
    CoUninitialize();
}
HRESULT WINAPI NoShellWindows(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out)
{
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
}

struct Route {
    const char* name;
    decltype(&::CoInitializeEx) initialize;
    decltype(&::CoCreateInstance) create;
    DWORD callerApartment; // the caller's own COM, or 0 for none
    bool noDesktop;
    HRESULT result;
    bool started;
};

std::ostream& operator<<(std::ostream& os, const Route& r) { return os << r.name; }

class SystemShell : public ::testing::TestWithParam<Route> {};

TEST_P(SystemShell, OpensInTheFolderOrSaysWhyNot)
{
    const Route& r = GetParam();
    Folder folder;
    g_initialized = g_uninitialized = 0;
    const DesktopShellCom com = {r.initialize, CountedUninitialize, r.create};
    DesktopShell::Answer answer;
    {
        // The window's thread of a program may have COM running already.
        std::unique_ptr<ComScope> caller;
        if (r.callerApartment)
            caller = std::make_unique<ComScope>(r.callerApartment);
        answer = SystemDesktopShell(com).Open(kProgram, folder.Path(), SW_SHOWMINNOACTIVE);
        EXPECT_EQ(g_uninitialized, g_initialized) << "COM is left as the call found it";
    }
    EXPECT_EQ(answer.noDesktop, r.noDesktop);
    EXPECT_EQ(answer.result, r.result) << std::hex << answer.result;
    if (r.started) {
        EXPECT_EQ(folder.StartedIn(), folder.Path());
    }
}

const Route kRoutes[] = {
    {"the desktop's shell", CountedInitialize, ::CoCreateInstance, 0, false, S_OK, true},
    {"a caller in a single-threaded apartment", CountedInitialize, ::CoCreateInstance, COINIT_APARTMENTTHREADED,
     false, S_OK, true},
    {"a caller in the multithreaded apartment", CountedInitialize, ::CoCreateInstance, COINIT_MULTITHREADED, false,
     S_OK, true},
    // A service, or a session without Explorer.
    {"no shell windows", CountedInitialize, NoShellWindows, 0, true, REGDB_E_CLASSNOTREG, false},
    // Nothing is known about a desktop then; it is not taken as absent.
    {"COM does not start", FailedInitialize, ::CoCreateInstance, 0, false, E_OUTOFMEMORY, false},
};

INSTANTIATE_TEST_SUITE_P(Routes, SystemShell, ::testing::ValuesIn(kRoutes));

// ----------------------------------------- desktop shell or plain start

struct Choice {
    const char* name;
    DesktopShell::Answer answer;
    bool programExists;
    // Expected:
    bool throughDesktop;
    bool started;
    bool plainStart; // the program ran, started the plain way
};

std::ostream& operator<<(std::ostream& os, const Choice& c) { return os << c.name; }

class StartAsUser : public ::testing::TestWithParam<Choice> {};

TEST_P(StartAsUser, UsesThePlainStartOnlyWithoutADesktopShell)
{
    const Choice& c = GetParam();
    Folder folder;
    const std::wstring program = c.programExists ? kProgram : folder.Path() + L"\\missing.exe";
    const FakeDesktopShell shell(c.answer);

    const UserStart start = StartAsDesktopUser(program, folder.Path(), SW_SHOWMINNOACTIVE, shell);

    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, program);
    EXPECT_EQ(shell.calls[0].folder, folder.Path());
    EXPECT_EQ(shell.calls[0].show, SW_SHOWMINNOACTIVE);
    EXPECT_EQ(start.throughDesktop, c.throughDesktop);
    EXPECT_EQ(start.shell, c.answer.result) << "the shell's answer is kept for the caller to report";
    EXPECT_EQ(start.started, c.started);
    if (c.plainStart) {
        EXPECT_EQ(folder.StartedIn(), folder.Path());
    }
}

const Choice kChoices[] = {
    {"the desktop shell takes it", {false, S_OK}, true, true, true, false},
    // Starting it with the caller's rights instead is what must not happen.
    {"the desktop shell refuses", {false, E_ACCESSDENIED}, true, true, false, false},
    {"no desktop shell", {true, S_FALSE}, true, false, true, true},
    {"no desktop shell, no program", {true, REGDB_E_CLASSNOTREG}, false, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Choices, StartAsUser, ::testing::ValuesIn(kChoices));

} // namespace
