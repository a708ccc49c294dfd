// Where the carried copy lives and what guards it: a private folder of a
// fresh name with its own access list, the file held while it is loaded, a
// copy changed between two operations never loaded, folders of runs that
// were killed removed by the next run, and "><" never looking anywhere
// else. The program carries the v179 test library in the block format.
#include "tests/archive/loader/LoaderFixture.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>

#include "base/Security.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/UnixLink.h"

namespace {

using testpriv::Slurp;
using testpriv::Spit;

std::string Folder(const std::string& path)
{
    return path.substr(0, path.find_last_of('\\'));
}

// Runs a block with another current folder and PATH, restored afterwards.
class SearchPlaces {
public:
    SearchPlaces(const std::string& current, const std::string& path)
    {
        GetCurrentDirectoryA(MAX_PATH, current_);
        SetCurrentDirectoryA(current.c_str());
        GetEnvironmentVariableA("PATH", path_, sizeof path_);
        SetEnvironmentVariableA("PATH", (path + ";" + path_).c_str());
    }
    ~SearchPlaces()
    {
        SetCurrentDirectoryA(current_);
        SetEnvironmentVariableA("PATH", path_);
    }

private:
    char current_[MAX_PATH];
    char path_[32768];
};

class PrivateCopy : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        folder_ = SystemTempFolder() + "zpdbind_private";
        CreateDirectoryA(folder_.c_str(), nullptr);
        marker_ = SystemTempFolder() + "zpdbind_planted.txt";
        DeleteFileA(marker_.c_str());
        SetEnvironmentVariableA("ZP_PLANTED_MARKER", marker_.c_str());
        ASSERT_TRUE(CopiesIn(folder_).empty());
    }
    void TearDown() override
    {
        EXPECT_EQ(Slurp(marker_), "") << "a planted library was loaded";
        DeleteFileA(marker_.c_str());
        EXPECT_EQ(CopiesIn(folder_), std::vector<std::string>()) << "a copy was left in the TempDir";
        RemoveDirectoryA(folder_.c_str());
        LoaderTest::TearDown();
    }
    void Prepare(TZPDynamicBind& bind)
    {
        bind.SetTempDir(folder_);
        bind.SetDllDir("><");
        messages_.Attach(bind);
        bind.SetTrace(true);
    }
    int Extractions() const
    {
        return static_cast<int>(std::count_if(messages_.lines.begin(), messages_.lines.end(), [](const auto& line) {
            return line.rfind("extracted resource dll ", 0) == 0;
        }));
    }

    std::string folder_;
    std::string marker_;
    Messages messages_;
};

// The principals a security descriptor's access list admits, as SID
// strings, sorted; and whether the list is protected from inheritance.
struct AccessList {
    bool isProtected = false;
    std::vector<std::string> principals;
};

AccessList ReadAccessList(const std::string& path)
{
    AccessList result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return result;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    result.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            result.principals.push_back("not an allowing entry");
            continue;
        }
        char* sid = nullptr;
        ConvertSidToStringSidA(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
        result.principals.push_back(sid ? sid : "?");
        LocalFree(sid);
    }
    LocalFree(descriptor);
    std::sort(result.principals.begin(), result.principals.end());
    result.principals.erase(std::unique(result.principals.begin(), result.principals.end()), result.principals.end());
    return result;
}

using testpriv::CurrentUserSid;

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(PrivateCopy, AFreshFolderThatAdmitsOnlyTheExpectedPrincipals)
{
    TZPDynamicBind bind;
    Prepare(bind);
    ASSERT_EQ(bind.BeginDllOperation(), 179);
    const std::string copy = bind.GetTempDllPath();
    const std::string own = Folder(copy);
    // "ZPWork-" and 32 hexadecimal digits, then the file.
    ASSERT_EQ(own.rfind(folder_ + "\\ZPWork-", 0), 0u) << copy;
    const std::string digits = own.substr(folder_.size() + 8);
    EXPECT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << digits;
    // A fresh name of its own inside: "ZP_", 16 digits, ".dll".
    const std::string file = copy.substr(own.size() + 1);
    EXPECT_EQ(file.size(), 3u + 16 + 4) << copy;
    EXPECT_EQ(file.rfind("ZP_", 0), 0u) << copy;
    EXPECT_EQ(file.substr(file.size() - 4), ".dll") << copy;

    // Elevated: Administrators and SYSTEM; else the user alone. Wine keeps
    // no access lists: it shows the Unix mode of the file, and a list that
    // admits only its owner's side reads back as the owner and SYSTEM, with
    // nothing for everybody else and no protection flag.
    const bool elevated = ProcessIsElevated();
    std::cout << "the process is " << (elevated ? "elevated" : "not elevated") << '\n';
    const std::vector<std::string> expected =
        UnderWine()  ? std::vector<std::string>{"S-1-5-18", CurrentUserSid()}
        : elevated ? std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}
                   : std::vector<std::string>{CurrentUserSid()};
    for (const std::string& path : {own, copy}) {
        const AccessList list = ReadAccessList(path);
        std::vector<std::string> want = expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list.principals, want) << path;
        if (path == own && !UnderWine()) {
            EXPECT_TRUE(list.isProtected) << "the folder takes nothing from its parent";
        }
    }
    bind.EndDllOperation();

    // Another loader makes another folder.
    TZPDynamicBind second;
    Prepare(second);
    second.BeginDllOperation();
    EXPECT_NE(Folder(second.GetTempDllPath()), own);
    second.EndDllOperation();
}

struct Tampering {
    const char* label;
    // What somebody does to the copy; true when it worked.
    std::function<bool(const std::string& copy)> act;
};

std::ostream& operator<<(std::ostream& os, const Tampering& t) { return os << t.label; }

const Tampering kWhileLoaded[] = {
    {"overwrite the copy",
     [](const std::string& copy) {
         UniqueFile file(CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
         return file.valid();
     }},
    {"delete the copy", [](const std::string& copy) { return DeleteFileA(copy.c_str()) != 0; }},
    {"rename the copy", [](const std::string& copy) { return MoveFileA(copy.c_str(), (copy + ".old").c_str()) != 0; }},
    {"rename its folder",
     [](const std::string& copy) {
         return MoveFileA(Folder(copy).c_str(), (Folder(copy) + ".old").c_str()) != 0;
     }},
    {"remove its folder", [](const std::string& copy) { return RemoveDirectoryA(Folder(copy).c_str()) != 0; }},
};

class HeldCopy : public PrivateCopy, public ::testing::WithParamInterface<Tampering> {};

TEST_P(HeldCopy, CannotBeChangedWhileLoaded)
{
    TZPDynamicBind bind;
    Prepare(bind);
    ASSERT_EQ(bind.BeginDllOperation(), 179);
    const std::string copy = bind.GetTempDllPath();
    EXPECT_FALSE(GetParam().act(copy));
    EXPECT_TRUE(FileExists(copy));
    bind.EndDllOperation();
    // Between operations the folder still stays where it is.
    EXPECT_FALSE(MoveFileA(Folder(copy).c_str(), (Folder(copy) + ".old").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Zpdbind, HeldCopy, ::testing::ValuesIn(kWhileLoaded),
                         [](const auto& info) { return std::to_string(info.index); });

const Tampering kBetweenOperations[] = {
    {"replaced by another library",
     [](const std::string& copy) { return CopyFileA((LibDir("planted") + "\\ZPWork179.dll").c_str(), copy.c_str(), FALSE) != 0; }},
    {"one byte changed",
     [](const std::string& copy) {
         std::string bytes = Slurp(copy);
         bytes[bytes.size() / 2] ^= 1;
         Spit(copy, bytes);
         return true;
     }},
    {"cut short",
     [](const std::string& copy) {
         Spit(copy, Slurp(copy).substr(0, 4096));
         return true;
     }},
    {"grown",
     [](const std::string& copy) {
         Spit(copy, Slurp(copy) + "MZ");
         return true;
     }},
    {"deleted", [](const std::string& copy) { return DeleteFileA(copy.c_str()) != 0; }},
};

class ChangedCopy : public PrivateCopy, public ::testing::WithParamInterface<Tampering> {};

// Somebody who could still write in the folder (an administrator; under Wine
// anybody, as it keeps no access lists) changes the copy while it is not
// loaded: the next operation notices, drops it and takes a fresh copy.
TEST_P(ChangedCopy, IsNeverLoadedAndAFreshCopyServes)
{
    TZPDynamicBind bind;
    Prepare(bind);
    ASSERT_EQ(bind.BeginDllOperation(), 179);
    bind.EndDllOperation();
    const std::string first = bind.GetTempDllPath();
    ASSERT_TRUE(GetParam().act(first));

    ASSERT_EQ(bind.BeginDllOperation(), 179);
    EXPECT_EQ(bind.GetLoadedBuild(), 1790801);
    const std::string second = bind.GetTempDllPath();
    EXPECT_EQ(bind.GetDllPath(), second);
    EXPECT_NE(second, first);
    EXPECT_EQ(Folder(second), Folder(first)) << "one private folder for the component";
    EXPECT_FALSE(FileExists(first)) << "the changed copy is deleted";
    EXPECT_EQ(Extractions(), 2);
    ZpUnzipCommand command{};
    command.SpecCount = 3;
    EXPECT_EQ(bind.UnzExec(&command), 3);
    bind.EndDllOperation();
    EXPECT_EQ(CopiesIn(folder_).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Zpdbind, ChangedCopy, ::testing::ValuesIn(kBetweenOperations),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(PrivateCopy, ResourceOnlyNeverLooksAnywhereElse)
{
    // A library of the worker's name in the current folder and on PATH.
    SearchPlaces places(LibDir("planted"), LibDir("planted"));
    TZPDynamicBind bind;
    Prepare(bind);
    // No copy can be written: the loader fails rather than search.
    bind.SetTempDir(folder_ + "\\missing");
    EXPECT_EQ(RaisedBy([&] { bind.BeginDllOperation(); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_FALSE(bind.IsLoaded());
    EXPECT_EQ(bind.GetRequesters(), 0);
    EXPECT_EQ(LoadedWorkers(), std::vector<std::string>());
}

// Between the check of the copy and its loading, somebody moves a folder
// on the copy's way aside and puts in its place a link to a folder where
// the same names lead to their own library (under Wine, where a held
// file's folders can still be renamed). The loader notices that the path
// no longer leads to the file it holds, loads nothing and refuses.
TEST_F(PrivateCopy, AFolderOnTheWaySwappedForALinkAfterTheCheckIsNotLoaded)
{
    const std::string way = folder_ + "\\way";
    const std::string aside = folder_ + "\\way-aside";
    const std::string fake = folder_ + "\\fake";
    CreateDirectoryA(way.c_str(), nullptr);
    struct Swapper {
        TZPDynamicBind* bind = nullptr;
        std::string way, aside, fake, copy;
        bool linked = false;
        void On(TCustomZipPilot*, std::int32_t, const std::string& text)
        {
            // The loader reports the copy once it is written and checked.
            if (text.rfind("extracted resource dll ", 0) != 0 || !copy.empty())
                return;
            copy = bind->GetTempDllPath();
            const std::string inside = copy.substr(way.size()); // "\\ZPWork-...\\ZP_....dll"
            if (!MoveFileA(way.c_str(), aside.c_str())) {
                std::cout << "the folder cannot be moved aside: " << GetLastError() << '\n';
                return;
            }
            CreateDirectoryA(fake.c_str(), nullptr);
            CreateDirectoryA((fake + Folder(inside)).c_str(), nullptr);
            CopyFileA((LibDir("planted") + "\\ZPWork179.dll").c_str(), (fake + inside).c_str(), FALSE);
            linked = testlink::MakeLink(way, fake);
        }
    } swapper{nullptr, way, aside, fake, {}};
    std::string raised;
    {
        TZPDynamicBind bind;
        Prepare(bind);
        bind.SetTempDir(way);
        swapper.bind = &bind;
        bind.Events().OnMessage = TMessageEvent::Bind<&Swapper::On>(&swapper);
        raised = RaisedBy([&] { bind.BeginDllOperation(); });
        EXPECT_FALSE(bind.IsLoaded());
        EXPECT_EQ(LoadedWorkers(), std::vector<std::string>());
        // Put back, so that the run's own folder can go.
        if (swapper.linked)
            testlink::RemoveLink(way);
        MoveFileA(aside.c_str(), way.c_str());
    }
    const std::string inside = swapper.copy.substr(way.size());
    DeleteFileA((fake + inside).c_str());
    RemoveDirectoryA((fake + Folder(inside)).c_str());
    RemoveDirectoryA(fake.c_str());
    EXPECT_EQ(CopiesIn(way), std::vector<std::string>()) << "the run's folder goes";
    RemoveDirectoryA(way.c_str());
    if (!swapper.linked)
        GTEST_SKIP() << "no symbolic link can be made here";
    EXPECT_EQ(raised, "10650: Failed to load " + swapper.copy);
}

// The child side of the next test: a run that holds its copy until killed.
TEST(KilledRunChild, HoldsACopyUntilKilled)
{
    char temp[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("ZP_CHILD_TEMP", temp, MAX_PATH))
        GTEST_SKIP() << "started by KilledRun only";
    TZPDynamicBind bind;
    bind.SetTempDir(temp);
    bind.SetDllDir("><");
    bind.SetLoaded(true);
    std::ofstream(std::string(temp) + "\\ready") << bind.GetTempDllPath();
    Sleep(INFINITE);
}

TEST_F(PrivateCopy, TheNextRunRemovesWhatAKilledRunLeft)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --gtest_filter=KilledRunChild.*";
    SetEnvironmentVariableA("ZP_CHILD_TEMP", folder_.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    SetEnvironmentVariableA("ZP_CHILD_TEMP", nullptr);
    UniqueHandle process(child.hProcess), thread(child.hThread);
    const std::string ready = folder_ + "\\ready";
    for (int i = 0; i < 600 && !FileExists(ready); ++i)
        Sleep(50);
    ASSERT_TRUE(FileExists(ready)) << "the child made no copy";
    TerminateProcess(process.get(), 9);
    WaitForSingleObject(process.get(), 30000);
    DeleteFileA(ready.c_str());
    const std::vector<std::string> left = CopiesIn(folder_);
    ASSERT_EQ(left.size(), 1u) << "the killed run left its folder";

    // Beside it: a live copy of another loader, and a folder of a name this
    // system does not make.
    TZPDynamicBind live;
    Prepare(live);
    live.SetLoaded(true);
    const std::string liveCopy = live.GetTempDllPath();
    const std::string foreign = folder_ + "\\ZPWork-notours";
    CreateDirectoryA(foreign.c_str(), nullptr);

    TZPDynamicBind next;
    Prepare(next);
    next.BeginDllOperation();
    std::vector<std::string> now = CopiesIn(folder_);
    EXPECT_EQ(std::count(now.begin(), now.end(), left.front()), 0) << "the killed run's folder is gone";
    EXPECT_TRUE(FileExists(liveCopy)) << "a live copy stays";
    EXPECT_TRUE(GetFileAttributesA(foreign.c_str()) != INVALID_FILE_ATTRIBUTES) << "not ours: left alone";
    next.EndDllOperation();
    live.SetLoaded(false);
    RemoveDirectoryA(foreign.c_str());
}

} // namespace
