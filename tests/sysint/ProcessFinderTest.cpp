// The process finder, on Wine's real process list with a companion program
// the tests start, and through a fake system that plays the 9x family and
// every failure no machine here produces. The fake checks what the finder
// hands it (access rights, record sizes, library and entry-point names) and
// keeps account of every library and handle, so a leak on any way out shows.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "sysint/ProcessFinder.h"

namespace {

// ---------------------------------------------------------------------------
// The real system

// A companion started from a given executable; it stays until Stop().
class Companion {
public:
    // Builds a ready event whose name is made from this process's id and a counter, passes that id
    // and the event name on the command line, and waits up to 10 seconds. Only WAIT_OBJECT_0, the
    // event being signalled, counts as success. If the companion ends first (WAIT_OBJECT_0 + 1) or
    // the wait times out, Stop() runs, so Started() then reports false.
    explicit Companion(const std::string& exe)
    {
        // Static, so two companions in one test get different events. In a process with id 1234,
        // the first is "SysIntCompanionReady.1234.1" and the second ends ".1234.2".
        static int count = 0;
        const std::string event = "SysIntCompanionReady." + std::to_string(GetCurrentProcessId()) + "." +
                                  std::to_string(++count);
        // Manual-reset (TRUE) and created unsignalled (FALSE), so a signal that arrives before the
        // wait begins is not lost.
        UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, event.c_str()));
        // The executable is quoted so a path with spaces stays one argument. CreateProcessA may
        // write into the command line, which is why it gets the writable &commandLine[0] and not
        // c_str().
        std::string commandLine = "\"" + exe + "\" " + std::to_string(GetCurrentProcessId()) + " " + event;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // On failure the constructor returns with process_ empty, so Started() is false and Stop()
        // does nothing.
        if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &si, &pi))
            return;
        // Only the process handle is needed, for waiting and terminating.
        CloseHandle(pi.hThread);
        process_.reset(pi.hProcess);
        // The event must come first in the array, because WaitForMultipleObjects reports the
        // lowest signalled index and the check above compares against WAIT_OBJECT_0.
        HANDLE both[] = {ready.get(), process_.get()};
        if (WaitForMultipleObjects(2, both, FALSE, 10000) != WAIT_OBJECT_0)
            Stop();
    }
    ~Companion() { Stop(); }

    bool Started() const { return process_.valid(); }
    // A zero-timeout wait that gives WAIT_TIMEOUT means the process handle is not yet signalled,
    // so the process is still alive.
    bool Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // Waits for it to end by itself (after the finder terminated it).
    bool Ended(DWORD ms) const { return WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }

    // Can be called again: after the first call process_ is empty and it returns at once. This
    // lets a test stop early while the destructor calls it once more.
    void Stop()
    {
        if (!process_)
            return;
        TerminateProcess(process_.get(), 1);
        // Waiting for the process to end before releasing the handle means that, on return, the
        // process really has exited, even if the process list has not caught up yet.
        WaitForSingleObject(process_.get(), 10000);
        process_.reset();
    }

private:
    UniqueHandle process_;
};

// The process list may show an ended process for a moment longer.
int FindUntil(const char* name, int expected)
{
    // Polls up to 50 more times, 100 ms apart, for about 5 seconds in all. It returns the last
    // code whether or not that code matches, so the caller's EXPECT shows what was actually seen.
    int code = FindProcessByName(name);
    for (int i = 0; i < 50 && code != expected; ++i) {
        Sleep(100);
        code = FindProcessByName(name);
    }
    return code;
}

// Every spelling below expects 1 from the same running companion. After the search, the companion
// must still be running. Once it is stopped, the name must give 603.
TEST(ProcessFinder, FindsARunningExecutableInAnyLetterCaseUntilItEnds)
{
    Companion companion(ZP_COMPANION_EXE);
    ASSERT_TRUE(companion.Started());
    for (const char* name : {"SysIntCompanion.exe", "sysintcompanion.exe", "SYSINTCOMPANION.EXE", "sYSiNTcOMPANION.eXE"})
        EXPECT_EQ(FindProcessByName(name), 1) << name;
    EXPECT_TRUE(companion.Running()) << "the NT family only looks";

    companion.Stop();
    EXPECT_EQ(FindUntil("SysIntCompanion.exe", 603), 603);
}

TEST(ProcessFinder, NamesOutsideOneTo260CharactersAreRefused)
{
    // 632 is expected for an empty name, a null pointer and a 261-character name.
    EXPECT_EQ(FindProcessByName(""), 632);
    EXPECT_EQ(FindProcessByName(nullptr), 632);
    EXPECT_EQ(FindProcessByName(std::string(261, 'a').c_str()), 632);
    // 256 + 4 = 260 characters, so this name passes the length check. It gives 603 because no
    // process has that name.
    EXPECT_EQ(FindProcessByName((std::string(256, 'a') + ".exe").c_str()), 603) << "260 characters are searched";
}

TEST(ProcessFinder, OnlyTheExecutableOfAProcessCounts)
{
    // Every process loads these, none is one.
    EXPECT_EQ(FindProcessByName("ntdll.dll"), 603);
    // Names of libraries every process loads still give 603, because only a process's executable
    // is compared.
    EXPECT_EQ(FindProcessByName("kernel32.dll"), 603);
}

// ---------------------------------------------------------------------------
// The fake system

struct FakeProcess {
    // Looked up by OpenProcess, EnumProcesses and the module snapshot. Duplicate ids would make
    // ProcessById return only the first.
    DWORD id;
    // The first is the executable.
    std::vector<std::string> modules;
    // The system's record of the executable: the process opens for a limited
    // query, and the record names its image.
    bool openableToQuery = true;
    // When false, QueryFullProcessImageNameA fails even though the process opens for a query.
    bool imageNamed = true;
    // Its module list, read from its memory.
    bool openableToRead = true;
    // When false, EnumProcessModules fails even though the process opened for reading.
    bool modulesReadable = true;
    // When false, the Toolhelp module snapshot of this process fails with INVALID_HANDLE_VALUE.
    bool moduleSnapshot = true;
    // When false, OpenProcess with PROCESS_TERMINATE returns null.
    bool openableToTerminate = true;
    // The value TerminateProcess returns after it has recorded the attempt.
    bool terminates = true;
};

// The finder receives function pointers to the static members below. Each of them reaches the
// instance through current_, so the most recently constructed FakeSystem answers every call.
// Handles and library tokens are invented values, kept in open_ and in the load counts, and
// anything the finder hands over wrongly is noted in misuse and not thrown.
class FakeSystem {
public:
    // What the system is.
    DWORD platform = VER_PLATFORM_WIN32_NT;
    // Makes GetVersionExA fail before it reports a platform.
    bool versionFails = false;
    // LoadLibraryA returns null for this exact name, without counting a load.
    std::string unloadableLibrary;
    // GetProcAddress returns null for this exact name, whichever library is asked.
    std::string missingEntryPoint;
    bool enumProcessesFails = false;
    bool processSnapshotFails = false;
    std::vector<FakeProcess> processes;

    // What the finder did.
    int librariesLoaded = 0;
    // Counts every FreeLibrary call, even a stray one, so an unbalanced count shows a leak or a
    // double free.
    int librariesFreed = 0;
    // The buffer size of each EnumProcesses call, in order, so tests can see whether the finder
    // asked again with a larger buffer.
    std::vector<DWORD> enumBufferBytes;
    // Process ids of every module snapshot requested, including those that fail, in order.
    std::vector<DWORD> moduleSnapshotsOf;
    // Ids passed to TerminateProcess, recorded whether or not termination succeeds.
    std::vector<DWORD> terminateAttempts;
    // One line of text for each wrong argument, unknown name or bad handle. ExpectNothingLeft
    // requires it to be empty.
    std::vector<std::string> misuse;

    // Makes this instance the one the static entry points use. The destructor clears the pointer,
    // so no FakeSystem may be used once another one has been destroyed.
    FakeSystem() { current_ = this; }
    ~FakeSystem() { current_ = nullptr; }

    // Inside the class these names find the private static members, not the Windows functions, so
    // the finder calls the fake. Brace initialization fills ProcessFinderSystem's fields in
    // declaration order. The PSAPI and Toolhelp functions are not in the table and are reached
    // only through GetProcAddress.
    static ProcessFinderSystem Table()
    {
        return {GetVersionExA,    LoadLibraryA, GetProcAddress, FreeLibrary, OpenProcess, QueryFullProcessImageNameA,
                TerminateProcess, CloseHandle};
    }

    int Find(const char* name) { return FindProcessByName(name, Table()); }

    // Everything loaded was freed and everything opened was closed.
    void ExpectNothingLeft() const
    {
        // Only the totals are compared, because FreeLibrary counts any module. Freeing the wrong
        // module shows up in misuse instead.
        EXPECT_EQ(librariesLoaded, librariesFreed) << "libraries left loaded";
        // Every handle NewHandle gave out must have been removed by CloseHandle.
        EXPECT_TRUE(open_.empty()) << open_.size() << " handles left open";
        EXPECT_EQ(misuse, std::vector<std::string>());
    }

    // Ids first through first + count − 1, each with a single module that is its executable. For
    // example, (100, 3, "a.exe") adds ids 100, 101 and 102.
    void AddProcesses(DWORD first, DWORD count, const std::string& exe)
    {
        for (DWORD i = 0; i < count; ++i)
            processes.push_back({first + i, {exe}});
    }

private:
    // Each handle remembers what it was opened for. A handle passed to a call of another kind is
    // misuse, for example a query handle given to EnumProcessModules.
    enum class Kind { QueryProcess, ReadProcess, TerminateProcess, ProcessSnapshot, ModuleSnapshot };
    struct Open {
        Kind kind;
        const FakeProcess* process;  // for all but the process snapshot
        // Position in a Toolhelp walk. A First call resets it and each successful entry advances
        // it by one.
        size_t cursor = 0;
    };

    static FakeSystem& Me() { return *current_; }
    // Distinct values that are only compared, never dereferenced. GetProcAddress chooses its table
    // by them.
    static HMODULE PsapiToken() { return reinterpret_cast<HMODULE>(0x7100); }
    static HMODULE KernelToken() { return reinterpret_cast<HMODULE>(0x7200); }

    // handleCount_ only grows, so a handle that was closed and is then used again is no longer in
    // open_ and is caught.
    HANDLE NewHandle(Kind kind, const FakeProcess* process)
    {
        // The first handle is 0x9000 + 4 × 1 = 0x9004, the next 0x9008.
        HANDLE h = reinterpret_cast<HANDLE>(0x9000 + 4 * ++handleCount_);
        open_[h] = {kind, process};
        return h;
    }
    // Returns a pointer into open_ that stays valid until CloseHandle erases that entry. A missing
    // handle or one of the wrong kind yields null and a misuse entry.
    Open* Find(HANDLE h, Kind kind)
    {
        auto it = open_.find(h);
        if (it == open_.end() || it->second.kind != kind) {
            misuse.push_back("a handle used that is not open or not of its kind");
            return nullptr;
        }
        return &it->second;
    }
    // Returns the first process with this id, or null. Callers treat null as an unknown id.
    const FakeProcess* ProcessById(DWORD id) const
    {
        for (const FakeProcess& p : processes)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // Checks that the caller set dwOSVersionInfoSize, even when the query then fails. Only
    // dwPlatformId is filled in.
    static BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info)
    {
        if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
            Me().misuse.push_back("dwOSVersionInfoSize");
        if (Me().versionFails)
            return FALSE;
        info->dwPlatformId = Me().platform;
        return TRUE;
    }
    // The unloadable check comes first, so a refused load counts neither as a load nor as misuse.
    // The names are compared exactly, case included.
    static HMODULE WINAPI LoadLibraryA(const char* name)
    {
        if (name == Me().unloadableLibrary)
            return nullptr;
        // Any library other than these two spellings is misuse and loads nothing.
        HMODULE token = std::strcmp(name, "PSAPI.DLL") == 0     ? PsapiToken()
                        : std::strcmp(name, "Kernel32.DLL") == 0 ? KernelToken()
                                                                 : nullptr;
        if (!token)
            Me().misuse.push_back(std::string("loaded ") + name);
        else
            ++Me().librariesLoaded;
        return token;
    }
    // Counts the free even after noting misuse, so a stray free also unbalances the counts.
    static BOOL WINAPI FreeLibrary(HMODULE module)
    {
        if (module != PsapiToken() && module != KernelToken())
            Me().misuse.push_back("freed a module never loaded");
        ++Me().librariesFreed;
        return TRUE;
    }
    // The missing entry point is checked before the library, so a test can remove a function from
    // either library by name alone.
    static FARPROC WINAPI GetProcAddress(HMODULE module, const char* name)
    {
        if (name == Me().missingEntryPoint)
            return nullptr;
        const std::map<std::string, void*> psapi = {
            {"EnumProcesses", reinterpret_cast<void*>(EnumProcesses)},
            {"EnumProcessModules", reinterpret_cast<void*>(EnumProcessModules)},
            {"GetModuleBaseNameA", reinterpret_cast<void*>(GetModuleBaseNameA)},
        };
        const std::map<std::string, void*> kernel = {
            {"CreateToolhelp32Snapshot", reinterpret_cast<void*>(CreateToolhelp32Snapshot)},
            {"Process32First", reinterpret_cast<void*>(Process32First)},
            {"Process32Next", reinterpret_cast<void*>(Process32Next)},
            {"Module32First", reinterpret_cast<void*>(Module32First)},
            {"Module32Next", reinterpret_cast<void*>(Module32Next)},
        };
        // Anything but the PSAPI token gets the kernel table, so looking up a PSAPI name through
        // Kernel32 is misuse, and the reverse as well.
        const auto& table = module == PsapiToken() ? psapi : kernel;
        auto it = table.find(name);
        if (it == table.end()) {
            Me().misuse.push_back(std::string("looked up ") + name);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(it->second);
    }
    // Each access mask must match one of three values exactly; any other combination is misuse. A
    // process flagged as not openable returns null without misuse, as a refused open would.
    static HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD id)
    {
        const FakeProcess* p = Me().ProcessById(id);
        if (inherit || !p) {
            Me().misuse.push_back("OpenProcess inheritable or of an unknown id");
            return nullptr;
        }
        if (access == PROCESS_QUERY_LIMITED_INFORMATION)
            return p->openableToQuery ? Me().NewHandle(Kind::QueryProcess, p) : nullptr;
        if (access == (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ))
            return p->openableToRead ? Me().NewHandle(Kind::ReadProcess, p) : nullptr;
        if (access == PROCESS_TERMINATE)
            return p->openableToTerminate ? Me().NewHandle(Kind::TerminateProcess, p) : nullptr;
        Me().misuse.push_back("OpenProcess access " + std::to_string(access));
        return nullptr;
    }
    // Gives a full path whose file name is the first module, so the finder has to take the part
    // after the last backslash to compare. On entry *size holds the buffer length. On success it
    // becomes the length without the terminator.
    static BOOL WINAPI QueryFullProcessImageNameA(HANDLE h, DWORD flags, char* path, DWORD* size)
    {
        Open* o = Me().Find(h, Kind::QueryProcess);
        // A process with no modules has no image to name.
        if (!o || !o->process->imageNamed || o->process->modules.empty())
            return FALSE;
        if (flags != 0)
            Me().misuse.push_back("image name flags " + std::to_string(flags));
        const std::string text = "C:\\Program Files\\Corvenna\\" + o->process->modules[0];
        // The terminator needs room too. With *size 260, a 259-character path fits and a
        // 260-character one fails with ERROR_INSUFFICIENT_BUFFER.
        if (text.size() >= *size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(path, text.c_str(), text.size() + 1);
        *size = static_cast<DWORD>(text.size());
        return TRUE;
    }
    // The id is recorded before the result is returned, so terminateAttempts lists refused
    // attempts too. Any exit code other than 0 is misuse.
    static BOOL WINAPI TerminateProcess(HANDLE h, UINT exitCode)
    {
        Open* o = Me().Find(h, Kind::TerminateProcess);
        if (!o)
            return FALSE;
        if (exitCode != 0)
            Me().misuse.push_back("exit code " + std::to_string(exitCode));
        Me().terminateAttempts.push_back(o->process->id);
        return o->process->terminates;
    }
    // erase returns 0 for a handle that is not open, so a second close of the same handle is
    // caught.
    static BOOL WINAPI CloseHandle(HANDLE h)
    {
        if (Me().open_.erase(h) == 0) {
            Me().misuse.push_back("closed a handle that is not open");
            return FALSE;
        }
        return TRUE;
    }

    // PSAPI
    static BOOL WINAPI EnumProcesses(DWORD* ids, DWORD bytes, DWORD* returned)
    {
        // Recorded before the failure check, so even a failing call shows its buffer size.
        Me().enumBufferBytes.push_back(bytes);
        if (Me().enumProcessesFails)
            return FALSE;
        // Fills as many ids as fit and says nothing about the rest. With 16 bytes and 5 processes
        // it writes 4 ids and returns 16. A completely full buffer therefore looks exactly like a
        // list that ends there.
        DWORD n = 0;
        for (const FakeProcess& p : Me().processes) {
            if ((n + 1) * sizeof(DWORD) > bytes)
                break;
            ids[n++] = p.id;
        }
        *returned = n * sizeof(DWORD);
        return TRUE;
    }
    static BOOL WINAPI EnumProcessModules(HANDLE h, HMODULE* modules, DWORD bytes, DWORD* needed)
    {
        // Module handles are invented as 0x10000 × (index + 1), so GetModuleBaseNameA can recover
        // the index. *needed is always the size for all modules, even when fewer fit.
        Open* o = Me().Find(h, Kind::ReadProcess);
        if (!o || !o->process->modulesReadable)
            return FALSE;
        const size_t n = o->process->modules.size();
        for (size_t i = 0; i < n && (i + 1) * sizeof(HMODULE) <= bytes; ++i)
            modules[i] = reinterpret_cast<HMODULE>(0x10000 * (i + 1));
        *needed = static_cast<DWORD>(n * sizeof(HMODULE));
        return TRUE;
    }
    static DWORD WINAPI GetModuleBaseNameA(HANDLE h, HMODULE module, char* name, DWORD capacity)
    {
        Open* o = Me().Find(h, Kind::ReadProcess);
        // Reverses the encoding: 0x20000 gives index 1, the second module. A handle below 0x10000
        // wraps to a huge index and fails the range check.
        const size_t index = reinterpret_cast<size_t>(module) / 0x10000 - 1;
        if (!o || index >= o->process->modules.size())
            return 0;
        // The finder must offer exactly 260 bytes here.
        if (capacity != 260)
            Me().misuse.push_back("base name capacity " + std::to_string(capacity));
        const std::string& text = o->process->modules[index];
        // Truncates to capacity − 1 characters, always adds a terminator, and returns the length
        // copied.
        const size_t n = std::min<size_t>(text.size(), capacity - 1);
        std::memcpy(name, text.data(), n);
        name[n] = '\0';
        return static_cast<DWORD>(n);
    }

    // Toolhelp
    static HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD id)
    {
        // A process snapshot must be asked for with TH32CS_SNAPPROCESS and id 0. A module snapshot
        // takes the process id.
        if (flags == TH32CS_SNAPPROCESS && id == 0)
            return Me().processSnapshotFails ? INVALID_HANDLE_VALUE : Me().NewHandle(Kind::ProcessSnapshot, nullptr);
        if (flags == TH32CS_SNAPMODULE) {
            // Recorded before the process is looked up, so a failing snapshot still appears in
            // moduleSnapshotsOf.
            Me().moduleSnapshotsOf.push_back(id);
            const FakeProcess* p = Me().ProcessById(id);
            if (p && p->moduleSnapshot)
                return Me().NewHandle(Kind::ModuleSnapshot, p);
            return INVALID_HANDLE_VALUE;
        }
        Me().misuse.push_back("snapshot flags " + std::to_string(flags));
        return INVALID_HANDLE_VALUE;
    }
    // Shared by Process32First and Process32Next. The first process of the list restarts the walk,
    // and the end of the list gives FALSE. An entry whose dwSize is not set is refused as misuse.
    static BOOL NextProcess(HANDLE h, PROCESSENTRY32* entry, bool first)
    {
        Open* o = Me().Find(h, Kind::ProcessSnapshot);
        if (!o)
            return FALSE;
        if (entry->dwSize != sizeof(PROCESSENTRY32)) {
            Me().misuse.push_back("PROCESSENTRY32.dwSize " + std::to_string(entry->dwSize));
            return FALSE;
        }
        if (first)
            o->cursor = 0;
        if (o->cursor >= Me().processes.size())
            return FALSE;
        const FakeProcess& p = Me().processes[o->cursor++];
        entry->th32ProcessID = p.id;
        // szExeFile is the first module in its stored case, so tests control the letter case the
        // 9x walk sees.
        std::strncpy(entry->szExeFile, p.modules.empty() ? "" : p.modules[0].c_str(), MAX_PATH - 1);
        return TRUE;
    }
    // Lists every module of the process in order, not only the executable. A wrong dwSize is
    // misuse.
    static BOOL NextModule(HANDLE h, MODULEENTRY32* entry, bool first)
    {
        Open* o = Me().Find(h, Kind::ModuleSnapshot);
        if (!o)
            return FALSE;
        if (entry->dwSize != sizeof(MODULEENTRY32)) {
            Me().misuse.push_back("MODULEENTRY32.dwSize " + std::to_string(entry->dwSize));
            return FALSE;
        }
        if (first)
            o->cursor = 0;
        if (o->cursor >= o->process->modules.size())
            return FALSE;
        entry->th32ProcessID = o->process->id;
        // Copies at most MAX_MODULE_NAME32 characters into szModule.
        std::strncpy(entry->szModule, o->process->modules[o->cursor++].c_str(), MAX_MODULE_NAME32);
        return TRUE;
    }
    static BOOL WINAPI Process32First(HANDLE h, PROCESSENTRY32* e) { return NextProcess(h, e, true); }
    static BOOL WINAPI Process32Next(HANDLE h, PROCESSENTRY32* e) { return NextProcess(h, e, false); }
    static BOOL WINAPI Module32First(HANDLE h, MODULEENTRY32* e) { return NextModule(h, e, true); }
    static BOOL WINAPI Module32Next(HANDLE h, MODULEENTRY32* e) { return NextModule(h, e, false); }

    static FakeSystem* current_;
    // Every handle still open, with what it was opened for. It must be empty when a test ends.
    std::map<HANDLE, Open> open_;
    int handleCount_ = 0;
};

FakeSystem* FakeSystem::current_ = nullptr;

// A small machine of either family: two ordinary processes and, in the
// middle, one whose executable is the wanted companion.
void NtMachine(FakeSystem& s)
{
    // Process 300 has the wanted executable as its first module and also loads KERNEL32.DLL, which
    // must never match.
    s.processes = {{4, {"SYSTEM"}}, {300, {"PLOVRES.EXE", "KERNEL32.DLL"}}, {512, {"explorer.exe"}}};
}
void Win9xMachine(FakeSystem& s)
{
    s.platform = VER_PLATFORM_WIN32_WINDOWS;
    // The wanted module is the only module of the last process. The first process lists
    // KERNEL32.DLL before its executable.
    s.processes = {{0xFFF1, {"KERNEL32.DLL", "MSGSRV32.EXE"}}, {0xFFF2, {"EXPLORER.EXE"}}, {0xFFF3, {"PLOVRES.EXE"}}};
}

// One parameterized case: a label that names the test instance, how the fake machine is arranged,
// and the code expected.
struct Case {
    const char* label;
    std::function<void(FakeSystem&)> arrange;
    int expected;
};

// Lets gtest print a case by its label in failure messages.
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.label;
}

class FinderCodes : public ::testing::TestWithParam<Case> {};

// Every case searches the lower-case name while the machines list it in capitals. Whatever the
// answer, every library and handle must be released and nothing misused.
TEST_P(FinderCodes, AnswersAndLeavesNothingBehind)
{
    FakeSystem system;
    GetParam().arrange(system);
    EXPECT_EQ(system.Find("plovres.exe"), GetParam().expected);
    system.ExpectNothingLeft();
}

// The lambda captures the machine function and the entry-point name by value, so it stays usable
// after Missing returns. The entry point is removed only after the machine is arranged.
Case Missing(const char* label, void (*machine)(FakeSystem&), const char* entryPoint, int expected)
{
    return {label, [=](FakeSystem& s) { machine(s); s.missingEntryPoint = entryPoint; }, expected};
}

// The last argument names each instance by its label, so labels must be unique and usable as test
// names. In Win9xModuleSnapshotFails the second process's snapshot fails after the first one
// succeeded, so the handles of that first snapshot must be closed on the way out.
INSTANTIATE_TEST_SUITE_P(
    Both, FinderCodes,
    ::testing::Values(
        Case{"NtFound", NtMachine, 1},
        Case{"VersionQueryFails", [](FakeSystem& s) { NtMachine(s); s.versionFails = true; }, 606},
        Case{"Win32sPlatform", [](FakeSystem& s) { NtMachine(s); s.platform = VER_PLATFORM_WIN32s; }, 607},
        Case{"PlatformThree", [](FakeSystem& s) { NtMachine(s); s.platform = 3; }, 607},
        Case{"NtPsapiNotLoaded", [](FakeSystem& s) { NtMachine(s); s.unloadableLibrary = "PSAPI.DLL"; }, 605},
        Missing("NtNoEnumProcesses", NtMachine, "EnumProcesses", 700),
        Missing("NtNoEnumProcessModules", NtMachine, "EnumProcessModules", 700),
        Missing("NtNoGetModuleBaseNameA", NtMachine, "GetModuleBaseNameA", 700),
        Case{"NtEnumProcessesFails", [](FakeSystem& s) { NtMachine(s); s.enumProcessesFails = true; }, 701},
        Case{"NtEmptyList", [](FakeSystem&) {}, 603},
        Case{"NtNotRunning", [](FakeSystem& s) { NtMachine(s); s.processes.erase(s.processes.begin() + 1); }, 603},
        Case{"Win9xTerminated", Win9xMachine, 0},
        Case{"Win9xKernel32NotLoaded", [](FakeSystem& s) { Win9xMachine(s); s.unloadableLibrary = "Kernel32.DLL"; }, 702},
        Missing("Win9xNoCreateToolhelp32Snapshot", Win9xMachine, "CreateToolhelp32Snapshot", 703),
        Missing("Win9xNoProcess32First", Win9xMachine, "Process32First", 703),
        Missing("Win9xNoProcess32Next", Win9xMachine, "Process32Next", 703),
        Missing("Win9xNoModule32First", Win9xMachine, "Module32First", 703),
        Missing("Win9xNoModule32Next", Win9xMachine, "Module32Next", 703),
        Case{"Win9xProcessSnapshotFails", [](FakeSystem& s) { Win9xMachine(s); s.processSnapshotFails = true; }, 704},
        Case{"Win9xModuleSnapshotFails", [](FakeSystem& s) { Win9xMachine(s); s.processes[1].moduleSnapshot = false; }, 704},
        Case{"Win9xEmptyList", [](FakeSystem& s) { Win9xMachine(s); s.processes.clear(); }, 603},
        Case{"Win9xNotRunning", [](FakeSystem& s) { Win9xMachine(s); s.processes.pop_back(); }, 603},
        Case{"Win9xOpenForTerminateFails", [](FakeSystem& s) { Win9xMachine(s); s.processes[2].openableToTerminate = false; }, 604},
        Case{"Win9xTerminateFails", [](FakeSystem& s) { Win9xMachine(s); s.processes[2].terminates = false; }, 602}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

TEST(ProcessFinderNt, ComparesOnlyTheExecutableWithoutRegardToCase)
{
    FakeSystem system;
    // Process 8 loads the wanted name only as its second module. Process 12's executable is in
    // mixed case.
    system.processes = {{8, {"host.exe", "PLOVRES.EXE"}}, {12, {"PlovRec.EXE"}}};
    EXPECT_EQ(system.Find("plovres.exe"), 603) << "a process that merely loads the module does not count";
    EXPECT_EQ(system.Find("plovrec.exe"), 1);
    EXPECT_EQ(system.Find("PLOVREC.EXE"), 1);
    system.ExpectNothingLeft();
}

TEST(ProcessFinderNt, UnnamedProcessesAreComparedAsUnknown)
{
    FakeSystem system;
    // With every name readable, "Unknown" matches nothing.
    system.processes = {{8, {"host.exe"}}};
    EXPECT_EQ(system.Find("Unknown"), 603);

    // Neither its image nor its module list may be read, at any step.
    system.processes.push_back({16, {"secret.exe"}});
    // The reference stays valid because no process is added after it.
    FakeProcess& secret = system.processes.back();
    // Both ways of naming the process are refused at the open, so it compares as "Unknown" in any
    // case, and its real name is not found.
    secret.openableToQuery = false;
    secret.openableToRead = false;
    for (const char* name : {"Unknown", "UNKNOWN", "unknown"})
        EXPECT_EQ(system.Find(name), 1) << name;
    EXPECT_EQ(system.Find("secret.exe"), 603);

    // Now both opens succeed but both reads fail, and the answer stays the same.
    secret.openableToQuery = true;
    secret.imageNamed = false;
    secret.openableToRead = true;
    secret.modulesReadable = false;
    EXPECT_EQ(system.Find("unknown"), 1);
    EXPECT_EQ(system.Find("secret.exe"), 603);
    system.ExpectNothingLeft();
}

// The executable is named by the system's record of the process where it
// can, and by the first module of its module list where it cannot. The
// record is what finds a 64-bit companion from the 32-bit setup, which may
// not read a 64-bit process's module list.
TEST(ProcessFinderNt, NamesTheExecutableByItsImageOrElseByItsFirstModule)
{
    struct Route {
        const char* label;
        void (*arrange)(FakeProcess&);
    };
    // Each route disables one way of reading the wanted process's name, leaving the other. "both"
    // disables nothing.
    const Route routes[] = {
        {"both", [](FakeProcess&) {}},
        {"module list unreadable (another bitness)", [](FakeProcess& p) { p.modulesReadable = false; }},
        {"not to be opened for reading", [](FakeProcess& p) { p.openableToRead = false; }},
        {"not to be opened for a query", [](FakeProcess& p) { p.openableToQuery = false; }},
        {"image not named", [](FakeProcess& p) { p.imageNamed = false; }},
    };
    for (const Route& route : routes) {
        FakeSystem system;
        NtMachine(system);
        route.arrange(system.processes[1]);
        EXPECT_EQ(system.Find("plovres.exe"), 1) << route.label;
        // On every route the DLL loaded by that process never counts as its executable.
        EXPECT_EQ(system.Find("kernel32.dll"), 603) << route.label;
        system.ExpectNothingLeft();
    }
}

TEST(ProcessFinderNt, ExaminesEveryProcessHoweverMany)
{
    FakeSystem system;
    // 3001 processes, with the wanted one last, so it is found only if the whole list is read.
    system.AddProcesses(100, 3000, "svchost.exe");
    system.processes.push_back({9000, {"PLOVRES.EXE"}});
    EXPECT_EQ(system.Find("plovres.exe"), 1);
    // Finding it needs at least a second, larger call. The last buffer must be strictly larger
    // than 3001 × 4 bytes, because a buffer exactly full would still be ambiguous.
    ASSERT_GE(system.enumBufferBytes.size(), 2u) << "the list was read only once";
    EXPECT_GT(system.enumBufferBytes.back(), 3001 * sizeof(DWORD));
    system.ExpectNothingLeft();

    // Exactly a full buffer: the finder cannot tell it is complete and asks again.
    FakeSystem exact;
    // Fills the first buffer exactly. For a first buffer of B bytes that is B / 4 − 1 others plus
    // the wanted one, B / 4 ids in all. The finder must ask once more and then stop.
    exact.AddProcesses(100, system.enumBufferBytes.front() / sizeof(DWORD) - 1, "svchost.exe");
    exact.processes.push_back({9000, {"PLOVRES.EXE"}});
    EXPECT_EQ(exact.Find("plovres.exe"), 1);
    EXPECT_EQ(exact.enumBufferBytes.size(), 2u);
    exact.ExpectNothingLeft();
}

TEST(ProcessFinderWin9x, TerminatesTheFirstProcessWithTheModuleAndStops)
{
    FakeSystem system;
    system.platform = VER_PLATFORM_WIN32_WINDOWS;
    system.processes = {
        {1, {"plovres.exe"}},                  // listed in lower case: never matches
        {2, {"EXPLORER.EXE"}},
        {3, {"HOST.EXE", "PLOVRES.EXE"}},      // any module counts, not just the first
        {4, {"PLOVRES.EXE"}},                  // never reached
    };
    // The walk stops at process 3. Only processes 1 to 3 were snapshotted, and only 3 received a
    // terminate call.
    EXPECT_EQ(system.Find("Plovres.exe"), 0);
    EXPECT_EQ(system.terminateAttempts, std::vector<DWORD>{3});
    EXPECT_EQ(system.moduleSnapshotsOf, (std::vector<DWORD>{1, 2, 3}));
    system.ExpectNothingLeft();

    FakeSystem lower;
    lower.platform = VER_PLATFORM_WIN32_WINDOWS;
    // When the modules are listed in lower case, even an identical lower-case search gives 603 and
    // nothing is terminated.
    lower.processes = {{1, {"plovres.exe"}}, {2, {"host.exe", "plovres.exe"}}};
    EXPECT_EQ(lower.Find("plovres.exe"), 603);
    EXPECT_TRUE(lower.terminateAttempts.empty());
    lower.ExpectNothingLeft();
}

// The 9x walk on Wine's own Toolhelp, with only the version answer faked:
// a companion whose module is listed in capitals is really terminated, one
// listed in mixed case is left alone.
BOOL WINAPI Windows98Version(OSVERSIONINFOA* info)
{
    // Leaves the size unchecked and reports only the 9x platform, so the rest of the native table
    // runs the 9x walk on the real Toolhelp.
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    return TRUE;
}

// The walk takes a module snapshot of every process in the prefix; one of
// another test program that ends meanwhile gives 704, so that answer is
// asked again.
int FindOn9x(const char* name)
{
    // The native table with only the version query replaced.
    ProcessFinderSystem win9x = NativeProcessFinderSystem();
    win9x.getVersionEx = Windows98Version;
    int code = FindProcessByName(name, win9x);
    // Retries only 704, up to 20 more times 50 ms apart. Every other code is returned at once.
    for (int i = 0; i < 20 && code == 704; ++i) {
        Sleep(50);
        code = FindProcessByName(name, win9x);
    }
    return code;
}

TEST(ProcessFinderWin9x, TerminatesARealProcessListedInCapitals)
{
    char temp[MAX_PATH];
    // The companion is copied under a name in capitals, so its module is listed in capitals. FALSE
    // lets the copy overwrite a file left by an earlier run.
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string upper = std::string(temp) + "SYSINTCAPITALS.EXE";
    ASSERT_TRUE(CopyFileA(ZP_COMPANION_EXE, upper.c_str(), FALSE));

    {
        // Inner scope, so both companions are stopped by their destructors before the copy is
        // deleted, since a running executable cannot be deleted.
        Companion mixed(ZP_COMPANION_EXE);
        Companion capitals(upper);
        ASSERT_TRUE(mixed.Started() && capitals.Started());

        // The original, listed in mixed case, is not found and keeps running.
        EXPECT_EQ(FindOn9x("sysintcompanion.exe"), 603);
        EXPECT_TRUE(mixed.Running());

        // The copy is terminated by the finder. It has to end by itself within 5 seconds, since
        // nothing here has stopped it.
        EXPECT_EQ(FindOn9x("SysIntCapitals.exe"), 0);
        EXPECT_TRUE(capitals.Ended(5000));
    }
    DeleteFileA(upper.c_str());
}

}  // namespace
