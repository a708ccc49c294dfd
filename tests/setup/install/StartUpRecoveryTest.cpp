// The setup program started after an upgrade that was cut short in the
// middle of putting its files in place (the disk went away after the main
// executable was replaced, or after the database server's program, the
// last file of the commit: every file operation from then on failed, as a
// power cut leaves it): before its window opens, the old version is back,
// the server's tree with the application, and what the cut run and older
// ones left beside the files is gone. A journal a user put in the
// application folder is not read.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/setup/FaultyOperations.h"
#include "tests/setup/install/InstallSupport.h"
#include "tests/support/Windows.h"
#include "base/Text.h"
#include "setup/Deployment.h"
#include "setup/FileTransaction.h"

namespace {

using namespace inst;

const std::string kVelkor = std::string(kFolder) + "\\velkor.exe";
const std::string kPlovres = std::string(kFolder) + "\\plovres.exe";
const std::string kFbserver = std::string(kServerFolder) + "\\bin\\fbserver.exe";

// As the install stages them: the application's files, then the tree's.
void Stage(TFileTransaction& files)
{
    for (const auto& [target, entry] : {std::pair<std::string, const char*>{kVelkor, "velkor.exe"},
                                        {ClientLibraryPath(), "fb_gds32.dll"},
                                        {kPlovres, "plovres.exe"},
                                        {kFbserver, "fbserver.exe"}}) {
        const std::string bytes = StandIn(entry);
        files.Stage(target, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

void LayOldVersion()
{
    MakeOldInstallation({{kVelkor, "old velkor"}, {kPlovres, "old plovres"}});
    WriteFile(ClientLibraryPath(), "old client library");
    CreateDirectoryA(kServerFolder, nullptr);
    CreateDirectoryA((std::string(kServerFolder) + "\\bin").c_str(), nullptr);
    WriteFile(kFbserver, "old server");
}

// Where the commit is cut: after the new file of this target is in place.
struct Cut {
    const char* name;
    const std::string& after;
};

std::ostream& operator<<(std::ostream& os, const Cut& c) { return os << c.name; }

class StartUpRecovery : public ::testing::TestWithParam<Cut> {};

TEST_P(StartUpRecovery, CutUpgradeIsUndoneBeforeTheWindowOpens)
{
    MachineGuard machine;
    ASSERT_EQ(PrepareSetupCopyFolder(), 0u) << "the setup's folder keeps the journal";
    LayOldVersion();
    int cutAt = 0;
    {
        testfiles::FaultyOperations counting(testfiles::FaultyOperations::Fault::None, 0);
        TFileTransaction files(SetupCopyFolder());
        Stage(files);
        files.Commit();
        cutAt = testfiles::AfterPlacing(counting.Log(), GetParam().after);
    }
    ASSERT_GT(cutAt, 0);
    LayOldVersion();
    {
        testfiles::FaultyOperations cut(testfiles::FaultyOperations::Fault::FailFromOn, cutAt);
        TFileTransaction files(SetupCopyFolder());
        Stage(files);
        EXPECT_THROW(files.Commit(), Exception);
    }
    ASSERT_TRUE(HoldsBytes(kVelkor, StandIn("velkor.exe"))) << "cut after the main executable was replaced";
    ASSERT_EQ(ReadFile(kFbserver) == StandIn("fbserver.exe"), &GetParam().after == &kFbserver)
        << "the server's program is replaced only in the cut after it";
    ASSERT_TRUE(IsFile(SetupCopyFolder() + "\\~zpsetup.journal"));
    // Users may write the application folder: a journal there that would
    // have the client library deleted.
    const std::string client = ClientLibraryPath();
    WriteFile(std::string(kFolder) + "\\~zpsetup.journal",
              "Corvenna Ostrakine setup journal 1\r\n" + client + "\t" + client + ".~zn00000001\t" + client +
                  ".~zo00000001\t0\t20\r\nend\r\n");
    // What older runs left: the worker's temporary file in the server's
    // tree, an older setup's new file beside the executables.
    CreateDirectoryA(kServerFolder, nullptr);
    WriteFile(std::string(kServerFolder) + "\\~zp1F3.tmp", "half a server file");
    WriteFile(std::string(kFolder) + "\\new2C.tmp", "half an executable");

    {
        testwin::StartedProgram setup(L"\"" + AnsiToWide(ZP_SETUP_EXE) + L"\"");
        ASSERT_TRUE(setup.started);
        HWND window = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (window = testwin::ShownWindow(nullptr, L"Setup Corvenna Ostrakine 10")) != nullptr; },
                              120));
        EXPECT_TRUE(HoldsBytes(kVelkor, "old velkor"));
        EXPECT_TRUE(HoldsBytes(kPlovres, "old plovres"));
        EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), "old client library"));
        EXPECT_TRUE(HoldsBytes(kFbserver, "old server"));
        EXPECT_EQ(FilesBelow(kFolder), (std::vector<std::string>{"Firebird-2.1.1.1\\bin\\fbserver.exe", "plovres.exe",
                                                                 "velkor.exe", "~zpsetup.journal"}));
        EXPECT_FALSE(IsFile(SetupCopyFolder() + "\\~zpsetup.journal"));
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(setup.pi.hProcess, 60000), WAIT_OBJECT_0);
    }
    // Anything but the file itself beside the client library.
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((ClientLibraryPath() + ".~z*").c_str(), &f);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "left beside the client library: " << f.cFileName;
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

INSTANTIATE_TEST_SUITE_P(Cuts, StartUpRecovery,
                         ::testing::Values(Cut{"after the main executable", kVelkor},
                                           Cut{"after the server's program, the last file", kFbserver}));

} // namespace
