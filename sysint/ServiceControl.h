// The system's service manager as the setup needs it: which services run a
// given program, and stopping and starting one while waiting for it to get
// there. Every handle of the service manager is held by an owner, so that
// none outlives the call that opened it, whichever way the call ends.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Handles.h"

struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { CloseServiceHandle(h); }
};
using UniqueServiceHandle = UniqueResource<ServiceHandleTraits>;

// A service as the service manager describes it.
struct ServiceEntry {
    std::wstring name;
    std::wstring displayName;
    // The program its command line starts, as written there.
    std::wstring program;
    // SERVICE_STOPPED, SERVICE_RUNNING, SERVICE_STOP_PENDING, ...
    DWORD state = 0;
};

// The program a service's command line starts: the quoted part when it
// begins with a quote; otherwise, as the service manager reads an unquoted
// line, the shortest run of words up to a blank that names an existing
// file (with ".exe" added where it has no extension), or the first word.
std::wstring ProgramOfCommandLine(const std::wstring& commandLine);

// Two paths of one file: the same full path, letter case aside.
bool SamePath(const std::wstring& a, const std::wstring& b);

// The services of the system (drivers aside) whose program is one of
// programs; the system's error in error when the service manager cannot be
// asked (then the list is empty).
std::vector<ServiceEntry> ServicesRunningPrograms(const std::vector<std::wstring>& programs, DWORD& error);

// Lets time pass while a call waits for a service, milliseconds at a time:
// the caller's chance to keep a window answering. Null sleeps.
using ServiceWait = std::function<void(DWORD milliseconds)>;

// Stops the service and waits, up to timeoutMs, until the service manager
// reports it stopped and its process has ended (only then are the files it
// held free). 0 when it stopped (or was not running); ERROR_TIMEOUT when it
// had not within the time; otherwise the system's error.
DWORD StopServiceAndWait(const std::wstring& name, DWORD timeoutMs, const ServiceWait& wait);

// Starts the service and waits, up to timeoutMs, while it is starting. 0
// when it runs (also when it ran already); ERROR_TIMEOUT when still
// starting then, ERROR_SERVICE_NOT_ACTIVE when it stopped instead,
// otherwise the system's error.
DWORD StartServiceAndWait(const std::wstring& name, DWORD timeoutMs, const ServiceWait& wait);

// The state of the named service now; 0 when it cannot be read.
DWORD ServiceStateNow(const std::wstring& name);

// "running", "stopped", "stopping", ... for the log.
const char* ServiceStateName(DWORD state);
