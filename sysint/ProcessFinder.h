// Tells whether a program is running, by the base name of its executable
// ("plovres.exe"), so the install can leave a running companion in place.
//
// On the NT family it only looks, and names each process by its executable
// as the system records it, falling back to the first module of the
// process's module list. On the 9x family it terminates the first process
// that has a module of that name. It answers with a number:
//
//   1    NT: a process with that name is running
//   0    9x: a process with that name was running and has been terminated
//   602  9x: found, but TerminateProcess failed
//   603  no process with that name
//   604  9x: found, but it could not be opened for termination
//   605  NT: "PSAPI.DLL" could not be loaded
//   606  GetVersionExA failed
//   607  neither the NT nor the 9x family
//   632  the name is empty or longer than 260 characters
//   700  NT: an entry point of "PSAPI.DLL" is missing
//   701  NT: EnumProcesses failed
//   702  9x: "Kernel32.DLL" could not be loaded
//   703  9x: a Toolhelp entry point is missing
//   704  9x: a Toolhelp snapshot (processes, or one process's modules) failed
//
// It throws nothing and leaves no library loaded and no handle open.
#pragma once

#include <windows.h>

// The system calls the finder makes itself. The process-status and Toolhelp
// functions are not here: they are looked up with getProcAddress in the
// library that loadLibrary returned, as they must be on systems that lack
// them. Tests hand in their own table to play another Windows family or a
// failing system.
struct ProcessFinderSystem {
    decltype(&::GetVersionExA) getVersionEx;
    decltype(&::LoadLibraryA) loadLibrary;
    decltype(&::GetProcAddress) getProcAddress;
    decltype(&::FreeLibrary) freeLibrary;
    decltype(&::OpenProcess) openProcess;
    decltype(&::QueryFullProcessImageNameA) queryFullProcessImageName;
    decltype(&::TerminateProcess) terminateProcess;
    decltype(&::CloseHandle) closeHandle;
};

// The functions of the Windows the program runs on.
const ProcessFinderSystem& NativeProcessFinderSystem() noexcept;

// name: the executable's file name with extension, without a folder, as a
// NUL-terminated ANSI string (1 to 260 characters).
int FindProcessByName(const char* name) noexcept;
int FindProcessByName(const char* name, const ProcessFinderSystem& system) noexcept;
