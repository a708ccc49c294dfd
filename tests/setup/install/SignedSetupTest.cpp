// The setup as it ships, signed (tests/static/check_signing.sh signs a copy
// with a throwaway certificate): started as a program on its own, with no
// worker library beside it, it opens its window and installs, as a user
// would have it do. A signature that broke the image, its resources or the
// worker library it carries would show here.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/setup/install/InstallSupport.h"
#include "base/Text.h"
#include "setup/Texts.h"
#include "tests/support/Windows.h"

namespace {

using namespace inst;

using testwin::ChildWithText;

TEST(SignedSetup, StartsAndInstalls)
{
    MachineGuard machine;
    std::wstring cmd = L"\"" + AnsiToWide(ZP_SIGNED_SETUP) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << ZP_SIGNED_SETUP;
    CloseHandle(pi.hThread);
    struct EndIfRunning {
        HANDLE process;
        ~EndIfRunning()
        {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 99);
            CloseHandle(process);
        }
    } end{pi.hProcess};

    HWND main = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            HWND w = FindWindowW(L"TuUpd", L"Setup Corvenna Ostrakine 10");
            return (main = w && IsWindowVisible(w) ? w : nullptr) != nullptr;
        },
        60))
        << "the window did not appear";
    HWND install = ChildWithText(main, Utf8ToWide(texts::Install));
    HWND execute = ChildWithText(main, Utf8ToWide(texts::ExecuteButton));
    ASSERT_TRUE(install && execute);
    EXPECT_EQ(SendMessageW(install, BM_GETCHECK, 0, 0), BST_CHECKED) << "install is the choice on a fresh machine";
    PostMessageW(execute, BM_CLICK, 0, 0);

    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = FindWindowW(L"#32770", L"Corvenna")) != nullptr; }, 120))
        << "no completion message";
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    EXPECT_EQ(std::wstring(text), Utf8ToWide(texts::InstallComplete));
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0) << "the setup did not end";
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(HoldsBytes(std::string(kFolder) + "\\velkor.exe", StandIn("velkor.exe")));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), StandIn("fb_gds32.dll")));
    EXPECT_TRUE(IsFile(std::string(kServerFolder) + "\\bin\\install_super.bat"));
    EXPECT_EQ(AppPathValue(), std::string(kFolder));
}

} // namespace
