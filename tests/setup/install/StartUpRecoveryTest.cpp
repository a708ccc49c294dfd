// The setup program started after an upgrade that was cut short in the
// middle of putting its files in place (the disk went away after the main
// executable was replaced: every file operation from then on failed, as a
// power cut leaves it): before its window opens, the old version is back,
// and what the cut run and older ones left beside the files is gone. A
// journal a user put in the application folder is not read.
#include <gtest/gtest.h>

#include <windows.h>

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

void Stage(TFileTransaction& files)
{
    for (const auto& [target, entry] : {std::pair<std::string, const char*>{kVelkor, "velkor.exe"},
                                        {ClientLibraryPath(), "fb_gds32.dll"},
                                        {kPlovres, "plovres.exe"}}) {
        const std::string bytes = StandIn(entry);
        files.Stage(target, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

void LayOldVersion()
{
    MakeOldInstallation({{kVelkor, "old velkor"}, {kPlovres, "old plovres"}});
    WriteFile(ClientLibraryPath(), "old client library");
}

TEST(StartUpRecovery, CutUpgradeIsUndoneBeforeTheWindowOpens)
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
        cutAt = testfiles::AfterPlacing(counting.Log(), kVelkor);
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
        EXPECT_EQ(FilesBelow(kFolder), (std::vector<std::string>{"plovres.exe", "velkor.exe", "~zpsetup.journal"}));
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

} // namespace
