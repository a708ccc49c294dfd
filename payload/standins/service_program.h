// The service half of the server's stand-in programs (fbserver.exe and
// fbguard.exe): a program started by the service manager with -s that runs
// one service of its own process until it is told to stop.
//
// Started, it reports START_PENDING, opens the files it holds (below the
// tree's top folder, each readable by others but neither writable nor
// deletable while held, as the real server holds its files), then RUNNING,
// accepting STOP and SHUTDOWN. Told to stop it reports STOP_PENDING,
// closes the files and reports STOPPED; the program then ends.
//
// A server that does not stop: when a file named zp_ignore_stop is in the
// tree's top folder at the time the stop (or shutdown) arrives, the server
// reports STOP_PENDING once, with no progress after, and goes on running,
// holding its files, until its process is ended; the guardian stops as
// usual. Tests make the file to see what happens to a server that hangs.
//
// Started without -s the program does nothing and ends with exit code 2.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "payload/standins/server_tree.h"

namespace standin {

struct ServiceProgram {
    const wchar_t* name;
    // Paths relative to the tree's top folder, and whether the program
    // writes the file (so opens it for writing too).
    struct HeldFile {
        const wchar_t* path;
        bool write;
    };
    std::vector<HeldFile> files;
    bool mayIgnoreStop = false;
};

namespace detail {

inline const ServiceProgram* g_program = nullptr;
inline SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
inline HANDLE g_stopEvent = nullptr;
// The handler runs on the dispatcher's thread, the service on its own: one
// status, reported under a lock.
inline SRWLOCK g_statusLock = SRWLOCK_INIT;
inline SERVICE_STATUS g_status{};

inline void Report(DWORD state, DWORD waitHintMs = 0, DWORD exitCode = NO_ERROR)
{
    AcquireSRWLockExclusive(&g_statusLock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    g_status.dwCheckPoint = pending && g_status.dwCurrentState == state ? g_status.dwCheckPoint + 1 : pending ? 1 : 0;
    g_status.dwCurrentState = state;
    g_status.dwWaitHint = waitHintMs;
    g_status.dwWin32ExitCode = exitCode;
    g_status.dwControlsAccepted =
        state == SERVICE_START_PENDING || state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    SetServiceStatus(g_statusHandle, &g_status);
    ReleaseSRWLockExclusive(&g_statusLock);
}

inline bool IgnoresStop()
{
    if (!g_program->mayIgnoreStop)
        return false;
    const std::wstring marker = TreeFolder() + L"\\zp_ignore_stop";
    return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline DWORD WINAPI Handler(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (IgnoresStop()) {
            // Says it is stopping and never does: no further checkpoint.
            Report(SERVICE_STOP_PENDING, 5000);
            return NO_ERROR;
        }
        Report(SERVICE_STOP_PENDING, 5000);
        SetEvent(g_stopEvent);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

inline HANDLE Hold(const std::wstring& path, bool write)
{
    return CreateFileW(path.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline void WINAPI Main(DWORD, wchar_t**)
{
    g_statusHandle = RegisterServiceCtrlHandlerExW(g_program->name, Handler, nullptr);
    if (!g_statusHandle)
        return;
    Report(SERVICE_START_PENDING, 3000);
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_stopEvent) {
        Report(SERVICE_STOPPED, 0, GetLastError());
        return;
    }
    // A file that is missing or held by someone else is not held; the
    // service runs all the same, as the real one would until a client
    // needed the file.
    std::vector<HANDLE> held;
    const std::wstring tree = TreeFolder();
    for (const ServiceProgram::HeldFile& f : g_program->files)
        held.push_back(Hold(tree + L"\\" + f.path, f.write));
    Report(SERVICE_RUNNING);

    WaitForSingleObject(g_stopEvent, INFINITE);
    for (HANDLE h : held)
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    CloseHandle(g_stopEvent);
    Report(SERVICE_STOPPED);
}

} // namespace detail

// The program's whole work: runs the service when started with -s by the
// service manager; gives the exit code.
inline int RunServiceProgram(const ServiceProgram& program)
{
    bool asService = false;
    for (int i = 1; i < __argc; ++i)
        if (lstrcmpiW(__wargv[i], L"-s") == 0)
            asService = true;
    if (!asService)
        return 2; // the stand-in runs only as a service
    detail::g_program = &program;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(program.name), detail::Main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

} // namespace standin
