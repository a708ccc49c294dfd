// Libraries of the system that the program does not import, bound at run
// time from the system folder only, and the process-wide restriction of the
// library search.
//
// The setup runs as administrator and is usually started from a Downloads
// folder. Windows looks for a library named in an import table or passed
// to LoadLibrary by name in the program's folder first, then in the
// current folder and on PATH: a file placed there under a system library's
// name would run elevated. Only the libraries Windows maps from its own
// protected list (kernel32, user32, gdi32, advapi32, shell32, ole32, ...)
// are safe to import; every other one is loaded here, by name, from the
// system folder and nowhere else.
#pragma once

#include <windows.h>

#include "base/Handles.h"

// Takes the program's folder, the current folder and PATH out of the
// library search of the whole process: libraries loaded by name come from
// the system folder only. Called first thing at start-up, before any
// library is loaded by name. Each step is taken where the system has it
// (older systems lack the first and the last).
void RestrictLibrarySearch() noexcept;

// A function of a loaded module as type Fn (declare it with
// decltype(&Function)), or nullptr when the module or the function is
// missing.
template <class Fn>
Fn BoundFunction(HMODULE module, const char* name) noexcept
{
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One system library, loaded from the system folder and freed on every
// path. Empty when the system has no such library.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) noexcept;

    bool Loaded() const noexcept { return module_.valid(); }
    HMODULE Handle() const noexcept { return module_.get(); }

    // The named function as type Fn, or nullptr (BoundFunction).
    template <class Fn>
    Fn Function(const char* name) const noexcept
    {
        return BoundFunction<Fn>(module_.get(), name);
    }

private:
    UniqueModule module_;
};
