// Naming an archive lists its directory: fixture archives written by the
// test archive builder (tests/support/ZipBuilder.h) into files, listed by the
// component on Wine's file system.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/CaseName.h"
#include "tests/support/ZipBuilder.h"
#include "tests/archive/zippilot/ZipPilotTestSupport.h"
#include "archive/reporting/Ziputils.h"

namespace {

using zptest::Recorder;

struct ListCase {
    const char* label;
    std::function<std::vector<uint8_t>(FixtureArchive&)> make;  // builds the file from the archive
    std::vector<int32_t> messages;                       // reported, in order
    std::vector<std::string> names;                      // listed
    bool nameKept;                                       // ZipFileName still set afterwards
    int64_t sfxOffset;
    // Expected directory start and end-record offset, from the archive
    // that make() was given and the file it made.
    std::function<int64_t(const FixtureArchive&)> soc;
    std::function<int64_t(const FixtureArchive&)> eoc;
};

std::ostream& operator<<(std::ostream& os, const ListCase& c) { return os << c.label; }

int64_t StoredSoc(const FixtureArchive& a) { return a.layout.directory; }
int64_t StoredEoc(const FixtureArchive& a) { return a.layout.end; }

const std::vector<std::string> kTwoNames = {"a.txt", "dir\\b.txt"};

std::vector<ListCase> ListCases()
{
    return {
        {"22-byte archive without entries", [](FixtureArchive& a) { return a.Build(); }, {}, {}, true, 0,
         [](const FixtureArchive&) { return 0; }, [](const FixtureArchive&) { return 0; }},
        {"two files, slash turned", [](FixtureArchive& a) { a = TwoFiles(); return a.Build(); }, {}, kTwoNames,
         true, 0, StoredSoc, StoredEoc},
        {"ten-byte comment",
         [](FixtureArchive& a) {
             a = TwoFiles();
             a.comment = "0123456789";
             return a.Build();
         },
         {}, kTwoNames, true, 0, StoredSoc, StoredEoc},
        {"100 zero bytes appended", [](FixtureArchive& a) { a = TwoFiles(); return AppendBytes(a.Build(), 100, 0); },
         {}, kTwoNames, true, 0, StoredSoc, StoredEoc},
        {"100 X appended", [](FixtureArchive& a) { a = TwoFiles(); return AppendBytes(a.Build(), 100, 'X'); },
         {10204}, kTwoNames, true, 0, StoredSoc, StoredEoc},
        {"600 zero bytes appended",
         [](FixtureArchive& a) { a = TwoFiles(); return AppendBytes(a.Build(), 600, 0); }, {10204}, kTwoNames, true,
         0, StoredSoc, StoredEoc},
        {"1000 bytes prepended, offsets not fixed",
         [](FixtureArchive& a) { a = TwoFiles(); return Prepend(a.Build(), 1000, 'S'); }, {10203},
         kTwoNames, true, 1000, [](const FixtureArchive& a) { return a.layout.directory + 1000; },
         [](const FixtureArchive& a) { return a.layout.end + 1000; }},
        {"folder entry dropped",
         [](FixtureArchive& a) {
             a.Add(Stored("dir/", "")).Add(Stored("dir/file", "f"));
             return a.Build();
         },
         {}, {"dir\\file"}, true, 0, StoredSoc, StoredEoc},
        {"truncated central directory",
         [](FixtureArchive& a) {
             a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             z[a.layout.end + 10] = 3;  // announces an entry the directory lacks
             return z;
         },
         {11013}, kTwoNames, false, 0, StoredSoc, StoredEoc},
        {"name of 260 bytes",
         [](FixtureArchive& a) {
             a.Add(Stored(std::string(260, 'n'), "x"));
             return a.Build();
         },
         {11017}, {}, false, 0, StoredSoc, StoredEoc},
        {"plain text named .zip",
         [](FixtureArchive&) {
             const std::string text = "This is not an archive, only text.\r\n";
             std::vector<uint8_t> z;
             for (int i = 0; i < 20; ++i)
                 z.insert(z.end(), text.begin(), text.end());
             return z;
         },
         {11036}, {}, true, 0, [](const FixtureArchive&) { return 0; }, [](const FixtureArchive&) { return 0; }},
    };
}

class DirectoryListing : public testing::TestWithParam<ListCase> {};

TEST_P(DirectoryListing, ListsAsTheArchiveSays)
{
    const ListCase& c = GetParam();
    FixtureArchive archive;
    const std::vector<uint8_t> bytes = c.make(archive);
    const std::string path = zptest::WriteFile("zp_list.zip", bytes);

    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    zip.SetZipFileName(path);

    EXPECT_EQ(rec.messages, c.messages);
    EXPECT_EQ(rec.dirUpdates, 1);
    EXPECT_EQ(zip.GetZipFileName(), c.nameKept ? path : std::string());
    EXPECT_EQ(zip.GetCount(), c.nameKept ? static_cast<int>(c.names.size()) : 0);
    // Entries read before a failure stay in the list until the next listing.
    std::vector<std::string> names;
    for (const auto& e : zip.GetZipContents())
        names.push_back(e->EntryName);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(zip.GetRealFileSize(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(zip.GetSFXOffset(), c.sfxOffset);
    EXPECT_EQ(zip.GetZipSOC(), c.soc(archive));
    EXPECT_EQ(zip.GetZipEOC(), c.eoc(archive));
    EXPECT_EQ(zip.GetErrCode(), c.messages.empty() ? 0 : c.messages.back());

    // The listing closed the archive: it can go at once.
    EXPECT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryListing, testing::ValuesIn(ListCases()), CaseName());

TEST(DirectoryListingDetails, CommentFolderEntriesAndSequenceNumbers)
{
    FixtureArchive a;
    a.Add(Stored("dir/", "")).Add(Stored("dir/f.txt", "f")).Add(Stored("g.txt", "g", 0, 20, 1));
    a.comment = "0123456789";
    const std::string path = zptest::WriteFile("zp_details.zip", a.Build());

    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetZipComment(), "0123456789");
    EXPECT_EQ(zip.GetDirOnlyCount(), 1);
    ASSERT_EQ(zip.GetCount(), 2);
    // The sequence number counts every central header, the dropped one too.
    EXPECT_EQ(rec.seqNos, (std::vector<int32_t>{2, 3}));
    EXPECT_FALSE(zip.GetDirEntry(0)->IsEncrypted);
    EXPECT_TRUE(zip.GetDirEntry(1)->IsEncrypted);
    EXPECT_EQ(zip.GetDirEntry(1)->UnpackedSize, 1u);
    EXPECT_THROW(zip.GetDirEntry(2), EListError);

    zip.SetUseDirOnlyEntries(true);
    rec.seqNos.clear();
    EXPECT_EQ(zip.List(), 0);
    EXPECT_EQ(zip.GetCount(), 3);
    EXPECT_EQ(zip.GetDirEntry(0)->EntryName, "dir\\");
    EXPECT_EQ(zip.GetDirOnlyCount(), 0);
    EXPECT_EQ(rec.seqNos, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(rec.dirUpdates, 2);

    // Find walks on from a position; IndexOf finds the first.
    int32_t index = -5;
    EXPECT_EQ(zip.Find("*.txt", index), zip.GetDirEntry(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(zip.Find("*.txt", index), zip.GetDirEntry(2));
    EXPECT_EQ(zip.Find("*.txt", index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(zip.IndexOf("DIR/F.TXT"), 1);
    EXPECT_EQ(zip.IndexOf("nothing"), -1);
    DeleteFileA(path.c_str());
}

// Names written on FAT are in the OEM code page (437 here): the byte 0x81
// is u umlaut, which is 0xFC in the ANSI code page (1252).
TEST(DirectoryListingDetails, OemNamesConvertedByCodePage)
{
    ASSERT_EQ(GetOEMCP(), 437u);
    ASSERT_EQ(GetACP(), 1252u);
    FixtureArchive a;
    a.Add(Stored("m\x81nze.txt", "1", 0, 20)).Add(Stored("unix\x81.txt", "1", 3, 30));
    const std::string path = zptest::WriteFile("zp_oem.zip", a.Build());

    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    zip.SetZipFileName(path);
    ASSERT_EQ(zip.GetCount(), 2);
    EXPECT_EQ(zip.GetDirEntry(0)->EntryName, "m\xFCnze.txt");
    EXPECT_EQ(zip.GetDirEntry(1)->EntryName, "unix\x81.txt");

    zip.SetCodePage(cpNone);
    zip.List();
    EXPECT_EQ(zip.GetDirEntry(0)->EntryName, "m\x81nze.txt");

    zip.SetCodePage(cpOEM);
    zip.List();
    EXPECT_EQ(zip.GetDirEntry(1)->EntryName, "unix\xFC.txt");
    DeleteFileA(path.c_str());
}

TEST(DirectoryListingDetails, MissingArchiveAndBadDrives)
{
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    const std::string missing = zptest::TempFolder() + "zp_no_such.zip";
    zip.SetZipFileName(missing);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(zip.GetErrCode(), 0);
    EXPECT_EQ(zip.GetZipFileName(), missing);
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(rec.dirUpdates, 1);

    // No drive R: in the test prefix.
    zip.SetZipFileName("R:\\archive.zip");
    EXPECT_EQ(rec.messages, std::vector<int32_t>{11004});
    EXPECT_EQ(zip.GetErrCode(), 11004);
    EXPECT_NE(zip.GetErrMessage().find("R:\\"), std::string::npos);
    EXPECT_EQ(zip.GetCount(), 0);
}

TEST(DirectoryListingDetails, ArchiveThatCannotBeOpened)
{
    const std::string path = zptest::WriteFile("zp_locked.zip", TwoFiles().Build());
    // Held by another opener that shares nothing.
    UniqueFile lock(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    zip.SetZipFileName(path);
    EXPECT_EQ(rec.messages, (std::vector<int32_t>{11002, 11036}));
    EXPECT_EQ(zip.GetCount(), 0);
    lock.reset();
    DeleteFileA(path.c_str());
}

// A cancel request stops the listing after the header being read.
TEST(DirectoryListingDetails, CancelStopsTheListing)
{
    const std::string path = zptest::WriteFile("zp_cancel.zip", TwoFiles().Build());
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    rec.onNewName = [](TCustomZipPilot* sender) { sender->SetCancel(true); };
    zip.SetZipFileName(path);
    EXPECT_EQ(rec.messages, std::vector<int32_t>{11007});
    EXPECT_EQ(rec.seqNos, std::vector<int32_t>{1});
    EXPECT_EQ(zip.GetZipFileName(), "");
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(rec.dirUpdates, 1);

    rec.onNewName = nullptr;
    zip.SetCancel(false);
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetCount(), 2);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// A self-extractor whose archive was split off into a ".zip" beside it:
// the stub carries a copy of the end record but no entries of its own.
TEST(DirectoryListingDetails, SelfExtractorListsTheArchiveBesideIt)
{
    FixtureArchive beside = TwoFiles();
    const std::vector<uint8_t> zip = beside.Build();
    // "MZ", then a central header whose local offset points at nothing, and
    // an end record at the very end that finds it in place.
    FixtureArchive stubArchive;
    stubArchive.Add(Stored("x", ""));
    std::vector<uint8_t> stub = stubArchive.Build();
    stub[0] = 'M';
    stub[1] = 'Z';
    const std::string exe = zptest::WriteFile("zp_sfx.exe", stub);
    const std::string side = zptest::WriteFile("zp_sfx.zip", zip);
    ASSERT_EQ(QueryZip(exe), 0xD1);

    TZipPilot pilot;
    Recorder rec;
    rec.Attach(pilot);
    pilot.SetZipFileName(exe);
    EXPECT_EQ(pilot.GetCount(), 2);
    EXPECT_EQ(pilot.GetZipFileName(), exe);
    DeleteFileA(exe.c_str());
    DeleteFileA(side.c_str());
}

} // namespace
