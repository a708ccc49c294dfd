// The setup's window carrying a damaged copy of one of its archives (a run
// of an entry's data inverted, written by damage_entry.py at build time):
// the main executable (the first entry of the application archive), the
// client library (its last) or a file of the database server's archive.
// Every entry is decoded and checked before the first installed file
// changes, so the install stops with the damaged-download message, after
// the component's own report, and nothing on the machine has changed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ui/Application.h"
#include "tests/setup/install/InstallSupport.h"
#include "base/Text.h"
#include "setup/Texts.h"

namespace {

using namespace inst;

std::wstring W(const char* utf8) { return Utf8ToWide(utf8); }

class DamagedPayload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(); }
    MachineGuard machine_;
};

TEST_F(DamagedPayload, RefusedBeforeAnythingChanges)
{
    const std::string velkor = std::string(kFolder) + "\\velkor.exe";
    const std::string plovres = std::string(kFolder) + "\\plovres.exe";
    MakeOldInstallation({{velkor, "old velkor"}, {plovres, "old plovres"}});
    WriteFile(ClientLibraryPath(), "old client library");
    const std::vector<std::string> archivesBefore = TemporaryArchives();

    Session s;
    std::vector<Box> component;
    Box last;
    RunSetup(s, [&](User& u) {
        u.Click("bt_NangCap");
        // The component's own boxes first, then the procedure's.
        for (int i = 0; i < 10; ++i) {
            last = u.AnswerBox();
            if (!last.component)
                break;
            component.push_back(last);
        }
        ASSERT_TRUE(u.WaitForIdle());
        EXPECT_EQ(u.Text("lbl_ThongBao"), W(texts::FolderCaption));
        u.Click("bt_Dong");
    });

    // The component reports the failure itself, on the status line.
    bool said = false;
    for (const std::string& e : s.log.events)
        said = said || e.compare(0, 8, "message ") == 0;
    EXPECT_TRUE(said) << "the component reports the failure itself";
    EXPECT_EQ(last.caption, L"Corvenna");
    EXPECT_EQ(last.text, W(texts::DamagedDownload));
    EXPECT_EQ(last.icon, Icon::Error);
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{ZP_DAMAGED_PROGRESS}));

    EXPECT_TRUE(HoldsBytes(velkor, "old velkor"));
    EXPECT_TRUE(HoldsBytes(plovres, "old plovres"));
    EXPECT_FALSE(IsFile(std::string(kFolder) + "\\plovrec.exe"));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), "old client library"));
    EXPECT_EQ(FilesBelow(kFolder), (std::vector<std::string>{"plovres.exe", "velkor.exe"})) << "nothing beside them";
    EXPECT_FALSE(IsFile(DesktopShortcut()));
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kFolder));
    EXPECT_EQ(TemporaryArchives(), archivesBefore);
}

} // namespace
