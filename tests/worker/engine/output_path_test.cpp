// Output paths of entry names in a double-byte code page: a trail byte that
// looks like "\" or "|" belongs to its character, so it never splits a name
// into folders, never makes a file entry a folder entry and is never
// replaced as a refused character.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/text/MultiByte.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/output_path.h"
#include "worker/engine/platform.h"
#include "worker/engine/temporary_name.h"

namespace {

class Held final : public HeldFolder {
public:
    bool StillPlain() override { return true; }
};

class Folders final : public FileSystem {
public:
    PathState Query(const std::string& path) override
    {
        PathState s;
        s.kind = made.count(path) ? PathState::Folder : PathState::Missing;
        return s;
    }
    bool CreateFolder(const std::string& path) override { return made.insert(path).second; }
    std::unique_ptr<HeldFolder> HoldFolder(const std::string&, HoldRefusal&) override
    {
        return std::make_unique<Held>();
    }
    std::unique_ptr<ArchiveSource> OpenArchive(const std::string&, std::uint32_t&) override { return nullptr; }
    std::unique_ptr<OutputFile> CreateTemporary(const std::string&, std::string&, std::uint32_t&) override
    {
        return nullptr;
    }
    bool ReplaceWith(const std::string&, const std::string&, std::uint32_t&) override { return false; }
    void RemoveTemporary(const std::string&) override {}
    bool SetAttributes(const std::string&, std::uint32_t, std::uint32_t&) override { return false; }
    std::string FullPath(const std::string& path) override { return path; }
    std::string ErrorText(std::uint32_t) override { return {}; }
    std::set<std::string> made;
};

class Quiet final : public MessageSink {
public:
    void Send(MessagePrefix, const std::string&) override {}
};

struct DoubleBytePath {
    const char* what;
    std::string name;
    bool keepFolderNames;
    MapResult result;
    std::string path; // below the base folder
};

class DoubleByteNames : public testing::TestWithParam<DoubleBytePath> {
protected:
    void SetUp() override { SetLeadByteRangeForTesting(0x81, 0x9F); }
    void TearDown() override { SetLeadByteRangeForTesting(1, 0); }
};

TEST_P(DoubleByteNames, KeepTheirTrailBytes)
{
    const DoubleBytePath& c = GetParam();
    Folders files;
    Quiet messages;
    OutputPathOptions options;
    options.baseFolder = "C:\\base\\";
    options.keepFolderNames = c.keepFolderNames;
    MappedPath mapped;
    EXPECT_EQ(MapOutputPath(c.name, false, options, files, messages, mapped), c.result) << c.what;
    EXPECT_EQ(mapped.path, options.baseFolder + c.path) << c.what;
}

// 0x95 0x5C and 0x95 0x7C are characters whose trail bytes are "\" and "|".
INSTANTIATE_TEST_SUITE_P(
    Entries, DoubleByteNames,
    testing::Values(DoubleBytePath{"trail backslash in a name", "\x95\x5C.txt", true, MapResult::File, "\x95\x5C.txt"},
                    DoubleBytePath{"trail backslash ends the name", "a/\x95\x5C", true, MapResult::File, "a\\\x95\x5C"},
                    DoubleBytePath{"trail backslash in a folder", "\x95\x5C/f.txt", true, MapResult::File,
                                   "\x95\x5C\\f.txt"},
                    DoubleBytePath{"folder names dropped", "\x95\x5C/\x95\x5Cx", false, MapResult::File,
                                   "\x95\x5Cx"},
                    DoubleBytePath{"trail bar kept", "\x95\x7C.txt", true, MapResult::File, "\x95\x7C.txt"},
                    DoubleBytePath{"a real folder entry", "\x95\x5C/", true, MapResult::FolderEntry, "\x95\x5C\\"}));

TEST(LongPath, CutKeepsADoubleByteCharacterWholeOrDropsIt)
{
    SetLeadByteRangeForTesting(0x81, 0x9F);
    Folders files;
    Quiet messages;
    OutputPathOptions options;
    options.baseFolder = "C:\\base\\";
    // 8 + 248 + 1 characters of folders leave two for the file name: its
    // "x" and the lead byte of the character after it, which goes too.
    const std::string folder(248, 'A');
    MappedPath mapped;
    EXPECT_EQ(MapOutputPath(folder + "/x\x95\x5C.txt", false, options, files, messages, mapped), MapResult::File);
    EXPECT_EQ(mapped.path, options.baseFolder + folder + "\\x");
    SetLeadByteRangeForTesting(1, 0);
}

TEST(TemporaryName, BesideATargetWhoseNameEndsInATrailBackslash)
{
    SetLeadByteRangeForTesting(0x81, 0x9F);
    EXPECT_EQ(TemporaryNameBeside("C:\\\x95\x5C\\\x95\x5C", 0x1234), "C:\\\x95\x5C\\~zp00001234.tmp");
    SetLeadByteRangeForTesting(1, 0);
}

} // namespace
