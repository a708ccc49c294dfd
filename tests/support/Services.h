// The database server's two services as the tests meet them in Wine's
// service manager: their state and configuration, and ending them. The
// server's install script makes them automatically started services that
// run on after the program that started them and hold the server's files,
// so every test that runs the script ends them afterwards:
// StopAndDeleteServerServices.
//
// Under Wine the service processes end with the last other program of the
// prefix (and start again with the next one, being automatic), so a
// service left registered reappears in the next test, from whatever tree
// its path still names.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testsvc {

inline constexpr wchar_t kGuardian[] = L"FirebirdGuardianDefaultInstance";
inline constexpr wchar_t kServer[] = L"FirebirdServerDefaultInstance";

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ServiceHandle()
    {
        if (h_)
            CloseServiceHandle(h_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

// The service opened with the access given; empty when there is none, with
// the reason in GetLastError.
inline ServiceHandle OpenNamedService(const wchar_t* name, DWORD access)
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return ServiceHandle();
    const SC_HANDLE service = OpenServiceW(manager, name, access);
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    SetLastError(error);
    return ServiceHandle(service);
}

inline std::optional<SERVICE_STATUS_PROCESS> StatusOf(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &size))
        return std::nullopt;
    return status;
}

// SERVICE_RUNNING, SERVICE_STOP_PENDING, ...; 0 when there is no such
// service.
inline DWORD ServiceState(const wchar_t* name)
{
    ServiceHandle service = OpenNamedService(name, SERVICE_QUERY_STATUS);
    if (!service)
        return 0;
    const auto status = StatusOf(service.get());
    return status ? status->dwCurrentState : 0;
}

// The state's name, for failure messages.
inline const char* StateName(DWORD state)
{
    switch (state) {
    case 0: return "no service";
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "unknown state";
    }
}

struct ServiceConfig {
    DWORD type = 0;
    DWORD startType = 0;
    std::wstring binaryPath;
    std::wstring displayName;
};

inline std::optional<ServiceConfig> ConfigOf(const wchar_t* name)
{
    ServiceHandle service = OpenNamedService(name, SERVICE_QUERY_CONFIG);
    if (!service)
        return std::nullopt;
    DWORD size = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, size, &size))
        return std::nullopt;
    return ServiceConfig{config->dwServiceType, config->dwStartType,
                         config->lpBinaryPathName ? config->lpBinaryPathName : L"",
                         config->lpDisplayName ? config->lpDisplayName : L""};
}

// Stops the service, waiting up to the seconds given for it to stop; a
// service still running then has its process ended. True when the service
// was not running or stopped by itself in time; false when it had to be
// ended (or could not be).
inline bool StopService(const wchar_t* name, int seconds)
{
    ServiceHandle service = OpenNamedService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service)
        return true;
    auto status = StatusOf(service.get());
    if (!status || status->dwCurrentState == SERVICE_STOPPED)
        return true;
    // The process is taken before the stop: a stopped service has none.
    HANDLE process = status->dwProcessId
                         ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, status->dwProcessId)
                         : nullptr;
    SERVICE_STATUS ignored{};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored);
    bool stopped = false;
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    do {
        status = StatusOf(service.get());
        stopped = !status || status->dwCurrentState == SERVICE_STOPPED;
        if (!stopped)
            Sleep(50);
    } while (!stopped && GetTickCount64() < end);
    if (process) {
        if (stopped) {
            // Its files are let go of only when the process has ended.
            WaitForSingleObject(process, 10000);
        } else {
            TerminateProcess(process, 1);
            // Wine's service manager goes on reporting STOP_PENDING for a
            // process that was ended; the process itself tells.
            WaitForSingleObject(process, 10000);
        }
        CloseHandle(process);
    }
    return stopped;
}

// Deletes the service; true when it is gone (or was never there).
inline bool DeleteNamedService(const wchar_t* name)
{
    {
        ServiceHandle service = OpenNamedService(name, DELETE);
        if (!service)
            return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
            return false;
    }
    // The service manager lets it go once the last handle is closed.
    for (int i = 0; i < 100; ++i) {
        if (!OpenNamedService(name, SERVICE_QUERY_STATUS) && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return true;
        Sleep(50);
    }
    return false;
}

// Ends the server's two services the way an administrator would: stops the
// guardian first (so that it does not start the server again), then the
// server, each given up to the seconds given before its process is ended,
// and deletes both. True when both stopped by themselves (or were not
// running) and are gone; the services are gone and their files free either
// way, unless the service manager refused.
inline bool StopAndDeleteServerServices(int seconds = 30)
{
    const bool guardianStopped = StopService(kGuardian, seconds);
    const bool serverStopped = StopService(kServer, seconds);
    const bool guardianDeleted = DeleteNamedService(kGuardian);
    const bool serverDeleted = DeleteNamedService(kServer);
    return guardianStopped && serverStopped && guardianDeleted && serverDeleted;
}

} // namespace testsvc
