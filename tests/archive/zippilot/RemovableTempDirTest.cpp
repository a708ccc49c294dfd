// A temporary folder on a removable drive refuses every operation. Runs in
// a Wine prefix of its own whose drive Q: is configured as a floppy drive
// (prepare-removable-prefix.sh).
#include <gtest/gtest.h>

#include "tests/support/ZipBuilder.h"
#include "tests/archive/zippilot/ZipPilotTestSupport.h"

namespace {

TEST(RemovableTempDir, RefusesEveryOperationWith11051)
{
    ASSERT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_REMOVABLE)) << "the prefix has no floppy drive Q:";
    const std::string path = zptest::WriteFile("zp_removable.zip", TwoFiles().Build());
    TZipPilot zip;
    zptest::Recorder rec;
    rec.Attach(zip);
    zip.SetTempDir("Q:\\temp");
    EXPECT_EQ(zip.List(), 11051);
    EXPECT_EQ(zip.GetErrMessage(), "Cannot write to Q:\\");
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(zip.GetErrCode(), 11051);
    DeleteFileA(path.c_str());
}

} // namespace
