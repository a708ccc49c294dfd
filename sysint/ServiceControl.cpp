/*
 * Finds the services whose command line starts a given program, and stops or starts a service
 * while polling its state until a deadline. ServicesRunningPrograms enumerates Win32 services,
 * reads each one's configured command line, extracts the program with ProgramOfCommandLine and
 * compares it with SamePath. The stop and start calls fix one deadline from GetTickCount64 on
 * entry. They poll every kPollMs or less through Pass, which hands the time to the caller's wait
 * or sleeps. Errors they return are GetLastError values read straight after the call that failed.
 */
#include "sysint/ServiceControl.h"

#include <optional>

namespace {

// How often a state is asked while waiting for it to change.
constexpr DWORD kPollMs = 100;

UniqueServiceHandle OpenManager(DWORD access) { return UniqueServiceHandle(OpenSCManagerW(nullptr, nullptr, access)); }

UniqueServiceHandle OpenNamed(SC_HANDLE manager, const std::wstring& name, DWORD access)
{
    return UniqueServiceHandle(OpenServiceW(manager, name.c_str(), access));
}

// An empty result leaves GetLastError holding the failure, which the callers return at once.
std::optional<SERVICE_STATUS_PROCESS> StatusOf(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &size))
        return std::nullopt;
    return status;
}

// The command line the service manager starts the service with; empty
// when it cannot be read.
std::wstring CommandLineOf(SC_HANDLE manager, const std::wstring& name)
{
    const UniqueServiceHandle service = OpenNamed(manager, name, SERVICE_QUERY_CONFIG);
    if (!service)
        return {};
    DWORD size = 0;
    // The first call passes no buffer only to learn the size, so it must fail with
    // ERROR_INSUFFICIENT_BUFFER; any other outcome, or a size of 0, gives empty text. The buffer
    // is raw bytes because the configuration's strings are stored after the structure inside the
    // same buffer.
    QueryServiceConfigW(service.get(), nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, size, &size) || !config->lpBinaryPathName)
        return {};
    // The string is copied out before the buffer it points into is freed.
    return config->lpBinaryPathName;
}

// Directories do not count, so an existing folder such as "C:\Program" is never taken as the
// program.
bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The first call gives the size including the terminator, and the second gives the length without
// it. A length that does not fit, or a failure, falls back to the path as given.
std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

void Pass(const ServiceWait& wait, DWORD milliseconds)
{
    if (wait)
        wait(milliseconds);
    else
        Sleep(milliseconds);
}

// Milliseconds left until deadline (a GetTickCount64 time), 0 once past.
DWORD Left(ULONGLONG deadline)
{
    const ULONGLONG now = GetTickCount64();
    // deadline − now never exceeds the timeoutMs the deadline was built from, so the cast to DWORD
    // cannot cut the value.
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

} // namespace

std::wstring ProgramOfCommandLine(const std::wstring& commandLine)
{
    // Leading blanks and tabs are skipped; a line of only blanks gives empty text.
    size_t start = commandLine.find_first_not_of(L" \t");
    if (start == std::wstring::npos)
        return {};
    if (commandLine[start] == L'"') {
        const size_t end = commandLine.find(L'"', start + 1);
        // A quoted program is the text up to the closing quote, or to the end of the line when
        // there is none. For example "\"C:\A B\s.exe\" -k" gives C:\A B\s.exe.
        return commandLine.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    }
    // Unquoted: "C:\Program Files\x\prog.exe -s" is tried as "C:\Program"
    // first, then "C:\Program Files\x\prog.exe", as the service manager
    // itself tries it.
    for (size_t blank = commandLine.find_first_of(L" \t", start);; blank = commandLine.find_first_of(L" \t", blank + 1)) {
        // Each pass widens the candidate to the next blank, and the last pass takes the whole rest
        // of the line.
        const std::wstring candidate = commandLine.substr(start, blank == std::wstring::npos ? blank : blank - start);
        if (IsFile(candidate))
            return candidate;
        const size_t name = candidate.find_last_of(L"\\/");
        // ".exe" is tried only when the last path element has no dot. The search for '.' starts at
        // the last separator, so "C:\x.y\prog" still tries "C:\x.y\prog.exe".
        if (candidate.find(L'.', name == std::wstring::npos ? 0 : name) == std::wstring::npos &&
            IsFile(candidate + L".exe"))
            return candidate + L".exe";
        if (blank == std::wstring::npos)
            break;
    }
    // When no prefix names a file, the first word is returned, so a program that is missing still
    // yields a path to compare.
    const size_t blank = commandLine.find_first_of(L" \t", start);
    return commandLine.substr(start, blank == std::wstring::npos ? blank : blank - start);
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    // Empty paths never match. Both paths are made full against the current directory and compared
    // ordinally, ignoring case; the files themselves are not opened.
    return !a.empty() && !b.empty() &&
           CompareStringOrdinal(FullPath(a).c_str(), -1, FullPath(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::vector<ServiceEntry> ServicesRunningPrograms(const std::vector<std::wstring>& programs, DWORD& error)
{
    error = 0;
    std::vector<ServiceEntry> found;
    const UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) {
        error = GetLastError();
        return found;
    }
    std::vector<BYTE> buffer;
    DWORD needed = 0, count = 0, resume = 0;
    // Asked again while it grows: a service may be made meanwhile.
    for (;;) {
        // On ERROR_MORE_DATA the buffer grows by needed and resume goes back to 0. The next call
        // then lists from the first service again, so the whole list ends up in one buffer and
        // count covers all of it.
        const bool done = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                buffer.empty() ? nullptr : buffer.data(),
                                                static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        if (done)
            break;
        const DWORD failure = GetLastError();
        // ERROR_MORE_DATA with needed 0 would never grow the buffer, so it is treated as a failure
        // instead of looping forever.
        if (failure != ERROR_MORE_DATA || needed == 0) {
            error = failure;
            return found;
        }
        buffer.resize(buffer.size() + needed);
        resume = 0;
    }
    // The entries and their strings live inside buffer, which must outlast the loop.
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const ENUM_SERVICE_STATUS_PROCESSW& s = services[i];
        // Each service is opened again to read its configuration. A failure gives an empty
        // program, which SamePath never matches.
        const std::wstring program = ProgramOfCommandLine(CommandLineOf(manager.get(), s.lpServiceName));
        for (const std::wstring& wanted : programs)
            if (SamePath(program, wanted)) {
                found.push_back({s.lpServiceName, s.lpDisplayName ? s.lpDisplayName : s.lpServiceName, program,
                                 s.ServiceStatusProcess.dwCurrentState});
                break;
            }
    }
    return found;
}

DWORD StopServiceAndWait(const std::wstring& name, DWORD timeoutMs, const ServiceWait& wait)
{
    // One deadline covers both waits: for the stopped state and for the process to end.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager)
        return GetLastError();
    const UniqueServiceHandle service = OpenNamed(manager.get(), name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service)
        return GetLastError();
    std::optional<SERVICE_STATUS_PROCESS> status = StatusOf(service.get());
    if (!status)
        return GetLastError();
    if (status->dwCurrentState == SERVICE_STOPPED)
        return 0;
    // Taken before the stop: a stopped service names no process, and its
    // program's file is free only once the process has ended.
    const UniqueHandle process(status->dwProcessId ? OpenProcess(SYNCHRONIZE, FALSE, status->dwProcessId) : nullptr);
    // asked makes the stop control go out once it is accepted, and not at all while the service is
    // already stopping. When the process could not be opened, only the stopped state is waited
    // for.
    bool asked = false;
    for (;;) {
        if (!asked && status->dwCurrentState != SERVICE_STOP_PENDING) {
            SERVICE_STATUS ignored{};
            if (ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored)) {
                asked = true;
            } else {
                const DWORD error = GetLastError();
                // Still starting: asked again once it runs.
                if (error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && error != ERROR_SERVICE_NOT_ACTIVE)
                    return error;
            }
        }
        // The loop ends on STOPPED, on the deadline, or on a failed query.
        status = StatusOf(service.get());
        if (!status)
            return GetLastError();
        if (status->dwCurrentState == SERVICE_STOPPED)
            break;
        const DWORD left = Left(deadline);
        if (left == 0)
            return ERROR_TIMEOUT;
        Pass(wait, left < kPollMs ? left : kPollMs);
    }
    // A zero timeout only tests whether the process has ended; the loop polls until it is
    // signalled or the deadline passes.
    while (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        const DWORD left = Left(deadline);
        if (left == 0)
            return ERROR_TIMEOUT;
        Pass(wait, left < kPollMs ? left : kPollMs);
    }
    return 0;
}

DWORD StartServiceAndWait(const std::wstring& name, DWORD timeoutMs, const ServiceWait& wait)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager)
        return GetLastError();
    const UniqueServiceHandle service = OpenNamed(manager.get(), name, SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service)
        return GetLastError();
    // A service that is already running counts as started and goes on to the state check.
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return GetLastError();
    for (;;) {
        const std::optional<SERVICE_STATUS_PROCESS> status = StatusOf(service.get());
        if (!status)
            return GetLastError();
        if (status->dwCurrentState == SERVICE_RUNNING)
            return 0;
        // STOPPED while waiting means the service ended during its start.
        if (status->dwCurrentState == SERVICE_STOPPED)
            return ERROR_SERVICE_NOT_ACTIVE;
        const DWORD left = Left(deadline);
        if (left == 0)
            return ERROR_TIMEOUT;
        Pass(wait, left < kPollMs ? left : kPollMs);
    }
}

// 0 is none of the SERVICE_* states (SERVICE_STOPPED is 1), so it marks a state that could not be
// read.
DWORD ServiceStateNow(const std::wstring& name)
{
    const UniqueServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    const UniqueServiceHandle service = OpenNamed(manager.get(), name, SERVICE_QUERY_STATUS);
    if (!service)
        return 0;
    const std::optional<SERVICE_STATUS_PROCESS> status = StatusOf(service.get());
    return status ? status->dwCurrentState : 0;
}

const char* ServiceStateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "resuming";
    case SERVICE_PAUSE_PENDING: return "pausing";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}
