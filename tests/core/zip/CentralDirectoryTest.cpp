// Reading central directories, regular and hostile, into ZipDirEntry lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ZipBuilder.h"
#include "core/zipdir/CentralDirectory.h"
#include "core/text/MultiByte.h"

namespace {

// Enough of code page 437 to 1252 for the tests: the umlauts.
std::string FakeOemToAnsi(std::string_view s)
{
    // Each byte 0x81 becomes 0xFC and each 0x84 becomes 0xE4. Every other byte is copied
    // unchanged, so the length stays the same. For example, "m\x81nze" becomes "m\xFCnze".
    std::string out(s);
    for (char& c : out) {
        if (static_cast<uint8_t>(c) == 0x81)
            c = static_cast<char>(0xFC);  // u umlaut
        else if (static_cast<uint8_t>(c) == 0x84)
            c = static_cast<char>(0xE4);  // a umlaut
    }
    return out;
}

// Logs the listener callbacks in the order they arrive, as short strings the tests compare whole.
// HeaderRead only bumps a counter, so events holds just the mismatch, start and entry calls.
class Recorder : public DirectoryListener {
public:
    void OffsetMismatch() override { events.push_back("mismatch"); }
    void DirectoryStarted(uint32_t total) override { events.push_back("start " + std::to_string(total)); }
    void EntryAdded(int seqNo, const ZipDirEntry& e) override
    {
        // Entries are logged as "seqNo name", e.g. "2 dir\\b.txt", so a test can see which
        // sequence numbers the reader skipped.
        events.push_back(std::to_string(seqNo) + " " + e.EntryName);
    }
    void HeaderRead() override { ++headers; }

    std::vector<std::string> events;
    int headers = 0;
};

// Holds everything a single listing run produces, so each test inspects one object.
struct Listing {
    // Stays -1 when no end record was found, which shows that ReadCentralDirectory never ran.
    int result = -1;
    EndRecordLocation end;
    ZipDirList list;
    DirectoryGeometry geometry;
    Recorder recorder;

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : list)
            names.push_back(e->EntryName);
        return names;
    }
};

// Uses FakeOemToAnsi only when the caller gave no converter, so code-page tests can still pass
// their own settings. When the end-record search fails, it returns before reading the directory
// and leaves result at -1.
std::unique_ptr<Listing> List(const std::vector<uint8_t>& bytes, ListingSettings settings = {})
{
    if (!settings.oemToAnsi)
        settings.oemToAnsi = FakeOemToAnsi;
    auto l = std::make_unique<Listing>();
    MemoryByteSource source(bytes);
    l->end = FindEndRecord(source);
    if (l->end.outcome != EndRecordOutcome::Found)
        return l;
    l->result = ReadCentralDirectory(source, l->end, settings, l->recorder, l->list, l->geometry);
    return l;
}

// Hostile and damaged directories: each gives one fault, and no
// fault reads or allocates beyond what the file holds.
struct FaultCase {
    // Used by gtest to name the case in failure output.
    const char* label;
    std::function<std::vector<uint8_t>()> make;
    // The exact code ReadCentralDirectory must return for this input.
    int fault;
    // Entries still in the list after the fault, which shows where in the directory the reader
    // stopped.
    size_t listedBeforeFault;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.label; }

std::vector<FaultCase> FaultCases()
{
    return {
        {"announces one entry more than it holds",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // The count now says 3 but only two headers follow, so the reader finds no third
             // header after listing both entries.
             Put16(z, a.layout.end + field::kEndEntries, 3);
             return z;
         },
         kDirectoryShortHeader, 2},
        {"announces one entry fewer than it holds",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // The count now says 1, so after the first entry the reader expects the end record
             // and meets the second header instead.
             Put16(z, a.layout.end + field::kEndEntries, 1);
             return z;
         },
         kDirectoryEndMissing, 1},
        {"second header signature broken",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // The first header is 46 fixed bytes plus the 5-byte name "a.txt", so offset 51 is
             // the second header's signature. XOR with 0xFF changes every bit of that byte, so the
             // signature cannot match.
             z[a.layout.directory + 46 + 5] ^= 0xFF;  // first byte of the second header
             return z;
         },
         kDirectoryBadSignature, 1},
        {"name of 260 bytes",
         [] {
             FixtureArchive a;
             // One byte over the length that NameOf259BytesIsListed accepts, so this case marks
             // the boundary.
             a.Add(Stored(std::string(260, 'n'), "x"));
             return a.Build();
         },
         kDirectoryBadName, 0},
        {"name length of 65535 in a small file",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // The length is set in the first header, so the fault comes before any entry is
             // listed.
             Put16(z, a.layout.directory + field::kCentralNameLength, 0xFFFF);
             return z;
         },
         kDirectoryBadName, 0},
        {"name length reaching past the end",
         [] {
             FixtureArchive a;
             a.Add(Stored("a.txt", "x"));
             std::vector<uint8_t> z = a.Build();
             Put16(z, a.layout.directory + field::kCentralNameLength, 200);
             return z;
         },
         kDirectoryBadName, 0},
        {"extra field reaching past the end",
         [] {
             FixtureArchive a;
             a.Add(Stored("a.txt", "x"));
             std::vector<uint8_t> z = a.Build();
             // An overlong extra field gives a seek fault, not a name fault, so each length field
             // keeps its own code.
             Put16(z, a.layout.directory + field::kCentralExtraLength, 0xFFFF);
             return z;
         },
         kDirectorySeek, 0},
        {"entry comment reaching past the end",
         [] {
             FixtureArchive a;
             a.Add(Stored("a.txt", "x"));
             std::vector<uint8_t> z = a.Build();
             Put16(z, a.layout.directory + field::kCentralCommentLength, 0xFFFF);
             return z;
         },
         kDirectoryShortComment, 0},
        {"directory larger than the file",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // The stated size is far beyond the file, so the reader fails before the first
             // header.
             Put32(z, a.layout.end + field::kEndDirectorySize, 0xFFFFFFF0u);
             return z;
         },
         kDirectorySeek, 0},
        {"bytes between the directory and its end record",
         [] {
             FixtureArchive a = TwoFiles();
             std::vector<uint8_t> z = a.Build();
             // Inserts 46 zero bytes where the end record was, which moves the record 46 bytes
             // later.
             z.insert(z.begin() + a.layout.end, 46, 0);
             // The size grows by the same 46 bytes, so both entries are still read. The zeros then
             // sit where the end signature should be.
             Put32(z, a.layout.end + 46 + field::kEndDirectorySize,
                   static_cast<std::uint32_t>(a.layout.end - a.layout.directory + 46));
             return z;
         },
         kDirectoryEndMissing, 2},
    };
}

class DirectoryFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(DirectoryFaults, GiveTheirFault)
{
    const FaultCase& c = GetParam();
    const auto l = List(c.make());
    // Each case has to pass the end-record search first, so any fault seen comes from the
    // directory reader.
    ASSERT_EQ(l->end.outcome, EndRecordOutcome::Found);
    EXPECT_EQ(l->result, c.fault);
    // Entries read before the fault stay until the list is emptied.
    EXPECT_EQ(l->list.size(), c.listedBeforeFault);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryFaults, testing::ValuesIn(FaultCases()), CaseName());

TEST(CentralDirectory, EmptyArchiveOfTwentyTwoBytes)
{
    // An archive with no entries is only its end record, so every geometry field stays at 0.
    const auto l = List(FixtureArchive().Build());
    EXPECT_EQ(l->result, 0);
    EXPECT_TRUE(l->list.empty());
    EXPECT_EQ(l->geometry.zipSOC, 0);
    EXPECT_EQ(l->geometry.sfxOffset, 0);
    EXPECT_FALSE(l->geometry.offsetMismatch);
}

TEST(CentralDirectory, ListsEntriesWithBackslashesAndReportsEach)
{
    FixtureArchive a = TwoFiles();
    const auto l = List(a.Build());
    ASSERT_EQ(l->result, 0);
    // Separators in entry names are listed as backslashes.
    EXPECT_EQ(l->Names(), (std::vector<std::string>{"a.txt", "dir\\b.txt"}));
    // Start reports the announced count before any entry. Sequence numbers begin at 1.
    EXPECT_EQ(l->recorder.events, (std::vector<std::string>{"start 2", "1 a.txt", "2 dir\\b.txt"}));
    EXPECT_EQ(l->recorder.headers, 2);
    EXPECT_EQ(l->geometry.zipSOC, a.layout.directory);
    EXPECT_EQ(l->geometry.sfxOffset, 0);
    const ZipDirEntry& b = *l->list[1];
    EXPECT_EQ(b.UnpackedSize, 5u);
    EXPECT_EQ(b.PackedSize, 5u);
    // 40 bytes: the first local header's 30 fixed bytes and 5-byte name, then the first entry's
    // stored data.
    EXPECT_EQ(b.LocalHeaderOffset, 5u + 30 + 5);
    // 9 is the length of "dir\\b.txt".
    EXPECT_EQ(b.NameLength, 9);
    EXPECT_FALSE(b.IsEncrypted);
}

// The record starts with the header's bytes 4 to 45 as stored, so callers
// may hand it on as a block.
TEST(CentralDirectory, EntryStartsWithTheHeaderBytes)
{
    FixtureArchive a;
    // Host 11, version 50, flags 0x0809 and a CRC, so each field can be told apart in the raw
    // bytes. Bit 0 of the flags marks the entry encrypted.
    a.Add(Stored("n.bin", "12345", 11, 50, 0x0809, "", "", 0xCAFEBABE));
    const std::vector<uint8_t> z = a.Build();
    const auto l = List(z);
    ASSERT_EQ(l->list.size(), 1u);
    const ZipDirEntry& e = *l->list[0];
    // The ZipCentralFields part sits at offset 0 of the entry, so the memcmp below compares the
    // stored fields directly.
    EXPECT_EQ(static_cast<const void*>(&e), static_cast<const void*>(static_cast<const ZipCentralFields*>(&e)));
    // 42 bytes, from just after the 4-byte signature to the end of the 46-byte fixed header.
    EXPECT_EQ(std::memcmp(&e, &z[a.layout.directory + 4], 42), 0);
    EXPECT_EQ(e.Crc, 0xCAFEBABEu);
    EXPECT_EQ(e.GeneralFlags, 0x0809);
    EXPECT_TRUE(e.IsEncrypted);
    EXPECT_EQ(e.HostSystem, 11);
    EXPECT_EQ(e.VersionMadeBy, 50);
}

TEST(CentralDirectory, NameOf259BytesIsListed)
{
    FixtureArchive a;
    a.Add(Stored(std::string(259, 'n'), "x"));
    const auto l = List(a.Build());
    EXPECT_EQ(l->result, 0);
    ASSERT_EQ(l->list.size(), 1u);
    EXPECT_EQ(l->list[0]->EntryName.size(), 259u);
}

TEST(CentralDirectory, ExtraFieldAndCommentsAreKeptAsStored)
{
    FixtureArchive a;
    // The extra field is built with an explicit length of 9, so its zero byte is kept. The entry
    // comment holds 0x81 under FAT host 0, version 20.
    a.Add(Stored("a.txt", "x", 0, 20, 0, std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9), "entry\x81note"));
    a.comment = "archive comment";
    const auto l = List(a.Build());
    ASSERT_EQ(l->list.size(), 1u);
    EXPECT_EQ(l->list[0]->ExtraBytes, std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9));
    // Unlike a name, the comment keeps its 0x81 unconverted.
    EXPECT_EQ(l->list[0]->EntryComment, "entry\x81note");
    EXPECT_EQ(l->end.comment, "archive comment");
}

// Folder entries are counted and dropped unless asked for; the sequence
// number still counts them.
TEST(CentralDirectory, FolderEntries)
{
    FixtureArchive a;
    // "dir/" and "C:" have no file part (see HasFilePart), so by default only the middle entry is
    // listed.
    a.Add(Stored("dir/", "")).Add(Stored("dir/f.txt", "f")).Add(Stored("C:", ""));
    const std::vector<uint8_t> z = a.Build();

    const auto dropped = List(z);
    EXPECT_EQ(dropped->result, 0);
    EXPECT_EQ(dropped->Names(), std::vector<std::string>{"dir\\f.txt"});
    EXPECT_EQ(dropped->geometry.dirOnlyCount, 2);
    // The dropped folder still takes sequence number 1, so the file is reported as 2.
    EXPECT_EQ(dropped->recorder.events, (std::vector<std::string>{"start 3", "2 dir\\f.txt"}));
    // HeaderRead fires for every header, dropped ones included.
    EXPECT_EQ(dropped->recorder.headers, 3);

    ListingSettings keep;
    keep.useDirOnlyEntries = true;
    const auto kept = List(z, keep);
    EXPECT_EQ(kept->Names(), (std::vector<std::string>{"dir\\", "dir\\f.txt", "C:"}));
    // Folders are counted only when they are dropped.
    EXPECT_EQ(kept->geometry.dirOnlyCount, 0);
}

// A trail byte that happens to be "\" does not make a folder entry.
TEST(CentralDirectory, DoubleByteTrailIsNotASeparator)
{
    // With lead bytes 0x81 to 0x9F, 0x83 begins a double-byte character whose trail byte 0x5C is
    // the backslash value.
    SetLeadByteRangeForTesting(0x81, 0x9F);
    FixtureArchive a;
    a.Add(Stored("x\x83\x5C", "1")).Add(Stored("y\x83\x5C/", ""));
    const auto l = List(a.Build());
    // Restores the lead-byte setting right after the listing, before any check runs.
    SetLeadByteRangeForTesting(1, 0);
    // The first name ends inside a double-byte character, so it is listed as a file. The second
    // ends in "/", so it is dropped as a folder.
    EXPECT_EQ(l->Names(), std::vector<std::string>{"x\x83\x5C"});
    EXPECT_EQ(l->geometry.dirOnlyCount, 1);
}

struct CodePageCase {
    const char* label;
    CPOpts codePage;
    uint8_t host;
    uint8_t version;
    bool converted;
};

std::ostream& operator<<(std::ostream& os, const CodePageCase& c) { return os << c.label; }

class NameCodePage : public testing::TestWithParam<CodePageCase> {};

TEST_P(NameCodePage, ConvertsOemNamesByHostAndVersion)
{
    const CodePageCase& c = GetParam();
    FixtureArchive a;
    // Holds both OEM umlauts and a "/", so one name shows conversion and separator handling
    // together.
    a.Add(Stored("m\x81nze/\x84.txt", "1", c.host, c.version));
    ListingSettings settings;
    settings.codePage = c.codePage;
    const auto l = List(a.Build(), settings);
    ASSERT_EQ(l->list.size(), 1u);
    // The "/" becomes "\\" whether or not the bytes are converted.
    EXPECT_EQ(l->list[0]->EntryName, c.converted ? "m\xFCnze\\\xE4.txt" : "m\x81nze\\\x84.txt");
    // The helper must agree with what the listing did for the same host and version.
    EXPECT_EQ(NeedsOemConversion(c.codePage, c.host, c.version), c.converted);
}

// With cpAuto, FAT and HPFS convert, and so does NTFS at version 50. NTFS at version 20 and Unix
// do not. cpOEM converts even for Unix, and cpNone does not convert for FAT.
INSTANTIATE_TEST_SUITE_P(Cases, NameCodePage,
                         testing::Values(CodePageCase{"auto, FAT", cpAuto, 0, 20, true},
                                         CodePageCase{"none, FAT", cpNone, 0, 20, false},
                                         CodePageCase{"auto, HPFS", cpAuto, 6, 20, true},
                                         CodePageCase{"auto, Unix", cpAuto, 3, 30, false},
                                         CodePageCase{"auto, NTFS 5.0", cpAuto, 11, 50, true},
                                         CodePageCase{"auto, NTFS 2.0", cpAuto, 11, 20, false},
                                         CodePageCase{"OEM, Unix", cpOEM, 3, 30, true}),
                         CaseName());

// The archive's host is that of the last entry not written on FAT.
TEST(CentralDirectory, RemembersTheArchiveHost)
{
    FixtureArchive a;
    // Hosts 3, 11, then FAT 0. FAT is skipped, so the last other host is 11, with version 50.
    a.Add(Stored("a", "1", 3, 30)).Add(Stored("b", "1", 11, 50)).Add(Stored("c", "1", 0, 20));
    const auto l = List(a.Build());
    EXPECT_EQ(l->geometry.archiveHost, 11);
    EXPECT_EQ(l->geometry.archiveVersion, 50);

    const auto fat = List(TwoFiles().Build());
    EXPECT_EQ(fat->geometry.archiveHost, 0);
    EXPECT_EQ(fat->geometry.archiveVersion, 20);
}

// A stub glued in front without fixing offsets: the directory is found
// from the end, the stored offset is off by the stub, and the first local
// header is placed after the stub.
TEST(CentralDirectory, ShiftedArchive)
{
    FixtureArchive a = TwoFiles();
    // The 1000 prepended bytes leave every stored offset as it was.
    const std::vector<uint8_t> z = Prepend(a.Build(), 1000, 'S');
    const auto l = List(z);
    EXPECT_EQ(l->result, 0);
    EXPECT_TRUE(l->geometry.offsetMismatch);
    // The mismatch is reported before the start event.
    EXPECT_EQ(l->recorder.events.front(), "mismatch");
    // The directory is found at its stored offset plus the 1000-byte stub.
    EXPECT_EQ(l->geometry.zipSOC, a.layout.directory + 1000);
    EXPECT_EQ(l->geometry.sfxOffset, 1000);
    EXPECT_EQ(l->list.size(), 2u);
}

// Appended bytes and comments move the end of the zip data, not its start.
TEST(CentralDirectory, CommentAndAppendedBytesDoNotMoveTheDirectory)
{
    // With 0, 100 and 600 bytes appended, the directory start stays the same.
    for (size_t extra : {0, 100, 600}) {
        FixtureArchive a = TwoFiles();
        a.comment = "0123456789";
        const auto l = List(AppendBytes(a.Build(), extra, 'X'));
        EXPECT_EQ(l->result, 0) << extra;
        EXPECT_FALSE(l->geometry.offsetMismatch) << extra;
        EXPECT_EQ(l->geometry.zipSOC, a.layout.directory) << extra;
        EXPECT_EQ(l->list.size(), 2u) << extra;
    }
}

// A listener that stops the listing (as a cancel request does) leaves the
// entries so far in the list.
TEST(CentralDirectory, ListenerMayStopTheListing)
{
    struct Stop : DirectoryListener {
        // Throws on the first call. By then one entry is already in the list, and the exception
        // leaves ReadCentralDirectory as it was thrown.
        void HeaderRead() override { throw 1; }
    } stop;
    MemoryByteSource source(TwoFiles().Build());
    const EndRecordLocation end = FindEndRecord(source);
    ZipDirList list;
    DirectoryGeometry geometry;
    EXPECT_THROW(ReadCentralDirectory(source, end, {}, stop, list, geometry), int);
    EXPECT_EQ(list.size(), 1u);
}

TEST(CentralDirectory, HasFilePart)
{
    // Only the name with nothing after its last backslash, the bare drive and the empty string
    // count as having no file part.
    EXPECT_TRUE(HasFilePart("a"));
    EXPECT_TRUE(HasFilePart("dir\\a"));
    EXPECT_FALSE(HasFilePart("dir\\"));
    EXPECT_FALSE(HasFilePart("C:"));
    EXPECT_FALSE(HasFilePart(""));
}

} // namespace
