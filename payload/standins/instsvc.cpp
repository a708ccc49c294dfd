// Stand-in for the database server's service tool, instsvc.exe. Every call
// is recorded in the tree's trace first (server_tree.h); then it does what
// the real tool does with the system's service manager, for the two
// services of the tree it lies in:
//
//   instsvc install -auto|-demand -superserver [-guardian] [-z]
//       registers the server, "FirebirdServerDefaultInstance", and with
//       -guardian the guardian, "FirebirdGuardianDefaultInstance", as
//       services of their own process, started automatically (-auto, the
//       default) or on demand, running "<tree>\bin\fbserver.exe" -s and
//       "<tree>\bin\fbguard.exe" -s. The program path is quoted, so a tree
//       below a folder with blanks cannot start another program. A service
//       that exists already is given this configuration.
//   instsvc start     starts the guardian (if registered), then the server,
//                     and waits until they run
//   instsvc stop      stops the guardian first, so that it does not start
//                     the server again, then the server, and waits until
//                     they have stopped
//   instsvc remove    deletes both services (the service manager deletes a
//                     running one once it stops)
//
// -z (print the version) and -l (the account to run as) are accepted and
// ignored; the classic server is not part of the stand-in tree. A service
// that is not there, or already in the state asked for, is no error for
// start, stop or remove. Exit code 0 on success, 1 on any failure, with a
// line on standard error naming the service and the system's error code.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "payload/standins/server_tree.h"

namespace {

struct Service {
    const wchar_t* name;
    const wchar_t* displayName;
    const wchar_t* program; // in the tree's bin folder
};

constexpr Service kGuardian{standin::kGuardianService, standin::kGuardianDisplayName, L"fbguard.exe"};
constexpr Service kServer{standin::kServerService, standin::kServerDisplayName, L"fbserver.exe"};

// A service still pending after this long has failed.
constexpr DWORD kMaxWaitMs = 30000;

class Handle {
public:
    explicit Handle(SC_HANDLE h = nullptr) : h_(h) {}
    ~Handle()
    {
        if (h_)
            CloseServiceHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

bool Fail(const wchar_t* what, const wchar_t* service, DWORD error)
{
    std::fwprintf(stderr, L"instsvc: %ls %ls: error %lu\n", what, service, static_cast<unsigned long>(error));
    return false;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Waits while the service is in the pending state given, as long as it
// shows progress: its checkpoint advances within its wait hint (taken as
// 1 to 10 s). Gives the state it settled in, or 0 if it could not be read.
DWORD WaitWhilePending(SC_HANDLE service, DWORD pending)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    const DWORD start = GetTickCount();
    DWORD checkpoint = 0;
    DWORD progressAt = start;
    for (;;) {
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                  &size))
            return 0;
        if (status.dwCurrentState != pending)
            return status.dwCurrentState;
        const DWORD now = GetTickCount();
        if (status.dwCheckPoint != checkpoint) {
            checkpoint = status.dwCheckPoint;
            progressAt = now;
        }
        const DWORD hint = status.dwWaitHint < 1000 ? 1000 : status.dwWaitHint > 10000 ? 10000 : status.dwWaitHint;
        if (now - progressAt > hint || now - start > kMaxWaitMs)
            return pending;
        Sleep(100);
    }
}

bool Install(SC_HANDLE manager, const Service& s, DWORD startType)
{
    const std::wstring command = L"\"" + standin::FolderOf(standin::OwnPath()) + L"\\" + s.program + L"\" -s";
    Handle service(CreateServiceW(manager, s.name, s.displayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  startType, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
    if (service)
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_EXISTS)
        return Fail(L"cannot create", s.name, error);
    Handle existing(OpenServiceW(manager, s.name, SERVICE_CHANGE_CONFIG));
    if (!existing)
        return Fail(L"cannot open", s.name, GetLastError());
    if (!ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, s.displayName))
        return Fail(L"cannot configure", s.name, GetLastError());
    return true;
}

bool Start(SC_HANDLE manager, const Service& s, bool required)
{
    Handle service(OpenServiceW(manager, s.name, SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST && !required)
            return true;
        return Fail(L"cannot open", s.name, error);
    }
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return Fail(L"cannot start", s.name, GetLastError());
    const DWORD state = WaitWhilePending(service.get(), SERVICE_START_PENDING);
    if (state != SERVICE_RUNNING)
        return Fail(L"did not start", s.name, state);
    return true;
}

bool Stop(SC_HANDLE manager, const Service& s)
{
    Handle service(OpenServiceW(manager, s.name, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        const DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? true : Fail(L"cannot open", s.name, error);
    }
    SERVICE_STATUS status{};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = GetLastError();
        if (error != ERROR_SERVICE_NOT_ACTIVE)
            return Fail(L"cannot stop", s.name, error);
        return true;
    }
    const DWORD state = WaitWhilePending(service.get(), SERVICE_STOP_PENDING);
    if (state != SERVICE_STOPPED)
        return Fail(L"did not stop", s.name, state);
    return true;
}

bool Remove(SC_HANDLE manager, const Service& s)
{
    Handle service(OpenServiceW(manager, s.name, DELETE));
    if (!service) {
        const DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? true : Fail(L"cannot open", s.name, error);
    }
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return Fail(L"cannot delete", s.name, GetLastError());
    return true;
}

int Usage()
{
    std::fwprintf(stderr, L"usage: instsvc install [-auto|-demand] -superserver [-guardian] [-z]\n"
                          L"       instsvc start | stop | remove\n");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (!standin::RecordCall(argc, argv))
        return 1;
    if (argc < 2)
        return Usage();
    const std::wstring command = Lower(argv[1]);

    DWORD startType = SERVICE_AUTO_START;
    bool guardian = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring option = Lower(argv[i]);
        if (option == L"-auto")
            startType = SERVICE_AUTO_START;
        else if (option == L"-demand")
            startType = SERVICE_DEMAND_START;
        else if (option == L"-guardian")
            guardian = true;
        else if (option == L"-l" && i + 1 < argc) {
            ++i; // the user, and the password if one follows
            if (i + 1 < argc && argv[i + 1][0] != L'-')
                ++i;
        }
        else if (option != L"-superserver" && option != L"-z")
            return Usage();
    }

    const bool install = command == L"install";
    Handle manager(OpenSCManagerW(nullptr, nullptr, install ? SC_MANAGER_CREATE_SERVICE : SC_MANAGER_CONNECT));
    if (!manager) {
        Fail(L"cannot open the service manager for", L"this call", GetLastError());
        return 1;
    }
    bool ok = false;
    if (install)
        ok = Install(manager.get(), kServer, startType) && (!guardian || Install(manager.get(), kGuardian, startType));
    else if (command == L"start")
        ok = Start(manager.get(), kGuardian, false) && Start(manager.get(), kServer, true);
    else if (command == L"stop") {
        // The server is stopped even when the guardian would not stop.
        const bool guardianStopped = Stop(manager.get(), kGuardian);
        ok = Stop(manager.get(), kServer) && guardianStopped;
    } else if (command == L"remove") {
        const bool guardianRemoved = Remove(manager.get(), kGuardian);
        ok = Remove(manager.get(), kServer) && guardianRemoved;
    }
    else
        return Usage();
    return ok ? 0 : 1;
}
