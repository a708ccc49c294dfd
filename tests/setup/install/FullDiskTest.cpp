// An upgrade on a disk that fills up for real: the application folder is on
// a small tmpfs drive (T:, mounted by the test run) with less room left than
// the new main executable needs. The installed file must come out of it
// byte for byte as it was, with nothing written beside it, and the user
// must read why.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ui/Application.h"
#include "tests/setup/install/InstallSupport.h"
#include "tests/support/TmpfsDrive.h"
#include "base/Text.h"
#include "setup/Texts.h"

namespace {

using namespace inst;

constexpr char kDrive[] = "T:\\";
constexpr char kAppFolder[] = "T:\\Corvenna";

std::wstring SystemText(DWORD error)
{
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
    std::wstring s = text;
    while (!s.empty() && (s.back() <= L' ' || s.back() == L'.'))
        s.pop_back();
    return s;
}

class FullDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }
    void SetUp() override
    {
        const std::string unusable = tmpfs_drive::Unusable(kDrive);
        if (!unusable.empty())
            GTEST_SKIP() << unusable;
        tmpfs_drive::Empty(kDrive);
    }
    void TearDown() override
    {
        if (tmpfs_drive::Unusable(kDrive).empty())
            tmpfs_drive::Empty(kDrive);
    }
    MachineGuard machine_;
};

TEST_F(FullDisk, UpgradeThatDoesNotFitKeepsTheInstalledFile)
{
    const std::string velkor = std::string(kAppFolder) + "\\velkor.exe";
    const std::string oldVelkor = "old velkor, the build the user has";
    const std::string newVelkor = StandIn("velkor.exe");
    ASSERT_GE(newVelkor.size(), 4u * 4096) << "the new file must span a few pages";
    MakeOldInstallation({});
    ASSERT_TRUE(CreateDirectoryA(kAppFolder, nullptr));
    WriteFile(velkor, oldVelkor);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppRegistryKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    RegSetValueExA(key, kAppPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kAppFolder), sizeof kAppFolder);
    RegCloseKey(key);
    // Room for half of the new file: the write starts and runs out.
    ASSERT_TRUE(tmpfs_drive::FillLeaving(kDrive, newVelkor.size() / 2)) << tmpfs_drive::FreeBytes(kDrive);
    const std::string oldClient = "old client library";
    WriteFile(ClientLibraryPath(), oldClient);

    Session s;
    Box box;
    RunSetup(s, [&](User& u) {
        EXPECT_EQ(u.Text("Edit_AppPath"), AnsiToWide(kAppFolder));
        u.Click("bt_NangCap");
        box = u.AnswerBox();
        ASSERT_TRUE(u.WaitForIdle());
        EXPECT_EQ(u.Text("lbl_ThongBao"), Utf8ToWide(texts::FolderCaption));
        u.Click("bt_Dong");
    });

    // The disk's own words, about the file the user knows; not the request
    // to close the application, which would send the user looking for a
    // program that is not running.
    EXPECT_EQ(box.caption, L"Corvenna");
    EXPECT_EQ(box.icon, Icon::Error);
    EXPECT_TRUE(box.ownedByWindow);
    EXPECT_EQ(box.text.rfind(L"Cannot write T:\\Corvenna\\velkor.exe", 0), 0u) << Utf8(box.text);
    EXPECT_NE(box.text.find(SystemText(ERROR_DISK_FULL)), std::wstring::npos) << Utf8(box.text);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 0, 0}));

    EXPECT_TRUE(HoldsBytes(velkor, oldVelkor));
    EXPECT_EQ(FilesBelow(kAppFolder), std::vector<std::string>{"velkor.exe"}) << "nothing left beside it";
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), oldClient));
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kAppFolder)) << "nothing is registered";
}

} // namespace
