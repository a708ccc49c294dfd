// What the loader's tests share: where the test libraries are, a recorder
// of the component's messages, and a fixture that fails a test leaving a
// temporary copy of the library on disk or any worker library loaded.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "base/Handles.h"
#include "archive/loader/Zpdbind.h"

inline std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

// The folder of one test library (see TestWorker.cpp), e.g. "v301".
inline std::string LibDir(const char* variant)
{
    return ProgramFolder() + "\\libs\\" + variant;
}

inline std::string SystemTempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

inline std::vector<std::string> FilesIn(const std::string& folder, const char* pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    UniqueFind find(FindFirstFileA((folder + "\\" + pattern).c_str(), &data));
    if (!find)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(find.get(), &data));
    return names;
}

// The carried copies below a folder: each file of each private folder as
// "ZPWork-<digits>\\<name>", and a private folder left empty as
// "ZPWork-<digits>\\".
inline std::vector<std::string> CopiesIn(const std::string& folder)
{
    std::vector<std::string> copies;
    for (const std::string& own : FilesIn(folder, "ZPWork-*")) {
        const std::vector<std::string> files = FilesIn(folder + "\\" + own, "*.*");
        bool any = false;
        for (const std::string& name : files)
            if (name != "." && name != "..") {
                copies.push_back(own + "\\" + name);
                any = true;
            }
        if (!any)
            copies.push_back(own + "\\");
    }
    return copies;
}

inline bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Modules of this process that are a worker library or a copy of one.
inline std::vector<std::string> LoadedWorkers()
{
    std::vector<std::string> found;
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId()));
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    if (!snapshot || !Module32First(snapshot.get(), &entry))
        return found;
    do {
        const std::string name = entry.szModule;
        if (lstrcmpiA(name.c_str(), "ZPWork179.dll") == 0 || name.rfind("ZP_", 0) == 0)
            found.push_back(entry.szExePath);
    } while (Module32Next(snapshot.get(), &entry));
    return found;
}

// Records OnMessage.
struct Messages {
    std::vector<std::string> lines;
    void On(TCustomZipPilot*, std::int32_t, const std::string& text) { lines.push_back(text); }
    void Attach(TZPCore& core) { core.Events().OnMessage = TMessageEvent::Bind<&Messages::On>(this); }
    bool Has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tempBefore_ = Leftovers();
        ASSERT_TRUE(LoadedWorkers().empty());
    }
    void TearDown() override
    {
        EXPECT_EQ(Leftovers(), tempBefore_) << "a temporary copy was left behind";
        EXPECT_EQ(LoadedWorkers(), std::vector<std::string>()) << "a worker library is still loaded";
    }

private:
    static std::vector<std::string> Leftovers()
    {
        std::vector<std::string> found = FilesIn(SystemTempFolder(), "ZP_*");
        for (const std::string& copy : CopiesIn(SystemTempFolder()))
            found.push_back(copy);
        // An elevated process's own place.
        for (const std::string& copy : CopiesIn(ElevatedParentFolder()))
            found.push_back(copy);
        return found;
    }
    std::vector<std::string> tempBefore_;
};

// The EZipPilot a call raises, as "id: text"; "none" when it returns.
template <class Fn>
std::string RaisedBy(Fn&& fn)
{
    try {
        fn();
    } catch (const EZipPilot& e) {
        return std::to_string(e.Id()) + ": " + e.Message();
    }
    return "none";
}
