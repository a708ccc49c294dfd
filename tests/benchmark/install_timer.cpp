// Times one install inside a Wine prefix and reports its peak memory, for
// the install benchmark (scripts/benchmark-install.sh). Not a test.
//
//   install_timer setup <Setup.exe>
//       starts the setup, presses its execute button and times from the
//       press to the completion box, as a user sees it; then answers the box
//       and waits for the setup to end.
//   install_timer run <command line>
//       times a peer installer from its start to its end (msiexec /qn, an
//       NSIS installer with /S).
//
// One line on standard output: "seconds=<s> peak=<bytes> exit=<code>", or
// "error=<what>" and exit code 1. Peak memory is the process's peak working
// set, read every few milliseconds while it runs (a process that has ended
// can no longer be asked).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/Text.h"
#include "setup/Texts.h"
#include "tests/support/Windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// The rhythm of the watch: fine enough for installs of a second or more,
// coarse enough to leave the CPU to the installer.
constexpr auto kPoll = std::chrono::milliseconds(5);

struct Started {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

Started Start(std::wstring commandLine)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    Started s;
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        s.process = pi.hProcess;
        s.pid = pi.dwProcessId;
    }
    return s;
}

// The largest peak working set seen so far.
void SamplePeak(HANDLE process, SIZE_T& peak)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters))
        peak = std::max(peak, counters.PeakWorkingSetSize);
}

int Fail(const char* what)
{
    std::printf("error=%s\n", what);
    return 1;
}

void Report(Clock::duration elapsed, SIZE_T peak, DWORD exitCode)
{
    std::printf("seconds=%.3f peak=%llu exit=%lu\n", std::chrono::duration<double>(elapsed).count(),
                static_cast<unsigned long long>(peak), static_cast<unsigned long>(exitCode));
}

int TimeSetup(const std::wstring& exe)
{
    const Started setup = Start(L"\"" + exe + L"\"");
    if (!setup.process)
        return Fail("setup-not-started");
    HWND window = testwin::WaitFor([] { return testwin::ShownWindow(L"TuUpd", nullptr); }, 120);
    if (!window)
        return Fail("no-window");
    HWND button = testwin::ChildWithText(window, Utf8ToWide(texts::ExecuteButton));
    if (!button)
        return Fail("no-execute-button");
    // The window at rest before the press: what it did to appear is not the
    // install's.
    WaitForInputIdle(setup.process, 30000);

    SIZE_T peak = 0;
    const Clock::time_point pressed = Clock::now();
    PostMessageW(button, BM_CLICK, 0, 0);
    HWND box = nullptr;
    const Clock::time_point limit = pressed + std::chrono::minutes(10);
    while (!(box = testwin::VisibleBoxOfProcess(setup.pid))) {
        SamplePeak(setup.process, peak);
        if (WaitForSingleObject(setup.process, 0) == WAIT_OBJECT_0)
            return Fail("setup-ended-without-box");
        if (Clock::now() > limit)
            return Fail("no-completion-box");
        std::this_thread::sleep_for(kPoll);
    }
    const Clock::duration elapsed = Clock::now() - pressed;
    SamplePeak(setup.process, peak);
    if (testwin::BoxText(box) != Utf8ToWide(texts::InstallComplete))
        return Fail("not-the-completion-box");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(setup.process, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(setup.process, &exitCode);
    CloseHandle(setup.process);
    Report(elapsed, peak, exitCode);
    return 0;
}

int TimeProgram(const std::wstring& commandLine)
{
    SIZE_T peak = 0;
    const Clock::time_point started = Clock::now();
    const Started program = Start(commandLine);
    if (!program.process)
        return Fail("not-started");
    while (WaitForSingleObject(program.process, 0) == WAIT_TIMEOUT) {
        SamplePeak(program.process, peak);
        if (Clock::now() - started > std::chrono::minutes(10)) {
            TerminateProcess(program.process, 9);
            return Fail("timeout");
        }
        std::this_thread::sleep_for(kPoll);
    }
    const Clock::duration elapsed = Clock::now() - started;
    SamplePeak(program.process, peak);
    DWORD exitCode = 0;
    GetExitCodeProcess(program.process, &exitCode);
    CloseHandle(program.process);
    Report(elapsed, peak, exitCode);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return Fail("usage: install_timer setup <Setup.exe> | run <command line>");
    const std::wstring mode = argv[1];
    if (mode == L"setup")
        return TimeSetup(argv[2]);
    if (mode == L"run") {
        std::wstring commandLine;
        for (int i = 2; i < argc; ++i) {
            if (i > 2)
                commandLine += L' ';
            const std::wstring arg = argv[i];
            commandLine += arg.find(L' ') != std::wstring::npos ? L"\"" + arg + L"\"" : arg;
        }
        return TimeProgram(commandLine);
    }
    return Fail("unknown-mode");
}
