// The setup's resources as the procedures reach them: found by type and
// name in any letter case, copied whole, a missing one reported by name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Exception.h"
#include "base/Handles.h"
#include "base/Streams.h"

namespace {

std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string TempPath(const char* name)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

class SetupResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup_.reset(LoadLibraryExA(ZP_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(setup_) << "cannot load " << ZP_SETUP_EXE;
    }
    UniqueModule setup_;
};

TEST_F(SetupResources, FoundWithoutRegardToLetterCase)
{
    for (auto [type, name] : {std::pair{"ZIP", "CACFILE"}, {"zip", "cacfile"}, {"Zip", "Firebird"}}) {
        SCOPED_TRACE(std::string(type) + "/" + name);
        EXPECT_NO_THROW(ResourceStream(setup_.get(), name, type));
    }
    // The form description is an RCDATA resource: a numeric type.
    ResourceStream form(setup_.get(), "tuupd", MAKEINTRESOURCEA(10));
    EXPECT_GT(form.Length(), 0u);
}

TEST_F(SetupResources, CopiedWholeIntoANewFile)
{
    const std::string target = TempPath("zp_resource_copy.zip");
    DeleteFileA(target.c_str());
    ResourceStream archive(setup_.get(), "cacfile", "zip");
    archive.SaveToFile(target);
    const std::vector<char> copied = ReadAll(target);
    const std::vector<char> built = ReadAll(ZP_CACFILE_ZIP);
    DeleteFileA(target.c_str());
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(copied.size(), archive.Length());
    EXPECT_TRUE(copied == built) << "the copy differs from the archive the build made";
}

// The setup reads its archives from its own file rather than from its
// mapped image: at the offset found there lie exactly the archive's bytes.
// A module loaded as data has no sections to say where.
TEST_F(SetupResources, FoundInTheProgramsFileAtItsOffset)
{
    EXPECT_FALSE(ResourceStream(setup_.get(), "cacfile", "zip").FileOffset());

    UniqueModule image(LoadLibraryExA(ZP_SETUP_EXE, nullptr, DONT_RESOLVE_DLL_REFERENCES));
    ASSERT_TRUE(image) << "cannot map " << ZP_SETUP_EXE;
    const std::vector<char> file = ReadAll(ZP_SETUP_EXE);
    for (const char* name : {"cacfile", "firebird"}) {
        SCOPED_TRACE(name);
        ResourceStream archive(image.get(), name, "zip");
        const std::optional<uint64_t> offset = archive.FileOffset();
        ASSERT_TRUE(offset);
        ASSERT_LE(*offset + archive.Length(), file.size());
        EXPECT_EQ(std::memcmp(file.data() + *offset, archive.Memory(), archive.Length()), 0);
    }
}

TEST_F(SetupResources, MissingResourceNamesItself)
{
    try {
        ResourceStream missing(setup_.get(), "NOSUCHFILE", "ZIP");
        FAIL() << "no exception";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource NOSUCHFILE not found");
    }
}

TEST(FileStreamErrors, CreateAndWriteFailuresCarryTheirTexts)
{
    const std::string bad = TempPath("no_such_folder_zp\\x.bin");
    try {
        FileStream f(bad, FileMode::Create);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + bad);
    }

    // A stream that takes nothing makes WriteBuffer fail with its own text.
    const std::string path = TempPath("zp_readonly.bin");
    { FileStream make(path, FileMode::Create); }
    {
        FileStream ro(path, FileMode::OpenRead);
        char byte = 'x';
        try {
            ro.WriteBuffer(&byte, 1);
            FAIL() << "no exception";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error");
        }
    }
    DeleteFileA(path.c_str());
}

} // namespace
