// Which programs hold a file, as the system's Restart Manager tells it: the
// install names them when it cannot replace a file they have open.
//
// The Restart Manager's library is loaded from the system folder only
// (base/SystemLibrary.h). A system without it, or one whose Restart Manager
// knows nothing (Wine's names nobody), gives an empty list.
#pragma once

#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

// A program that holds the file.
struct FileHolder {
    std::wstring name;       // the name the system shows for it ("Windows Explorer")
    std::wstring executable; // its executable's file name, without a folder; empty when unknown
};

// The calls the naming makes. Tests hand in their own table to play a
// Restart Manager that names programs.
struct RestartManagerSystem {
    decltype(&::RmStartSession) startSession;
    decltype(&::RmRegisterResources) registerResources;
    decltype(&::RmGetList) getList;
    decltype(&::RmEndSession) endSession;
    // The full path of a running process's executable, or empty.
    std::wstring (*imagePath)(DWORD processId);
};

// The programs holding path, as the Restart Manager of the system names
// them (or the table a test put in place); empty when it names none or
// cannot be asked. Throws nothing.
std::vector<FileHolder> ProgramsHolding(const std::wstring& path) noexcept;
// Tests: the calls the one-argument form makes from now on; nullptr puts
// the system's back.
void UseRestartManagerSystem(const RestartManagerSystem* system) noexcept;
std::vector<FileHolder> ProgramsHolding(const std::wstring& path, const RestartManagerSystem& system) noexcept;
