#include "sysint/ProcessFinder.h"

#include <tlhelp32.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/text/MultiByte.h"

namespace {

enum : int {
    kTerminated = 0,
    kRunning = 1,
    kTerminateFailed = 602,
    kNotFound = 603,
    kOpenForTerminateFailed = 604,
    kPsapiMissing = 605,
    kVersionFailed = 606,
    kUnknownPlatform = 607,
    kBadName = 632,
    kPsapiEntryMissing = 700,
    kEnumProcessesFailed = 701,
    kKernel32Missing = 702,
    kToolhelpEntryMissing = 703,
    kSnapshotFailed = 704,
};

constexpr std::size_t kMaxName = 260;

// The records as the 32-bit program hands them to Toolhelp; the 64-bit
// test build has wider fields and uses its own sizes the same way.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(PROCESSENTRY32) == 296);
static_assert(sizeof(MODULEENTRY32) == 548);
#endif

using EnumProcessesFn = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* returned);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);
using GetModuleBaseNameAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name, DWORD capacity);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD flags, DWORD processId);
using Process32FirstFn = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);
using Process32NextFn = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);
using Module32FirstFn = BOOL(WINAPI*)(HANDLE snapshot, MODULEENTRY32* entry);
using Module32NextFn = BOOL(WINAPI*)(HANDLE snapshot, MODULEENTRY32* entry);

// A library loaded for the length of one search, freed on every way out.
class Library {
public:
    Library(const ProcessFinderSystem& system, const char* name) noexcept
        : system_(system), module_(system.loadLibrary(name))
    {
    }
    ~Library()
    {
        if (module_)
            system_.freeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    explicit operator bool() const noexcept { return module_ != nullptr; }

    template <class Fn>
    bool Bind(Fn& fn, const char* name) const noexcept
    {
        // FARPROC is only a generic code address; going through void(*)()
        // tells the compiler the change of signature is meant.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(system_.getProcAddress(module_, name)));
        return fn != nullptr;
    }

private:
    const ProcessFinderSystem& system_;
    HMODULE module_;
};

// A process handle or a snapshot, closed on every way out. Process handles
// use null for none, snapshots INVALID_HANDLE_VALUE.
class Handle {
public:
    Handle(const ProcessFinderSystem& system, HANDLE handle, HANDLE none) noexcept
        : system_(system), handle_(handle), none_(none)
    {
    }
    ~Handle()
    {
        if (handle_ != none_)
            system_.closeHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != none_; }

private:
    const ProcessFinderSystem& system_;
    HANDLE handle_;
    HANDLE none_;
};

// The C library's upper-casing, byte by byte, in the current locale. The
// cast keeps bytes above 127 from reaching toupper as negative values.
void UpperCase(char* text) noexcept
{
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The ids of every running process. A fixed buffer would silently drop the
// processes beyond it, and a running companion among them would be
// reported as not running; so the buffer grows until EnumProcesses leaves
// part of it unused, which is the only sign that the list is complete.
class ProcessIds {
public:
    bool Fill(EnumProcessesFn enumProcesses) noexcept
    {
        DWORD capacity = 1024;
        for (;;) {
            ids_.reset(new (std::nothrow) DWORD[capacity]);
            if (!ids_)
                return false;
            const DWORD bytes = capacity * sizeof(DWORD);
            DWORD returned = 0;
            if (!enumProcesses(ids_.get(), bytes, &returned))
                return false;
            // The ceiling only keeps a system that always fills the buffer
            // from making it grow without end; no real one comes near it.
            if (returned < bytes || capacity >= kMaxIds) {
                count_ = (returned < bytes ? returned : bytes) / sizeof(DWORD);
                return true;
            }
            capacity *= 2;
        }
    }

    const DWORD* begin() const noexcept { return ids_.get(); }
    const DWORD* end() const noexcept { return ids_.get() + count_; }

private:
    static constexpr DWORD kMaxIds = DWORD{1} << 22;
    std::unique_ptr<DWORD[]> ids_;
    std::size_t count_ = 0;
};

// The base name of a process's executable, upper-cased, into name; left as
// "Unknown" when the system will not tell it (a system process, or one we
// may not open). Asking for "Unknown" therefore finds any such process.
class ExecutableNames {
public:
    ExecutableNames(const ProcessFinderSystem& system, EnumProcessModulesFn enumProcessModules,
                    GetModuleBaseNameAFn getModuleBaseName) noexcept
        : system_(system),
          enumProcessModules_(enumProcessModules),
          getModuleBaseName_(getModuleBaseName),
          path_(new (std::nothrow) char[kMaxPath])
    {
    }

    void Of(DWORD id, char (&name)[kMaxName + 1]) const noexcept
    {
        std::strcpy(name, "Unknown");
        if (!FromImage(id, name))
            FromFirstModule(id, name);
        name[kMaxName] = '\0';
        UpperCase(name);
    }

private:
    // Windows' own record of the process's executable. It needs only the
    // limited query right, which more processes grant than the right to read
    // their memory, and it does not depend on the caller's bitness: a 32-bit
    // program cannot read the module list of a 64-bit process, so a 64-bit
    // companion would look like "Unknown" to the module route.
    bool FromImage(DWORD id, char (&name)[kMaxName + 1]) const noexcept
    {
        if (!path_)
            return false;
        Handle process(system_, system_.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id), nullptr);
        DWORD size = kMaxPath;
        if (!process || !system_.queryFullProcessImageName(process.get(), 0, path_.get(), &size) || size >= kMaxPath)
            return false;
        const std::string_view path(path_.get(), size);
        const size_t separator = LastSeparator(path);
        const std::string_view base = separator == std::string_view::npos ? path : path.substr(separator + 1);
        if (base.empty())
            return false;
        const size_t length = base.size() < kMaxName ? base.size() : kMaxName;
        std::memcpy(name, base.data(), length);
        name[length] = '\0';
        return true;
    }

    // The first module of the process's module list is its executable. The
    // list is read from the process's memory, which systems refuse more
    // often; this is the way only where the image record is not available.
    void FromFirstModule(DWORD id, char (&name)[kMaxName + 1]) const noexcept
    {
        Handle process(system_, system_.openProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id), nullptr);
        HMODULE first = nullptr;
        DWORD needed = 0;
        if (process && enumProcessModules_(process.get(), &first, sizeof first, &needed) && needed >= sizeof first)
            getModuleBaseName_(process.get(), first, name, kMaxName);
    }

    // Room for the longest path Windows allows (32767 characters); a longer
    // ANSI form (double-byte letters) leaves the naming to the module list.
    static constexpr DWORD kMaxPath = 32768;
    const ProcessFinderSystem& system_;
    EnumProcessModulesFn enumProcessModules_;
    GetModuleBaseNameAFn getModuleBaseName_;
    std::unique_ptr<char[]> path_;
};

// NT family: each process is named by its executable; compare the base name
// without regard to letter case. Nothing is terminated here.
int FindOnNt(const ProcessFinderSystem& system, const char* wanted) noexcept
{
    Library psapi(system, "PSAPI.DLL");
    if (!psapi)
        return kPsapiMissing;
    EnumProcessesFn enumProcesses;
    EnumProcessModulesFn enumProcessModules;
    GetModuleBaseNameAFn getModuleBaseName;
    if (!psapi.Bind(enumProcesses, "EnumProcesses") || !psapi.Bind(enumProcessModules, "EnumProcessModules") ||
        !psapi.Bind(getModuleBaseName, "GetModuleBaseNameA"))
        return kPsapiEntryMissing;

    ProcessIds ids;
    if (!ids.Fill(enumProcesses))
        return kEnumProcessesFailed;

    const ExecutableNames names(system, enumProcessModules, getModuleBaseName);
    for (DWORD id : ids) {
        char name[kMaxName + 1];
        names.Of(id, name);
        if (std::strcmp(name, wanted) == 0)
            return kRunning;
    }
    return kNotFound;
}

// 9x family: every module of every process counts, under the name exactly
// as the list reports it, and the first process that has it is ended.
int FindOn9x(const ProcessFinderSystem& system, const char* wanted) noexcept
{
    Library kernel(system, "Kernel32.DLL");
    if (!kernel)
        return kKernel32Missing;
    CreateToolhelp32SnapshotFn createSnapshot;
    Process32FirstFn process32First;
    Process32NextFn process32Next;
    Module32FirstFn module32First;
    Module32NextFn module32Next;
    if (!kernel.Bind(createSnapshot, "CreateToolhelp32Snapshot") || !kernel.Bind(process32First, "Process32First") ||
        !kernel.Bind(process32Next, "Process32Next") || !kernel.Bind(module32First, "Module32First") ||
        !kernel.Bind(module32Next, "Module32Next"))
        return kToolhelpEntryMissing;

    Handle processes(system, createSnapshot(TH32CS_SNAPPROCESS, 0), INVALID_HANDLE_VALUE);
    if (!processes)
        return kSnapshotFailed;

    PROCESSENTRY32 process = {};
    process.dwSize = sizeof process;
    if (!process32First(processes.get(), &process))
        return kNotFound;
    do {
        Handle modules(system, createSnapshot(TH32CS_SNAPMODULE, process.th32ProcessID), INVALID_HANDLE_VALUE);
        if (!modules)
            return kSnapshotFailed;
        MODULEENTRY32 module = {};
        module.dwSize = sizeof module;
        for (BOOL more = module32First(modules.get(), &module); more; more = module32Next(modules.get(), &module)) {
            module.szModule[sizeof module.szModule - 1] = '\0';
            if (std::strcmp(module.szModule, wanted) == 0) {
                Handle target(system, system.openProcess(PROCESS_TERMINATE, FALSE, process.th32ProcessID), nullptr);
                if (!target)
                    return kOpenForTerminateFailed;
                return system.terminateProcess(target.get(), 0) ? kTerminated : kTerminateFailed;
            }
            module.dwSize = sizeof module;
        }
        process.dwSize = sizeof process;
    } while (process32Next(processes.get(), &process));
    return kNotFound;
}

}  // namespace

const ProcessFinderSystem& NativeProcessFinderSystem() noexcept
{
    static const ProcessFinderSystem system = {
        ::GetVersionExA,    ::LoadLibraryA,   ::GetProcAddress, ::FreeLibrary, ::OpenProcess, ::QueryFullProcessImageNameA,
        ::TerminateProcess, ::CloseHandle,
    };
    return system;
}

int FindProcessByName(const char* name) noexcept
{
    return FindProcessByName(name, NativeProcessFinderSystem());
}

int FindProcessByName(const char* name, const ProcessFinderSystem& system) noexcept
{
    const std::size_t length = name ? strnlen(name, kMaxName + 1) : 0;
    if (length < 1 || length > kMaxName)
        return kBadName;
    char wanted[kMaxName + 1];
    std::memcpy(wanted, name, length + 1);
    UpperCase(wanted);

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!system.getVersionEx(&version))
        return kVersionFailed;
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT:
        return FindOnNt(system, wanted);
    case VER_PLATFORM_WIN32_WINDOWS:
        return FindOn9x(system, wanted);
    default:
        return kUnknownPlatform;
    }
}
