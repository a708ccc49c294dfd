// The service manager as the setup asks it: the program a service's command
// line starts, read as the service manager reads it, and the services found
// by that program's path in Wine's service manager (a service of the same
// name running another program is not one of them).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "sysint/ServiceControl.h"

namespace {

// A tree of programs below a folder with blanks in its name, as the
// application folder may have.
struct Tree {
    const std::wstring root = L"C:\\zp service test";
    const std::wstring bin = root + L"\\Firebird 2\\bin";
    const std::wstring server = bin + L"\\fbserver.exe";
    const std::wstring guardian = bin + L"\\fbguard.exe";
    Tree()
    {
        CreateDirectoryW(root.c_str(), nullptr);
        CreateDirectoryW((root + L"\\Firebird 2").c_str(), nullptr);
        CreateDirectoryW(bin.c_str(), nullptr);
        for (const std::wstring& file : {server, guardian})
            std::ofstream(file.c_str()) << "a program";
    }
    ~Tree()
    {
        for (const std::wstring& file : {server, guardian})
            DeleteFileW(file.c_str());
        RemoveDirectoryW(bin.c_str());
        RemoveDirectoryW((root + L"\\Firebird 2").c_str());
        RemoveDirectoryW(root.c_str());
    }
};

struct Line {
    const char* name;
    std::wstring commandLine;
    std::wstring program;
};

TEST(ServiceControl, ProgramOfTheCommandLine)
{
    const Tree t;
    const Line lines[] = {
        {"quoted, with arguments", L"\"" + t.server + L"\" -s", t.server},
        {"quoted, alone", L"\"" + t.server + L"\"", t.server},
        {"blanks before the quote", L"  \"" + t.server + L"\" -s", t.server},
        // The service manager tries "C:\zp", "C:\zp service", ... in turn.
        {"unquoted, blanks in the folder", t.server + L" -s", t.server},
        {"unquoted, without the extension", t.bin + L"\\fbguard -s", t.guardian},
        {"unquoted, nothing there", L"C:\\nowhere\\prog.exe -s", L"C:\\nowhere\\prog.exe"},
        {"empty", L"", L""},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(ProgramOfCommandLine(l.commandLine), l.program);
    }
}

TEST(ServiceControl, SamePathAsideFromCaseAndSpelling)
{
    EXPECT_TRUE(SamePath(L"C:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe",
                         L"c:\\CORVENNA\\firebird-2.1.1.1\\BIN\\FbServer.EXE"));
    EXPECT_TRUE(SamePath(L"C:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe",
                         L"C:/Corvenna/Firebird-2.1.1.1/udf/../bin/fbserver.exe"));
    EXPECT_FALSE(SamePath(L"C:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe",
                          L"D:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe"));
    EXPECT_FALSE(SamePath(L"C:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe",
                          L"C:\\Corvenna\\Firebird-2.1.1.1\\bin\\fbserver.exe.old"));
    EXPECT_FALSE(SamePath(L"", L""));
}

// A service registered (never started) for this test, deleted again.
class RegisteredService {
public:
    RegisteredService(const wchar_t* name, const std::wstring& commandLine) : name_(name)
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
        SC_HANDLE service = manager ? CreateServiceW(manager, name, (std::wstring(name) + L" display").c_str(),
                                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, commandLine.c_str(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr)
                                    : nullptr;
        made = service != nullptr;
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
    }
    ~RegisteredService()
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenServiceW(manager, name_, DELETE) : nullptr;
        if (service) {
            DeleteService(service);
            CloseServiceHandle(service);
        }
        if (manager)
            CloseServiceHandle(manager);
    }
    RegisteredService(const RegisteredService&) = delete;
    RegisteredService& operator=(const RegisteredService&) = delete;
    bool made = false;

private:
    const wchar_t* name_;
};

TEST(ServiceControl, ServicesAreFoundByTheirProgramsPath)
{
    const Tree t;
    const RegisteredService server(L"ZpTestServer", L"\"" + t.server + L"\" -s");
    const RegisteredService guardian(L"ZpTestGuardian", t.guardian + L" -s");
    // Another installation's server under a name the setup might look for.
    const RegisteredService other(L"ZpTestOtherServer", L"\"C:\\Other\\Firebird\\bin\\fbserver.exe\" -s");
    ASSERT_TRUE(server.made && guardian.made && other.made) << GetLastError();

    DWORD error = 0;
    const std::vector<ServiceEntry> found = ServicesRunningPrograms({t.guardian, t.server}, error);
    EXPECT_EQ(error, 0u);
    std::vector<std::wstring> names;
    for (const ServiceEntry& s : found) {
        names.push_back(s.name);
        EXPECT_EQ(s.state, DWORD(SERVICE_STOPPED)) << "never started";
        EXPECT_EQ(s.displayName, s.name + L" display");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"ZpTestGuardian", L"ZpTestServer"}));

    // Stopping a stopped service is no error, and waits for nothing.
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(StopServiceAndWait(L"ZpTestServer", 30000, nullptr), 0u);
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_EQ(ServiceStateNow(L"ZpTestServer"), DWORD(SERVICE_STOPPED));
    EXPECT_EQ(StopServiceAndWait(L"ZpTestNoSuchService", 30000, nullptr), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
}

} // namespace
