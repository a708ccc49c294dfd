// Naming the programs that hold a file: through a fake Restart Manager,
// which names what a real one would, and the system's (under Wine, one
// that names nobody) on a file this program holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "sysint/RestartManager.h"

namespace {

// What the fake answers, and what it was asked.
struct Script {
    DWORD start = ERROR_SUCCESS;
    DWORD registerResult = ERROR_SUCCESS;
    std::vector<std::pair<DWORD, std::wstring>> programs; // process id, name shown
    int growOnce = 0; // programs more found between asking the size and reading
};
Script* g_script = nullptr;
std::vector<std::wstring> g_registered;
int g_sessions = 0; // started and not ended

DWORD WINAPI FakeStart(DWORD* session, DWORD, WCHAR key[])
{
    if (g_script->start != ERROR_SUCCESS)
        return g_script->start;
    ++g_sessions;
    *session = 7;
    key[0] = L'\0';
    return ERROR_SUCCESS;
}

DWORD WINAPI FakeRegister(DWORD session, UINT files, LPCWSTR names[], UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*)
{
    EXPECT_EQ(session, 7u);
    for (UINT i = 0; i < files; ++i)
        g_registered.push_back(names[i]);
    return g_script->registerResult;
}

DWORD WINAPI FakeGetList(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO* infos, LPDWORD reasons)
{
    *reasons = 0;
    if (g_script->growOnce > 0 && *count > 0) {
        // Another program opened the file in between.
        for (int i = 0; i < g_script->growOnce; ++i)
            g_script->programs.push_back({900u + i, L"Late"});
        g_script->growOnce = 0;
    }
    const size_t total = g_script->programs.size();
    *needed = static_cast<UINT>(total);
    if (*count < total)
        return ERROR_MORE_DATA;
    for (size_t i = 0; i < total; ++i) {
        infos[i] = RM_PROCESS_INFO{};
        infos[i].Process.dwProcessId = g_script->programs[i].first;
        wcsncpy(infos[i].strAppName, g_script->programs[i].second.c_str(), CCH_RM_MAX_APP_NAME);
    }
    *count = static_cast<UINT>(total);
    return ERROR_SUCCESS;
}

DWORD WINAPI FakeEnd(DWORD session)
{
    EXPECT_EQ(session, 7u);
    --g_sessions;
    return ERROR_SUCCESS;
}

std::wstring FakeImage(DWORD pid)
{
    switch (pid) {
    case 11: return L"C:\\Corvenna\\velkor.exe";
    case 12: return L"C:\\Program Files\\Backup\\bkagent.exe";
    default: return L"";
    }
}

const RestartManagerSystem kFake{&FakeStart, &FakeRegister, &FakeGetList, &FakeEnd, &FakeImage};

struct Case {
    const char* name;
    Script script;
    std::vector<std::pair<std::wstring, std::wstring>> holders; // name, executable
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class Naming : public ::testing::TestWithParam<Case> {};

TEST_P(Naming, NamesWhatTheRestartManagerNames)
{
    Case c = GetParam();
    g_script = &c.script;
    g_registered.clear();
    g_sessions = 0;
    const std::vector<FileHolder> found = ProgramsHolding(L"C:\\Corvenna\\plovres.exe", kFake);
    g_script = nullptr;

    std::vector<std::pair<std::wstring, std::wstring>> named;
    for (const FileHolder& h : found)
        named.push_back({h.name, h.executable});
    EXPECT_EQ(named, c.holders);
    EXPECT_EQ(g_sessions, 0) << "every session started is ended";
    if (c.script.start == ERROR_SUCCESS) {
        EXPECT_EQ(g_registered, std::vector<std::wstring>{L"C:\\Corvenna\\plovres.exe"});
    }
}

const Case kCases[] = {
    {"nobody", {}, {}},
    {"a backup program", {ERROR_SUCCESS, ERROR_SUCCESS, {{12, L"Backup Agent"}}}, {{L"Backup Agent", L"bkagent.exe"}}},
    {"the application and another",
     {ERROR_SUCCESS, ERROR_SUCCESS, {{11, L"Corvenna Ostrakine"}, {12, L"Backup Agent"}}},
     {{L"Corvenna Ostrakine", L"velkor.exe"}, {L"Backup Agent", L"bkagent.exe"}}},
    // No name shown: the executable's name stands for it; neither known:
    // nothing to name.
    {"a program without a shown name", {ERROR_SUCCESS, ERROR_SUCCESS, {{12, L""}, {13, L""}}},
     {{L"bkagent.exe", L"bkagent.exe"}}},
    {"more found while asking",
     {ERROR_SUCCESS, ERROR_SUCCESS, {{12, L"Backup Agent"}}, 1},
     {{L"Backup Agent", L"bkagent.exe"}, {L"Late", L""}}},
    {"no session", {ERROR_ACCESS_DENIED, ERROR_SUCCESS, {{12, L"Backup Agent"}}}, {}},
    {"the file refused", {ERROR_SUCCESS, ERROR_BAD_ARGUMENTS, {{12, L"Backup Agent"}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Holders, Naming, ::testing::ValuesIn(kCases));

// The system's Restart Manager on a file this program holds open: it
// answers (Wine's names nobody; Windows names this program), and the table
// put in place by a test replaces it until taken away.
TEST(RestartManager, SystemsAnswersForAHeldFile)
{
    wchar_t temp[MAX_PATH] = {}, path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    ASSERT_NE(GetTempFileNameW(temp, L"zrm", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring selfName = std::wstring(self).substr(std::wstring(self).find_last_of(L'\\') + 1);
    for (const FileHolder& h : ProgramsHolding(path))
        EXPECT_EQ(_wcsicmp(h.executable.c_str(), selfName.c_str()), 0) << "named: " << h.executable.size();

    Script script;
    script.programs = {{12, L"Backup Agent"}};
    g_script = &script;
    UseRestartManagerSystem(&kFake);
    const std::vector<FileHolder> faked = ProgramsHolding(path);
    UseRestartManagerSystem(nullptr);
    g_script = nullptr;
    ASSERT_EQ(faked.size(), 1u);
    EXPECT_EQ(faked[0].name, L"Backup Agent");

    CloseHandle(file);
    DeleteFileW(path);
}

} // namespace
