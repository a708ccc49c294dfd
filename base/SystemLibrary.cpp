#include "base/SystemLibrary.h"

#include <string>

namespace {

// Functions of kernel32 that not every supported system has: bound by
// name from the module every process already holds.
template <class Fn>
Fn Kernel32Function(const char* name) noexcept
{
    return BoundFunction<Fn>(GetModuleHandleW(L"kernel32.dll"), name);
}

} // namespace

void RestrictLibrarySearch() noexcept
{
    // Windows 8 and later, and Windows 7 with its loader update: the
    // default directories of every later load become the system folder
    // alone.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (auto setDefault = Kernel32Function<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories"))
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Where the above is missing: at least not the current folder.
    SetDllDirectoryW(L"");
    // SearchPathW (used by the shell and others to find programs and
    // files) looks in the current folder after the system's folders, and
    // the process can no longer switch this back.
    using SetSearchPathModeFn = BOOL(WINAPI*)(DWORD);
    if (auto setMode = Kernel32Function<SetSearchPathModeFn>("SetSearchPathMode"))
        setMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
}

SystemLibrary::SystemLibrary(const wchar_t* name) noexcept
{
    // No "insert a disk" box while looking.
    ErrorModeScope quiet(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    module_.reset(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module_ || GetLastError() != ERROR_INVALID_PARAMETER)
        return;
    // A system without the search flags refuses the flag itself: the full
    // path of the system folder then names the file, and its own imports
    // are looked for beside it first.
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    module_.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
