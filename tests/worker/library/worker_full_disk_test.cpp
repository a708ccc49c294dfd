// The worker library on a disk that fills up for real: the base folder is
// on a small tmpfs drive (W:, mapped by the test run) with less room left
// than the entry needs. The file the entry would replace must come out of
// it byte for byte as it was, with nothing written beside it, and the
// failure must be told.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "worker/protocol/ZpRecords.h"
#include "tests/support/TmpfsDrive.h"
#include "tests/worker/engine/unzip_harness.h"
#include "tests/support/ZipBuilder.h"

namespace {

constexpr char kDrive[] = "W:\\";
constexpr char kFolder[] = "W:\\out";

ZpUnzExecFn g_unzExec = nullptr;

std::int32_t DllRun(const ZpUnzipCommand* command)
{
    return g_unzExec(command);
}

std::vector<std::string> FolderItems(const std::string& folder)
{
    std::vector<std::string> items;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE)
        return items;
    do {
        const std::string name = d.cFileName;
        if (name != "." && name != "..")
            items.push_back(name);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return items;
}

class WorkerFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unusable = tmpfs_drive::Unusable(kDrive);
        if (!unusable.empty())
            GTEST_SKIP() << unusable;
        tmpfs_drive::Empty(kDrive);
        module_ = LoadLibraryA(ZP_WORKER_DLL);
        ASSERT_NE(module_, nullptr) << "cannot load " << ZP_WORKER_DLL;
        g_unzExec = reinterpret_cast<ZpUnzExecFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "ZP_UnzExec")));
        ASSERT_NE(g_unzExec, nullptr);
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
        if (tmpfs_drive::Unusable(kDrive).empty())
            tmpfs_drive::Empty(kDrive);
    }

    HMODULE module_ = nullptr;
    TempFolder temp_; // the archive stays off the small drive
};

TEST_F(WorkerFullDisk, EntryThatDoesNotFitKeepsTheExistingFile)
{
    FixtureEntry big;
    big.name = "big.bin";
    big.data = PseudoProgram(300000, 9);
    const std::string archive = (temp_.Path() / "a.zip").string();
    WriteFile(archive, BuildZip({big}));

    ASSERT_TRUE(CreateDirectoryA(kFolder, nullptr));
    const std::string target = std::string(kFolder) + "\\big.bin";
    const Bytes before = Text("the file the user had, a little longer than one line");
    WriteFile(target, before);
    ASSERT_TRUE(tmpfs_drive::FillLeaving(kDrive, 64 * 1024)) << "free: " << tmpfs_drive::FreeBytes(kDrive);

    UnzipCall call(archive, kFolder);
    call.command.OverwriteAll = 1;
    EXPECT_EQ(call.Run(DllRun), 0) << call.Messages();
    EXPECT_TRUE(call.HasMessage("Error writing to a file")) << call.Messages();
    const std::vector<Event> skips = call.Of(ZP_ACTION_SKIPPED);
    ASSERT_EQ(skips.size(), 1u) << call.Messages();
    EXPECT_EQ(skips[0].arg2, ZP_SKIP_FAILED);
    EXPECT_EQ(skips[0].arg1, 50);

    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(FolderItems(kFolder), std::vector<std::string>{"big.bin"});
}

} // namespace
