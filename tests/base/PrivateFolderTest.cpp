// The private folder and the files it holds there: the security asked
// for, the check of a folder found in the setup's place, names nobody can
// take in advance, files that stay what was written, and clean-up that
// never follows a link (links are made on the Unix side of Wine, which
// lists one as 0x410 as Windows lists a junction). Wine cannot make a link
// inside a folder the run holds, so a link planted in the run's own folder
// (which only an administrator could do on Windows) is not tried here.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/PrivateFolder.h"
#include "base/Security.h"
#include "base/Handles.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/UnixLink.h"

namespace {

using testpriv::Slurp;
using testpriv::Spit;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string TempFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return temp;
}

// A security descriptor from the descriptor language, freed with it.
struct Sd {
    PSECURITY_DESCRIPTOR d = nullptr;
    explicit Sd(const std::wstring& text)
    {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &d, nullptr);
    }
    ~Sd() { LocalFree(d); }
};

std::wstring CurrentUser()
{
    const std::string sid = testpriv::CurrentUserSid();
    return std::wstring(sid.begin(), sid.end()); // a SID is ASCII
}

// What a descriptor says: owner, whether its list is protected, and its
// entries as "kind flags mask principal".
struct Said {
    std::wstring owner;
    bool isProtected = false;
    std::vector<std::wstring> entries;
};

Said Read(PSECURITY_DESCRIPTOR d)
{
    Said said;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(d, &owner, &defaulted) && owner) {
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(owner, &text);
        said.owner = text ? text : L"?";
        LocalFree(text);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(d, &control, &revision);
    said.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(d, &present, &dacl, &defaulted);
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sid = nullptr;
        ConvertSidToStringSidW(&allowed->SidStart, &sid);
        wchar_t line[200];
        swprintf(line, 200, L"%u %u %lx %ls", ace->AceType, ace->AceFlags, allowed->Mask, sid ? sid : L"?");
        said.entries.push_back(line);
        LocalFree(sid);
    }
    std::sort(said.entries.begin(), said.entries.end());
    return said;
}

// Wine keeps no access lists, so what is read back from a folder is its
// Unix mode: the test reads what the code asks the system for.
TEST(PrivateFolder, AsksForAdministratorsAndSystemOnlyWhenElevatedAndTheUserAloneElse)
{
    const std::wstring inherit = std::to_wstring(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    {
        Sd asked(PrivateSecurity(true));
        ASSERT_NE(asked.d, nullptr);
        const Said said = Read(asked.d);
        EXPECT_EQ(said.owner, L"S-1-5-32-544");
        EXPECT_TRUE(said.isProtected);
        EXPECT_EQ(said.entries, (std::vector<std::wstring>{L"0 " + inherit + L" 1f01ff S-1-5-18",
                                                           L"0 " + inherit + L" 1f01ff S-1-5-32-544"}));
    }
    {
        Sd asked(PrivateSecurity(false));
        ASSERT_NE(asked.d, nullptr);
        const Said said = Read(asked.d);
        EXPECT_EQ(said.owner, L"") << "the system's default owner: the user";
        EXPECT_TRUE(said.isProtected);
        EXPECT_EQ(said.entries, (std::vector<std::wstring>{L"0 " + inherit + L" 1f01ff " + CurrentUser()}));
    }
}

TEST(PrivateFolder, AFolderFoundInTheSetupsPlaceIsTrustedOnlyWhenAdministratorsAloneMayChangeIt)
{
    const std::wstring user = CurrentUser();
    const struct {
        const char* name;
        std::wstring sddl;
        bool trusted;
    } cases[] = {
        {"as the setup makes it", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        {"the system's, others may read", L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;WD)(A;;FA;;;BA)", true},
        {"a refusal for everybody changes nothing", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},
        {"owned by the user, who may rewrite the list", L"O:" + user + L"D:P(A;;FA;;;BA)(A;;FA;;;SY)", false},
        {"owned by Users", L"O:BUD:P(A;;FA;;;BA)", false},
        {"users may change it", L"O:BAD:(A;;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
        {"anybody may add a file", L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;AU)", false},
        {"anybody may add a folder", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;WD)", false},
        {"anybody may rewrite the list", L"O:BAD:(A;;WD;;;WD)", false},
        {"the user may delete inside", L"O:BAD:(A;;0x40;;;" + user + L")", false},
        {"no list at all", L"O:BA", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sd d(c.sddl);
        ASSERT_NE(d.d, nullptr);
        EXPECT_EQ(SecurityIsPrivate(d.d), c.trusted);
    }
}

class Folders : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = TempFolder() + "zp-private-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(base_.c_str(), nullptr);
        victim_ = base_ + "\\victim";
        CreateDirectoryA(victim_.c_str(), nullptr);
        for (const char* name : {"a.txt", "b.dat"})
            Spit(victim_ + "\\" + name, std::string("keep ") + name);
    }
    void TearDown() override
    {
        for (const std::string& link : links_)
            testlink::RemoveLink(link);
        EXPECT_EQ(Slurp(victim_ + "\\a.txt"), "keep a.txt");
        EXPECT_EQ(Slurp(victim_ + "\\b.dat"), "keep b.dat");
        DeleteFileA((victim_ + "\\a.txt").c_str());
        DeleteFileA((victim_ + "\\b.dat").c_str());
        RemoveDirectoryA(victim_.c_str());
        EXPECT_TRUE(RemoveDirectoryA(base_.c_str())) << "something was left in " << base_;
    }
    // A link to the victim's folder; the test is skipped where none can be made.
    void Link(const std::string& link)
    {
        if (!testlink::MakeLink(link, victim_))
            GTEST_SKIP() << "no symbolic link can be made here";
        links_.push_back(link);
    }

    std::string base_;
    std::string victim_;
    std::vector<std::string> links_;
};

TEST_F(Folders, AFreshFolderOfARandomNameHeldUntilRemoved)
{
    TPrivateFolder folder;
    ASSERT_FALSE(folder.Make(base_));
    const std::string path = folder.Path();
    ASSERT_EQ(path.rfind(base_ + "\\ZPWork-", 0), 0u) << path;
    const std::string digits = path.substr(base_.size() + 8);
    EXPECT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(MoveFileA(path.c_str(), (path + ".old").c_str())) << "held: it cannot be renamed";
    EXPECT_FALSE(RemoveDirectoryA(path.c_str()));

    // Names in it are fresh each time and name nothing.
    const std::string one = folder.FreshName("zip", "zip"), two = folder.FreshName("zip", "zip");
    EXPECT_NE(one, two);
    EXPECT_EQ(one.rfind(path + "\\zip", 0), 0u);
    EXPECT_EQ(one.size(), path.size() + 1 + 3 + 16 + 3);
    EXPECT_FALSE(Exists(one));

    TPrivateFolder other;
    ASSERT_FALSE(other.Make(base_));
    EXPECT_NE(other.Path(), path);
    other.Remove();
    folder.Remove();
    EXPECT_FALSE(Exists(path));
}

TEST_F(Folders, AFileIsMadeNewAndStaysWhatWasWritten)
{
    TPrivateFolder folder;
    ASSERT_FALSE(folder.Make(base_));
    // Somebody's file under the name: refused and left as it was.
    Spit(folder.Path() + "\\taken.zip", "somebody's");
    TPrivateFile file;
    EXPECT_EQ(file.Write(folder, "taken.zip", "ours", 4), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(file.Empty());
    EXPECT_EQ(Slurp(folder.Path() + "\\taken.zip"), "somebody's");

    const std::string bytes(300000, 'z');
    ASSERT_EQ(file.Write(folder, "copy.zip", bytes.data(), bytes.size()), 0u);
    ASSERT_TRUE(file.Held());
    // Readers as the component and the worker open it: allowed.
    UniqueFile reader(CreateFileA(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader.valid());
    reader.reset();
    // Writers, deleting and renaming: refused.
    UniqueFile writer(CreateFileA(file.Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid());
    EXPECT_FALSE(DeleteFileA(file.Path().c_str()));
    EXPECT_FALSE(MoveFileA(file.Path().c_str(), (file.Path() + ".old").c_str()));

    // Changed while not held: it no longer passes.
    file.Release();
    Spit(file.Path(), bytes.substr(1) + "y");
    EXPECT_FALSE(file.Hold());
    const std::string path = file.Path();
    file.Remove();
    EXPECT_FALSE(Exists(path));
    DeleteFileA((folder.Path() + "\\taken.zip").c_str());
}

// Written from a source piece by piece, as the setup copies its archives
// out of its own file: what is read back is compared with the source read
// again, now and at a later hold; a file changed while not held fails; a
// source that fails leaves its error and no file.
TEST_F(Folders, AFileWrittenFromASourceIsComparedWithIt)
{
    TPrivateFolder folder;
    ASSERT_FALSE(folder.Make(base_));
    std::string bytes(700000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::uint64_t given = 0;
    const auto fromBytes = [&](std::uint64_t offset, std::uint8_t* buffer, size_t count) {
        std::memcpy(buffer, bytes.data() + offset, count);
        given += count;
        return DWORD{0};
    };
    TPrivateFile file;
    ASSERT_EQ(file.Write(folder, "streamed.zip", bytes.size(), fromBytes), 0u);
    // Once written, once compared.
    EXPECT_EQ(given, 2 * bytes.size());
    ASSERT_TRUE(file.Held());
    file.Release();
    EXPECT_EQ(Slurp(file.Path()), bytes);
    EXPECT_TRUE(file.Hold());

    // One byte changed past the first piece the check reads.
    file.Release();
    std::string changed = bytes;
    changed[600000] ^= 1;
    Spit(file.Path(), changed);
    EXPECT_FALSE(file.Hold());
    file.Remove();

    const auto failing = [&](std::uint64_t offset, std::uint8_t* buffer, size_t count) {
        if (offset > 300000)
            return static_cast<DWORD>(ERROR_READ_FAULT);
        return fromBytes(offset, buffer, count);
    };
    EXPECT_EQ(file.Write(folder, "failed.zip", bytes.size(), failing), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_TRUE(file.Empty());
    EXPECT_FALSE(Exists(folder.Path() + "\\failed.zip"));

    // A source that gives other bytes the second time: the file is not
    // what it would stand for, and nothing of it is left.
    bool again = false;
    const auto fickle = [&](std::uint64_t offset, std::uint8_t* buffer, size_t count) {
        fromBytes(offset, buffer, count);
        if (again && offset == 0)
            buffer[0] ^= 1;
        again = again || offset + count == bytes.size();
        return DWORD{0};
    };
    EXPECT_EQ(file.Write(folder, "fickle.zip", bytes.size(), fickle), static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_TRUE(file.Empty());
    EXPECT_FALSE(Exists(folder.Path() + "\\fickle.zip"));
}

// A link named like a private folder: the sweep of abandoned folders
// leaves what it leads to, and removes a real abandoned folder beside it.
TEST_F(Folders, CleanUpNeverFollowsALink)
{
    const std::string named = base_ + "\\ZPWork-0123456789abcdef0123456789abcdef";
    Link(named);
    if (IsSkipped())
        return;
    const std::string abandoned = base_ + "\\ZPWork-fedcba9876543210fedcba9876543210";
    CreateDirectoryA(abandoned.c_str(), nullptr);
    Spit(abandoned + "\\ZP_0011223344556677.dll", "left behind");

    TPrivateFolder folder;
    ASSERT_FALSE(folder.Make(base_));
    EXPECT_FALSE(Exists(abandoned));
    TPrivateFile file;
    ASSERT_EQ(file.Write(folder, "zip0123456789abcdefzip", "bytes", 5), 0u);
    // The end of the run: the folder goes with a file its holder let go of.
    file.Release();
    const std::string path = folder.Path();
    folder.Remove();
    EXPECT_FALSE(Exists(path));
    RemoveAbandonedFolders(base_);
}

} // namespace
