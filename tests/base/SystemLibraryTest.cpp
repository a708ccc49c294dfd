// System libraries loaded from the system folder only, and the library
// search of a process restricted as the setup restricts it at start-up. A
// library somebody planted (it appends its path to the file
// ZP_PLANTED_MARKER names when loaded) lies in the current folder and on
// PATH under the worker's name and under "mpr.dll".
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/SystemLibrary.h"

namespace {

std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

class Planted : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TempFolder() + "zp-system-library";
        CreateDirectoryA(folder_.c_str(), nullptr);
        for (const char* name : {"ZPWork179.dll", "mpr.dll"})
            ASSERT_TRUE(CopyFileA(ZP_PLANTED_LIBRARY, (folder_ + "\\" + name).c_str(), FALSE));
        marker_ = folder_ + ".txt";
        DeleteFileA(marker_.c_str());
        SetEnvironmentVariableA("ZP_PLANTED_MARKER", marker_.c_str());
        GetCurrentDirectoryA(MAX_PATH, current_);
        SetCurrentDirectoryA(folder_.c_str());
        GetEnvironmentVariableA("PATH", path_, sizeof path_);
        SetEnvironmentVariableA("PATH", (folder_ + ";" + path_).c_str());
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(current_);
        SetEnvironmentVariableA("PATH", path_);
        for (const char* name : {"ZPWork179.dll", "mpr.dll"})
            DeleteFileA((folder_ + "\\" + name).c_str());
        RemoveDirectoryA(folder_.c_str());
        DeleteFileA(marker_.c_str());
    }
    std::string Marker() const
    {
        std::ifstream in(marker_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string folder_;
    std::string marker_;
    char current_[MAX_PATH] = {};
    char path_[32768] = {};
};

TEST_F(Planted, SystemLibrariesComeFromTheSystemFolder)
{
    for (const wchar_t* name : {L"mpr.dll", L"bcrypt.dll", L"msimg32.dll", L"version.dll"}) {
        const SystemLibrary library(name);
        ASSERT_TRUE(library.Loaded());
        const std::string path = ModulePath(library.Handle());
        EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), static_cast<int>(SystemFolder().size()),
                                 SystemFolder().c_str(), -1),
                  CSTR_EQUAL)
            << path;
    }
    const SystemLibrary mpr(L"mpr.dll");
    EXPECT_NE(mpr.Function<FARPROC>("WNetGetConnectionA"), nullptr);
    EXPECT_EQ(mpr.Function<FARPROC>("NoSuchFunction"), nullptr);
    // Not a system library: not found, wherever else it lies.
    EXPECT_FALSE(SystemLibrary(L"ZPWork179.dll").Loaded());
    EXPECT_EQ(Marker(), "");
}

TEST_F(Planted, TheRestrictedSearchNoLongerLooksInTheCurrentFolderOrOnPath)
{
    // Before: the search finds the planted library (and runs it).
    HMODULE before = LoadLibraryA("ZPWork179.dll");
    ASSERT_NE(before, nullptr) << "the test's planted library is not where the search looks";
    FreeLibrary(before);
    ASSERT_NE(Marker(), "");
    DeleteFileA(marker_.c_str());

    RestrictLibrarySearch();
    EXPECT_EQ(LoadLibraryA("ZPWork179.dll"), nullptr);
    EXPECT_EQ(LoadLibraryW(L"ZPWork179.dll"), nullptr);
    EXPECT_EQ(Marker(), "");
    // What the system folder holds still loads by name.
    HMODULE mpr = LoadLibraryA("mpr.dll");
    ASSERT_NE(mpr, nullptr);
    EXPECT_EQ(ModulePath(mpr).rfind(folder_, 0), std::string::npos);
    FreeLibrary(mpr);
    EXPECT_EQ(Marker(), "");
}

} // namespace
