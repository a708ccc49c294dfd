// The setup's window carrying an application archive whose main executable
// cannot be extracted (a copy with a run of its data inverted, written by
// damage_entry.py at build time). The component reports the failure in its
// own box; the install stops there with that message, writes nothing over
// the installed files and never claims to be complete.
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

TEST_F(DamagedPayload, ExtractionFailureStopsTheInstallAndOverwritesNothing)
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

    // The component reports the failure on the status line (and in its own
    // box for the errors it shows one for); the install stops with its words.
    std::string said;
    for (const std::string& e : s.log.events)
        if (e.compare(0, 8, "message ") == 0)
            said = e.substr(8);
    ASSERT_FALSE(said.empty()) << "the component reports the failure itself";
    if (!component.empty())
        said = Utf8(component.back().text);
    EXPECT_EQ(last.caption, L"Corvenna");
    EXPECT_EQ(Utf8(last.text), said);
    EXPECT_EQ(last.icon, Icon::Error);
    EXPECT_NE(last.text, W(texts::InstallComplete));
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.shownExceptions.empty()) << s.shownExceptions.front();
    EXPECT_EQ(s.log.Progress(), (std::vector<int>{0, 0, 0}));

    EXPECT_TRUE(HoldsBytes(velkor, "old velkor"));
    EXPECT_TRUE(HoldsBytes(plovres, "old plovres"));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), "old client library"));
    EXPECT_FALSE(IsFolder(kServerFolder));
    EXPECT_FALSE(IsFile(DesktopShortcut()));
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kFolder));
    EXPECT_EQ(TemporaryArchives(), archivesBefore);
}

} // namespace
