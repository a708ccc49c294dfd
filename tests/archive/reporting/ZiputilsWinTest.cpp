// The utilities that touch the file system, on Wine's real one.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "tests/support/ZipBuilder.h"
#include "archive/reporting/Ziputils.h"

namespace {

// GetTempPathA gives a path ending in a backslash, so names can be appended to it directly.
std::string TempDir()
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return dir;
}

TEST(Ziputils, ForceDirectoryCreatesEveryMissingParent)
{
    const std::string root = TempDir() + "zp_force";
    // The trailing backslash must be accepted, and every level a, b and c is created in one call.
    const std::string deep = root + "\\a\\b\\c\\";
    EXPECT_TRUE(ForceDirectory(deep));
    EXPECT_TRUE(DirExists(root + "\\a\\b\\c"));
    // Calling it again on a folder that already exists still succeeds.
    EXPECT_TRUE(ForceDirectory(deep)); // already there
    // Removed deepest first, because RemoveDirectoryA deletes only empty folders.
    RemoveDirectoryA((root + "\\a\\b\\c").c_str());
    RemoveDirectoryA((root + "\\a\\b").c_str());
    RemoveDirectoryA((root + "\\a").c_str());
    RemoveDirectoryA(root.c_str());
    // An empty path counts as a folder that exists, and forcing it succeeds.
    EXPECT_TRUE(ForceDirectory(""));
    EXPECT_TRUE(DirExists(""));
    // No drive R: in the test prefix.
    EXPECT_FALSE(ForceDirectory("R:\\zp\\x"));
    EXPECT_FALSE(DirExists("R:\\zp"));
}

TEST(Ziputils, ExtractFileDirKeepsDriveRoots)
{
    EXPECT_EQ(ExtractFileDir("C:\\a\\b"), "C:\\a");
    // A drive root keeps its backslash, and a bare drive is returned as it is.
    EXPECT_EQ(ExtractFileDir("C:\\a"), "C:\\");
    EXPECT_EQ(ExtractFileDir("C:"), "C:");
    EXPECT_EQ(ExtractFileDir("name"), "");
}

TEST(Ziputils, QueryZipOpensProbesAndClosesTheFile)
{
    // A file that does not exist gives -7.
    EXPECT_EQ(QueryZip(TempDir() + "zp_no_such.zip"), -7);
    const std::string path = TempDir() + "zp_probe.zip";
    {
        const std::vector<uint8_t> z = TinyZip();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), z.size());
    }
    // The result expected for the small archive TinyZip builds.
    EXPECT_EQ(QueryZip(path), 0xF2);
    // Closed again: the file can be deleted at once.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(Ziputils, CloseFileHandleLeavesTheHandleInvalid)
{
    const std::string path = TempDir() + "zp_close.bin";
    // FILE_FLAG_DELETE_ON_CLOSE makes the file vanish when the handle really closes, which the
    // last check relies on.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CloseFileHandle takes the handle by reference and leaves INVALID_HANDLE_VALUE in it, so a
    // second call has nothing to close.
    CloseFileHandle(h);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    CloseFileHandle(h); // harmless twice
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
