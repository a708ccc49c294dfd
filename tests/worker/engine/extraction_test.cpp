// The extraction engine end to end, natively: command records in, files,
// memory blocks and callbacks out. Archives are built by ZipBuilder for
// each test; hostile ones by patching one field of a good archive.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "worker/engine/abort_registry.h"
#include "worker/engine/call_frame.h"
#include "tests/support/CaseName.h"
#include "tests/support/PosixPlatform.h"
#include "tests/worker/engine/unzip_harness.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// All tests share one platform, built on the first call. It works on the real file system below
// each test's temporary folder.
std::int32_t NativeRun(const ZpUnzipCommand* command)
{
    static PosixPlatform platform;
    return RunUnzipCall(command, platform);
}

// The text is stored as its bytes. The method defaults to 8 (deflate), and 0 stores the text as
// is.
FixtureEntry Entry(const std::string& name, const std::string& text, std::uint16_t method = 8)
{
    FixtureEntry e;
    e.name = name;
    e.data = Text(text);
    e.method = method;
    return e;
}

// The entry time of FixtureEntry's default stamp as a local time_t.
std::time_t EntryTime()
{
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_min = 30;
    t.tm_sec = 20;
    // A value of -1 lets mktime decide whether daylight saving applies. The result then matches
    // the local wall-clock stamp on the entry in either season.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// It sets the access and modification times to the same value. An ASSERT failing here ends only
// this helper, not the calling test, which goes on to run.
void SetModified(const fs::path& path, std::time_t when)
{
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// It returns the reason (arg2) of every skip report, in the order they were sent.
std::vector<std::int32_t> SkipReasons(const UnzipCall& call)
{
    std::vector<std::int32_t> out;
    for (const Event& e : call.Of(ZP_ACTION_SKIPPED))
        out.push_back(e.arg2);
    return out;
}

// The first error report of a call: the only one that is sent.
std::int32_t FirstErrorReport(const UnzipCall& call)
{
    // A message counts as an error report when its arg1 has any of the high 16 bits set. For
    // example, 0x7F0364 counts, while a plain message with arg1 below 0x10000 is passed over.
    for (const Event& e : call.Of(ZP_ACTION_MESSAGE))
        if ((static_cast<std::uint32_t>(e.arg1) >> 16) != 0)
            return e.arg1;
    return 0;
}

// Each test gets a fresh temporary folder, with the output folder and the archive inside it. This
// lets a test list the temporary folder to prove that nothing was made beside the output folder.
class Extract : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = temp_.Path() / "out";
        fs::create_directories(out_);
    }

    // The archive is written beside the output folder, never inside it, so it is not counted among
    // the extracted files.
    std::string Archive(const Bytes& zip, const std::string& name = "a.zip")
    {
        const fs::path p = temp_.Path() / name;
        WriteFile(p, zip);
        return p.string();
    }

    fs::path Out(const std::string& relative = {}) const { return relative.empty() ? out_ : out_ / relative; }

    TempFolder temp_;
    fs::path out_;
};

// ---- Opening ----------------------------------------------------------------

TEST_F(Extract, ArchiveBehindAStubExtractsAfterTheWarning)
{
    // The third argument puts 5000 bytes in front of the archive. Both entries are still
    // extracted, after the warning, so the result counts 2.
    const Bytes zip = BuildZip({Entry("one.txt", "first"), Entry("two.txt", "second", 0)}, nullptr, 5000);
    UnzipCall call(Archive(zip), Out().string());
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_TRUE(call.HasMessage("Warning: extra bytes at start of zipfile"));
    EXPECT_EQ(ReadFile(Out("one.txt")), Text("first"));
    EXPECT_EQ(ReadFile(Out("two.txt")), Text("second"));
}

TEST_F(Extract, PathWithoutExtensionFindsTheZip)
{
    const std::string path = Archive(BuildZip({Entry("x.txt", "x")}), "named.zip");
    // The last four characters (".zip") are dropped, so the engine must find the archive by adding
    // the extension itself.
    UnzipCall call(path.substr(0, path.size() - 4), Out().string());
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
}

TEST_F(Extract, MissingArchiveIsReportedAndActsOnNothing)
{
    UnzipCall call((temp_.Path() / "none").string(), Out().string());
    // Nothing is acted on, so the result is 0.
    EXPECT_EQ(call.Run(NativeRun), 0);
    EXPECT_TRUE(call.HasMessage("Error:  can't find zipfile [ ")) << call.Messages();
}

struct OpeningCase {
    const char* label;
    std::function<void(Bytes&, const FixtureLayout&)> patch;
    std::int32_t result;
    // When the message is empty, nothing is checked; the error report is always compared.
    std::string message;       // a message that must be sent, or empty
    std::int32_t errorReport;  // the first error report, or 0
};

std::ostream& operator<<(std::ostream& os, const OpeningCase& c)
{
    return os << c.label;
}

class Opening : public Extract, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(Opening, ReportsWhatItFinds)
{
    FixtureLayout layout;
    // Every case starts from the same two-entry archive, with its layout recorded for the patch.
    Bytes zip = BuildZip({Entry("a.txt", "alpha"), Entry("b.txt", "beta")}, &layout);
    GetParam().patch(zip, layout);
    UnzipCall call(Archive(zip), Out().string());
    EXPECT_EQ(call.Run(NativeRun), GetParam().result) << call.Messages();
    if (!GetParam().message.empty()) {
        EXPECT_TRUE(call.HasMessage(GetParam().message)) << call.Messages();
    }
    EXPECT_EQ(FirstErrorReport(call), GetParam().errorReport) << call.Messages();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Opening,
    ::testing::Values(
        OpeningCase{"empty archive",
                    [](Bytes& z, const FixtureLayout& l) {
                        // Only the end record is kept, so it now starts at offset 0 and its fields
                        // are addressed without l.end. Both 16-bit counts, the field before
                        // kEndEntries included, and the directory size and offset are zeroed to
                        // describe an archive with no entries.
                        z = Bytes(z.begin() + static_cast<std::ptrdiff_t>(l.end), z.end());
                        Put16(z, field::kEndEntries, 0);
                        Put16(z, field::kEndEntries - 2, 0);
                        Put32(z, field::kEndDirectorySize, 0);
                        Put32(z, field::kEndDirectoryOffset, 0);
                    },
                    0, "Empty zipfile", 0},
        OpeningCase{"second disk of a set",
                    [](Bytes& z, const FixtureLayout& l) { Put16(z, l.end + field::kEndThisDisk, 2); }, 0, "",
                    0x70206},
        OpeningCase{"single disk numbered 1",
                    [](Bytes& z, const FixtureLayout& l) {
                        // Both disk numbers are set to the same 1, so the archive stays
                        // consistent. Both entries are extracted after the message.
                        Put16(z, l.end + field::kEndThisDisk, 1);
                        Put16(z, l.end + field::kEndDirectoryDisk, 1);
                    },
                    2, "maybe a pak bug in ", 0},
        OpeningCase{"no end record", [](Bytes& z, const FixtureLayout& l) { Put32(z, l.end, 0); }, 0, "", 0x60103},
        OpeningCase{"directory signature missing",
                    [](Bytes& z, const FixtureLayout& l) { Put32(z, l.directory, 0x01020304); }, 0, "", 0x81203},
        OpeningCase{"directory offset left out (0) by the writer",
                    [](Bytes& z, const FixtureLayout& l) {
                        // Make room: the local headers then start at a real
                        // offset 0 and the directory offset reads 0.
                        Put32(z, l.end + field::kEndDirectoryOffset, 0);
                    },
                    2, "NULL central dir", 0},
        OpeningCase{"local offsets already counting a stub",
                    [](Bytes& z, const FixtureLayout& l) {
                        // The directory's offset is relative to the archive,
                        // the local ones absolute: the prefix is dropped at
                        // the first local header.
                        const std::size_t stub = 5000;
                        // After the insertion, every header lies 5000 bytes later, and so do the
                        // central headers being patched. The end record's directory offset is left
                        // relative to the archive, while each local offset now includes the stub.
                        z.insert(z.begin(), stub, 'S');
                        for (std::size_t i = 0; i < l.central.size(); ++i)
                            Put32(z, stub + l.central[i] + field::kCentralLocalOffset,
                                  static_cast<std::uint32_t>(stub + l.local[i]));
                    },
                    2, "attempting to recompensate", 0},
        OpeningCase{"more entries announced than the directory holds",
                    [](Bytes& z, const FixtureLayout& l) {
                        // Five entries are announced where the directory holds two. Both are still
                        // extracted, and an error report is sent.
                        Put16(z, l.end + field::kEndEntries, 5);
                        Put16(z, l.end + field::kEndEntries - 2, 5);
                    },
                    2, "", 0x30103}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. For example, "empty archive" becomes "empty_archive".
        std::string n = info.param.label;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// ---- Output paths -----------------------------------------------------------

struct PathCase {
    const char* label;
    std::string name;
    // The value 20 leaves the high byte 0, and 0x0314 puts 3 there with the same low byte 20.
    std::uint16_t madeBy;    // high byte: host system
    bool keepFolders;
    // An empty value means the entry must be refused. Then only good.txt is acted on, and the
    // result is 1, not 2.
    std::string written;     // relative path of the file written, or empty
    std::string message;     // a message that must be sent, or empty
};

std::ostream& operator<<(std::ostream& os, const PathCase& c)
{
    return os << c.label << " (" << c.name << ")";
}

class OutputPaths : public Extract, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OutputPaths, StayBelowTheBaseFolder)
{
    const PathCase& c = GetParam();
    // The entry under test comes first and good.txt after it, so a refusal must not stop the run
    // before the good entry.
    FixtureEntry e = Entry(c.name, "payload");
    e.versionMadeBy = c.madeBy;
    const Bytes zip = BuildZip({e, Entry("good.txt", "good")});
    UnzipCall call(Archive(zip), Out().string());
    call.command.KeepDirNames = c.keepFolders ? 1 : 0;
    const std::int32_t result = call.Run(NativeRun);

    EXPECT_EQ(result, c.written.empty() ? 1 : 2) << call.Messages();
    if (!c.written.empty()) {
        EXPECT_EQ(ReadFile(Out(c.written)), Text("payload")) << call.Messages();
    }
    if (!c.message.empty()) {
        EXPECT_TRUE(call.HasMessage(c.message)) << call.Messages();
    }
    EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
    // Nothing at all beside the base folder.
    for (const auto& item : fs::directory_iterator(temp_.Path()))
        EXPECT_TRUE(item.path() == Out() || item.path().extension() == ".zip") << item.path();
}

// Cases without a written path must be refused with the traversal message. The others give the
// relative path the payload lands at, after dropping, replacing or keeping parts. The backslash
// case is written and also reports an invalid structure.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputPaths,
    ::testing::Values(
        PathCase{"parent folder", "../x.txt", 20, true, "",
                 "Warning: mapname: directory traversal BUG detected ../x.txt failed"},
        PathCase{"parent folder deeper", "a/../../x.txt", 20, true, "", "directory traversal BUG detected"},
        PathCase{"parent folder with backslashes from Unix", "a\\..\\..\\x.txt", 0x0314, true, "",
                 "directory traversal BUG detected"},
        PathCase{"three dots", "a/.../x.txt", 20, true, "", "directory traversal BUG detected"},
        PathCase{"control character inside a parent folder", "a/.\x01./x.txt", 20, true, "",
                 "directory traversal BUG detected"},
        PathCase{"blank and dot: the folder itself", "a/ ./x.txt", 20, true, "", "directory traversal BUG detected"},
        PathCase{"device name", "a/nul.txt", 20, true, "", "directory traversal BUG detected a/nul.txt"},
        PathCase{"device name with a blank before its extension", "COM1 .log", 20, true, "",
                 "directory traversal BUG detected"},
        PathCase{"device name as a folder", "aux/x.txt", 20, true, "", "directory traversal BUG detected"},
        PathCase{"a device name's letters inside a name", "console.txt", 20, true, "console.txt", ""},
        PathCase{"current folder dropped", "a/./b.txt", 20, true, "a/b.txt", ""},
        PathCase{"leading slash dropped", "/abs/x.txt", 20, true, "abs/x.txt", ""},
        PathCase{"drive letter kept below base", "c:/x.txt", 20, true, "c_/x.txt", ""},
        PathCase{"characters Windows refuses", "q<u>e|s?t*.txt", 20, true, "q_u_e_s_t_.txt", ""},
        PathCase{"control characters dropped", "ta\x01" "b.txt", 20, true, "tab.txt", ""},
        PathCase{"folders dropped", "dir/sub/f.txt", 20, false, "f.txt", ""},
        PathCase{"MS-DOS backslashes", "dos\\sub\\f.txt", 20, true, "dos/sub/f.txt", "Zip file structure invalid"}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
        std::string n = info.param.label;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST_F(Extract, FolderEntriesCountWithoutFolderNames)
{
    const Bytes zip = BuildZip({Entry("dir/", ""), Entry("dir/sub/f.txt", "deep")});
    UnzipCall call(Archive(zip), Out().string());
    // With folder names off, the folder entry still counts toward the result of 2, but no folder
    // is made for it.
    call.command.KeepDirNames = 0;
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_EQ(ReadFile(Out("f.txt")), Text("deep"));
    EXPECT_FALSE(fs::exists(Out("dir")));
}

TEST_F(Extract, FolderEntriesAreCreatedWithFolderNames)
{
    const Bytes zip = BuildZip({Entry("dir/", ""), Entry("dir/sub/f.txt", "deep")});
    UnzipCall call(Archive(zip), Out().string());
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    // Folder names are kept here by default, so the folder entry is reported as created and the
    // file lands below it.
    EXPECT_TRUE(call.HasMessage("   creating: dir/")) << call.Messages();
    EXPECT_EQ(ReadFile(Out("dir/sub/f.txt")), Text("deep"));
}

TEST_F(Extract, ComponentRenamesEntriesAndPaths)
{
    const fs::path elsewhere = temp_.Path() / "elsewhere.txt";
    const Bytes zip = BuildZip({Entry("a.txt", "A"), Entry("b.txt", "B"), Entry("c.txt", "C")});
    UnzipCall call(Archive(zip), Out().string());
    // The reply for a.txt renames it into a new folder, and an empty reply for b.txt drops it. The
    // output path given for c.txt sends it outside the output folder. The result of 2 counts a.txt
    // and c.txt only.
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        if (e.code == ZP_ACTION_ENTRY_NAME && e.text == "a.txt") {
            SetReply(r, "renamed/a2.txt");
            r.ActionCode = ZP_ANSWER_YES;
        } else if (e.code == ZP_ACTION_ENTRY_NAME && e.text == "b.txt") {
            SetReply(r, ""); // an empty name drops the entry, without a skip report
            r.ActionCode = ZP_ANSWER_YES;
        } else if (e.code == ZP_ACTION_OUTPUT_PATH && e.text.find("c.txt") != std::string::npos) {
            SetReply(r, elsewhere.string());
            r.ActionCode = ZP_ANSWER_YES;
        }
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_EQ(ReadFile(Out("renamed/a2.txt")), Text("A"));
    EXPECT_FALSE(fs::exists(Out("b.txt")));
    EXPECT_EQ(ReadFile(elsewhere), Text("C"));
    EXPECT_TRUE(call.Of(ZP_ACTION_SKIPPED).empty());
}

// ---- Existing files ---------------------------------------------------------

struct ExistingCase {
    const char* label;
    bool overwriteAll, update, freshen;
    // The age is ±1 day from the entry's own stamp. At 0, no file is written before the run.
    int fileAge; // -1 older than the entry, +1 newer, 0 no file
    bool written;
    // Arg3 is 1 when the file is older than the entry and 2 when it is newer or the same age.
    std::int32_t question; // Arg3 of code 10, 0 when none is asked
    // The answer the engine proposes in arg1: 1 overwrites and 0 keeps the file. It is what is
    // done when the callback leaves the question unanswered.
    std::int32_t proposal;
    std::int32_t skip;
};

std::ostream& operator<<(std::ostream& os, const ExistingCase& c)
{
    return os << c.label;
}

class ExistingFiles : public Extract, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFiles, FollowTheProposalWhenUnanswered)
{
    const ExistingCase& c = GetParam();
    const Bytes zip = BuildZip({Entry("f.txt", "from the archive")});
    if (c.fileAge != 0) {
        WriteFile(Out("f.txt"), Text("already here"));
        // The offset is 86400 seconds, one day, either side of the entry's stamp.
        SetModified(Out("f.txt"), EntryTime() + c.fileAge * 86400);
    }
    UnzipCall call(Archive(zip), Out().string());
    call.command.OverwriteAll = c.overwriteAll;
    call.command.UpdateOnly = c.update;
    call.command.FreshenOnly = c.freshen;
    // The result counts 1 only when the archive's bytes replace or create the file.
    EXPECT_EQ(call.Run(NativeRun), c.written ? 1 : 0) << call.Messages();

    const auto questions = call.Of(ZP_ACTION_OVERWRITE);
    if (c.question == 0) {
        EXPECT_TRUE(questions.empty());
    } else {
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].arg3, c.question);
        EXPECT_EQ(questions[0].arg1, c.proposal);
        EXPECT_EQ(questions[0].arg2, 0); // directory index
    }
    if (c.written) {
        EXPECT_EQ(ReadFile(Out("f.txt")), Text("from the archive"));
    } else if (c.fileAge != 0) {
        EXPECT_EQ(ReadFile(Out("f.txt")), Text("already here"));
    }
    // Every case expects either exactly one skip with the given reason or no skip at all.
    EXPECT_EQ(SkipReasons(call), c.skip ? std::vector<std::int32_t>{c.skip} : std::vector<std::int32_t>{});
}

// Overwrite-all turns the proposal to 1 whatever the age. Update and freshen still keep a newer
// file: the question is asked with proposal 0 and then skipped.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExistingFiles,
    ::testing::Values(
        ExistingCase{"no file", false, false, false, 0, true, 0, 0, 0},
        ExistingCase{"freshen without a file", false, false, true, 0, false, 0, 0, ZP_SKIP_NO_FILE_TO_FRESHEN},
        ExistingCase{"older file kept by default", false, false, false, -1, false, 1, 0, ZP_SKIP_EXISTING_OLDER},
        ExistingCase{"older file overwritten", true, false, false, -1, true, 1, 1, 0},
        ExistingCase{"newer file overwritten", true, false, false, +1, true, 2, 1, 0},
        ExistingCase{"newer file kept on update", true, true, false, +1, false, 2, 0, ZP_SKIP_EXISTING_NEWER},
        ExistingCase{"newer file kept on freshen", true, false, true, +1, false, 2, 0, ZP_SKIP_EXISTING_NEWER}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) {
        std::string n = info.param.label;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST_F(Extract, OddSecondsRoundUpToTheEntrysTime)
{
    // The entry is stamped 12:30:20; a file of 12:30:19 reads as 12:30:20,
    // as new as the entry, so it is not older.
    const Bytes zip = BuildZip({Entry("f.txt", "new")});
    WriteFile(Out("f.txt"), Text("old"));
    SetModified(Out("f.txt"), EntryTime() - 1);
    UnzipCall call(Archive(zip), Out().string());
    call.Run(NativeRun);
    ASSERT_EQ(call.Of(ZP_ACTION_OVERWRITE).size(), 1u);
    // The question is still asked. Arg3 is 2 (newer or the same age), not the 1 an older file
    // would give.
    EXPECT_EQ(call.Of(ZP_ACTION_OVERWRITE)[0].arg3, 2);
}

TEST_F(Extract, FreshenCreatesNoFolders)
{
    const Bytes zip = BuildZip({Entry("f.txt", "f"), Entry("sub/g.txt", "g")});
    UnzipCall call(Archive(zip), Out().string());
    call.command.FreshenOnly = 1;
    // With freshen, no file is made where none exists, so the result is 0. The folder sub is not
    // made for sub/g.txt either, and the output folder stays empty.
    EXPECT_EQ(call.Run(NativeRun), 0);
    EXPECT_EQ(SkipReasons(call), std::vector<std::int32_t>{ZP_SKIP_NO_FILE_TO_FRESHEN});
    EXPECT_TRUE(fs::is_empty(Out()));
}

TEST_F(Extract, FolderInTheWayOfAFile)
{
    // A folder stands at the file's path. No overwrite question is asked; the entry fails with
    // skip arg1 50, and g.txt is still written, for a result of 1.
    fs::create_directories(Out("f.txt"));
    UnzipCall call(Archive(BuildZip({Entry("f.txt", "f"), Entry("g.txt", "g")})), Out().string());
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
    EXPECT_TRUE(call.Of(ZP_ACTION_OVERWRITE).empty());
    EXPECT_TRUE(call.HasMessage("Error opening file ")) << call.Messages();
    ASSERT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg1, 50);
    EXPECT_EQ(ReadFile(Out("g.txt")), Text("g"));
}

// ---- Memory output ----------------------------------------------------------

TEST_F(Extract, MemoryBlockReceivesTheEntryWithProgressPer32K)
{
    FixtureEntry big;
    big.name = "big.bin";
    big.data = PseudoProgram(100000, 7);
    big.password = "secret";
    const Bytes zip = BuildZip({Entry("other.txt", "x"), big});
    // The block is exactly the entry's size. The output folder is empty because nothing goes to
    // disk.
    Bytes block(big.data.size());
    UnzipCall call(Archive(zip), "");
    // The spec selects big.bin alone, so other.txt is neither written nor counted.
    call.Specs({"big.bin"});
    call.ToMemory(block);
    call.Password("secret");
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
    EXPECT_EQ(block, big.data);
    std::vector<std::int64_t> sizes;
    for (const Event& e : call.Of(ZP_ACTION_PROGRESS))
        sizes.push_back(e.size);
    // 100000 bytes give three full 32768-byte reports (98304 bytes), and the last report holds the
    // remaining 1696.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{32768, 32768, 32768, 1696}));
}

TEST_F(Extract, MemoryBlockOneByteShortIsNotTouched)
{
    const Bytes data = PseudoProgram(5000, 3);
    FixtureEntry e;
    e.name = "e.bin";
    e.data = data;
    const Bytes zip = BuildZip({e});
    // A block of 4999 bytes for a 5000-byte entry is refused before decoding. Every byte stays 0,
    // and the skip carries arg1 50 with reason ZP_SKIP_FAILED.
    Bytes block(data.size() - 1, 0);
    UnzipCall call(Archive(zip), "");
    call.Specs({"e.bin"});
    call.ToMemory(block);
    EXPECT_EQ(call.Run(NativeRun), 0);
    ASSERT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg2, ZP_SKIP_FAILED);
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg1, 50);
    EXPECT_EQ(block, Bytes(data.size() - 1, 0));
}

TEST_F(Extract, LyingSizeNeverWritesPastTheBlock)
{
    // The local header claims 1000 bytes; the data inflates to 5000. The
    // block holds the claimed size: the entry fails and the block's end is
    // respected (AddressSanitizer watches the heap block).
    FixtureLayout layout;
    FixtureEntry e;
    e.name = "e.bin";
    e.data = PseudoProgram(5000, 4);
    Bytes zip = BuildZip({e}, &layout);
    // Only the local header's uncompressed size is changed, so the directory still holds the true
    // 5000.
    Put32(zip, layout.local[0] + field::kLocalSize, 1000);
    Bytes block(1000);
    UnzipCall call(Archive(zip), "");
    call.Specs({"e.bin"});
    call.ToMemory(block);
    EXPECT_EQ(call.Run(NativeRun), 0);
    ASSERT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
    // The arg1 here is 2, not the 50 of a block refused up front: the entry fails while decoding.
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg1, 2);
}

TEST_F(Extract, StreamModeAsksTheComponentToSizeItsBlock)
{
    // Archive and output both in memory: the worker asks for the block it
    // needs (code 13) and decodes into what the component hands back.
    const Bytes data = PseudoProgram(40000, 12);
    FixtureEntry e;
    e.name = "stream";
    e.data = data;
    const Bytes zip = BuildZip({e});
    // The same archive is run twice: once when the component grants a larger block and once when
    // it refuses.
    for (const bool grant : {true, false}) {
        Bytes first(10), grown;
        UnzipCall call("stream", "");
        call.command.FromMemory = 1;
        call.command.InBlock = zip.data();
        call.command.InBlockSize = static_cast<std::uint32_t>(zip.size());
        // A 10-byte block is too small for 40000 bytes, which makes the worker ask for a block of
        // the needed size.
        call.ToMemory(first);
        call.answer = [&](ZpCallbackRecord& r, const Event& ev) {
            if (ev.code == ZP_ACTION_BLOCK_SIZE) {
                if (grant) {
                    // r.Size holds the 40000 the worker needs. grown is sized to it, and r.Data
                    // points at it. grown is declared in the loop body, so it outlives the run
                    // that writes into it.
                    grown.assign(static_cast<std::size_t>(r.Size), 0);
                    r.Data = grown.data();
                    r.ActionCode = ZP_ANSWER_YES;
                } else {
                    // A refusal sets the size to 0 and answers no. The entry is then skipped with
                    // arg1 50, and the result is 0.
                    r.Size = 0;
                    r.ActionCode = ZP_ANSWER_NO;
                }
            }
            return 0;
        };
        EXPECT_EQ(call.Run(NativeRun), grant ? 1 : 0) << call.Messages();
        ASSERT_EQ(call.Of(ZP_ACTION_BLOCK_SIZE).size(), 1u);
        EXPECT_EQ(call.Of(ZP_ACTION_BLOCK_SIZE)[0].size, 40000);
        if (grant) {
            EXPECT_EQ(grown, data);
        } else {
            ASSERT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
            EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg1, 50);
        }
        // In both runs, the first block is never written.
        EXPECT_EQ(first, Bytes(10, 0));
    }
}

TEST_F(Extract, PathLimits)
{
    // A folder path beyond 257 characters fails the entry; a file path
    // beyond 259 is cut to 259 with a warning.
    const std::string base = Out().string() + "/";
    // The folder is sized so that base plus folder reaches 258 characters, one past 257. For a
    // 40-character base this is 218 'd's. max keeps at least one character when the base is long.
    const std::string longFolder(std::max<std::size_t>(1, 258 - base.size()), 'd');
    // The file name is sized so that base plus name plus ".txt" makes 269 characters. For a
    // 40-character base the name has 225 'f's, and the full path is ten past 259.
    const std::string longFile(259 + 10 - 4 - base.size(), 'f'); // ten characters too many with ".txt"
    const Bytes zip = BuildZip({Entry(longFolder + "/x.txt", "x"), Entry(longFile + ".txt", "y")});
    UnzipCall call(Archive(zip), Out().string());
    call.Run(NativeRun);
    EXPECT_TRUE(call.HasMessage("checkdir error:  path too long: ")) << call.Messages();
    EXPECT_FALSE(fs::exists(Out(longFolder)));
    const std::string full = base + longFile + ".txt";
    EXPECT_TRUE(call.HasMessage("checkdir warning:  path too long; truncating ")) << call.Messages();
    // The file is written at the path cut to its first 259 characters.
    EXPECT_EQ(ReadFile(full.substr(0, 259)), Text("y"));
}

// A file path beyond the limit loses the end of its name; what is left is
// judged as it will be used: a climb or a device name the cut made is
// refused as one in the name is, and nothing is made for the entry.
TEST_F(Extract, CutThatLeavesAClimbOrADeviceIsRefused)
{
    const std::string base = Out().string() + "/";
    // A base under 200 characters keeps the folder length positive, at 55 or more for the longest
    // kept part.
    ASSERT_LT(base.size(), 200u);
    // Each tail, and how much of it the cut at 259 characters leaves.
    const std::vector<std::pair<std::string, std::size_t>> tails{{"..x", 2}, {"nulx.txt", 3}, {". .x", 3}};
    for (const auto& [tail, kept] : tails) {
        SCOPED_TRACE(tail);
        // Each tail starts from an empty output folder, so checking the folder's absence tests
        // only this tail.
        fs::remove_all(Out());
        fs::create_directories(Out());
        const std::string folder(259 - 1 - kept - base.size(), 'A');
        const std::string name = folder + "/" + tail;
        UnzipCall call(Archive(BuildZip({Entry(name, "payload"), Entry("good.txt", "good")})), Out().string());
        // Only good.txt is counted, so the result is 1.
        EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
        EXPECT_TRUE(call.HasMessage("checkdir warning:  path too long; truncating ")) << call.Messages();
        EXPECT_TRUE(call.HasMessage("Warning: mapname: directory traversal BUG detected " + name + " failed"))
            << call.Messages();
        EXPECT_FALSE(fs::exists(Out(folder)));
        EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
        for (const auto& item : fs::directory_iterator(temp_.Path()))
            EXPECT_TRUE(item.path() == Out() || item.path().extension() == ".zip") << item.path();
    }
}

// ---- Links ------------------------------------------------------------------

// Links planted in the tree: a folder on the way, or the file itself, is a
// symbolic link (as a junction or link would be on Windows) to a place
// outside. The entry is refused with a path error and nothing is written,
// made or changed through the link; the link stays; the next entry is
// written.
struct LinkCase {
    const char* label;
    std::string link;      // below the base folder
    std::string leadsTo;   // below the outside folder: "dir" a folder, "file" a file, "" nowhere
    std::string entry;
    // When reply is set, the answer gives this path for the entry's output, so the link is met in
    // the component's path and not in the entry name.
    std::string reply;     // the output path the component gives, below the base folder, or none
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c)
{
    return os << c.label;
}

class Links : public Extract, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Links, AreNeverWrittenThrough)
{
    const LinkCase& c = GetParam();
    // Outside holds an empty folder and a file with known contents, so that any write through a
    // link would show there.
    const fs::path outside = temp_.Path() / "outside";
    fs::create_directories(outside / "dir");
    WriteFile(outside / "file", Text("theirs"));
    fs::create_directories(Out(c.link).parent_path());
    // When leadsTo is empty, the link dangles toward outside/nowhere. The last check then proves
    // that nothing was created at its target.
    fs::create_symlink(c.leadsTo.empty() ? outside / "nowhere" : outside / c.leadsTo, Out(c.link));

    UnzipCall call(Archive(BuildZip({Entry(c.entry, "payload"), Entry("good.txt", "good")})), Out().string());
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        if (!c.reply.empty() && e.code == ZP_ACTION_OUTPUT_PATH && e.text.find(c.entry) != std::string::npos) {
            SetReply(r, Out(c.reply).string());
            r.ActionCode = ZP_ANSWER_YES;
        }
        return 0;
    };
    // Only good.txt is counted, so the result is 1.
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
    EXPECT_TRUE(call.HasMessage(" is a link, not written through; unable to process " + c.entry)) << call.Messages();
    EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
    EXPECT_TRUE(fs::is_symlink(Out(c.link)));
    EXPECT_EQ(ReadFile(outside / "file"), Text("theirs"));
    EXPECT_TRUE(fs::is_empty(outside / "dir"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "nowhere")));
}

INSTANTIATE_TEST_SUITE_P(
    Planted, Links,
    ::testing::Values(LinkCase{"a folder of the tree", "bin", "dir", "bin/x.txt", ""},
                      LinkCase{"a folder deeper in the tree", "tree/bin", "dir", "tree/bin/sub/x.txt", ""},
                      LinkCase{"a folder leading nowhere", "bin", "", "bin/x.txt", ""},
                      LinkCase{"the file itself", "x.txt", "file", "x.txt", ""},
                      LinkCase{"the file itself, leading nowhere", "x.txt", "", "x.txt", ""},
                      LinkCase{"a folder of the path the component gives", "bin", "dir", "x.txt", "bin/x.txt"}),
    CaseName());

TEST_F(Extract, FolderSwappedForALinkWhileWrittenIsNotWrittenThrough)
{
    // The folder is found plain and held, then swapped for a link before
    // the entry's data is written. Windows keeps a held folder from being
    // renamed; here the swap happens, and the file must not be put in
    // place through it.
    const fs::path outside = temp_.Path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Out("bin"));
    UnzipCall call(Archive(BuildZip({Entry("bin/x.txt", "payload"), Entry("good.txt", "good")})), Out().string());
    // The plain folder is renamed, not removed, so that afterwards it can be checked to be empty
    // as well.
    call.answer = [&](ZpCallbackRecord&, const Event& e) {
        if (e.code == ZP_ACTION_ITEM_START && e.text == "bin/x.txt") {
            fs::rename(Out("bin"), Out("bin.old"));
            fs::create_symlink(outside, Out("bin"));
        }
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
    EXPECT_TRUE(call.HasMessage("bin is a link, not written through")) << call.Messages();
    ASSERT_EQ(call.Of(ZP_ACTION_SKIPPED).size(), 1u);
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED)[0].arg1, 50);
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing put in place, nor a temporary file left there";
    EXPECT_TRUE(fs::is_empty(Out("bin.old")));
    EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
}

// ---- Selection --------------------------------------------------------------

TEST_F(Extract, PatternsSelectAndReportTheirState)
{
    const Bytes zip = BuildZip({Entry("docs/readme.txt", "1"), Entry("readme", "2"), Entry("readme.txt", "3"),
                                Entry("other.bin", "4")});
    UnzipCall call(Archive(zip), Out().string());
    // "*.txt" matches docs/readme.txt and readme.txt, and "readme" matches the entry of that exact
    // name. "missing.doc" matches nothing.
    call.Specs({"*.txt", "readme", "missing.doc"});
    EXPECT_EQ(call.Run(NativeRun), 3) << call.Messages();
    ASSERT_EQ(call.Of(ZP_ACTION_COUNT).size(), 1u);
    EXPECT_EQ(call.Of(ZP_ACTION_COUNT)[0].arg1, 3);
    // Each of the three entries holds one byte, so the bytes reported total 3.
    EXPECT_EQ(call.Of(ZP_ACTION_BYTES)[0].size, 3);
    EXPECT_FALSE(fs::exists(Out("other.bin")));
    EXPECT_EQ(call.specEntries[0].MatchState, -2); // wildcard, matched
    EXPECT_EQ(call.specEntries[1].MatchState, 0);  // plain, matched
    EXPECT_EQ(call.specEntries[2].MatchState, 1);  // plain, never matched
    // The unmatched spec gives the error report. The result still counts the 3 entries acted on.
    EXPECT_EQ(FirstErrorReport(call), 0x7F0364);
    EXPECT_TRUE(call.HasMessage("Filespec Not Matched: missing.doc"));
}

TEST_F(Extract, UnsupportedEntriesAreSkippedInThePreScan)
{
    FixtureEntry method = Entry("method.txt", "m", 0);
    FixtureEntry version = Entry("version.txt", "v");
    // The version needed here is 45, where the other entries keep their default.
    version.versionNeeded = 45;
    FixtureEntry upper = Entry("upper.txt", "u");
    // The low byte stays 20, and a nonzero high byte is added.
    upper.versionNeeded = 0x0214;
    Bytes zip = BuildZip({method, version, upper, Entry("fine.txt", "f")});
    // Method 12 (BZip2) in the directory.
    FixtureLayout layout;
    // The archive is rebuilt with its layout so that central[0] can be found. Only the directory's
    // method is changed; the local header of method.txt still says 0.
    zip = BuildZip({method, version, upper, Entry("fine.txt", "f")}, &layout);
    Put16(zip, layout.central[0] + field::kCentralMethod, 12);
    UnzipCall call(Archive(zip), Out().string());
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages();
    EXPECT_EQ(SkipReasons(call),
              (std::vector<std::int32_t>{ZP_SKIP_METHOD, ZP_SKIP_VERSION, ZP_SKIP_NEEDS_OVERWRITE}));
    EXPECT_EQ(call.Of(ZP_ACTION_COUNT)[0].arg1, 1);
    EXPECT_TRUE(call.HasMessage("some files skipped"));
}

// ---- Data -------------------------------------------------------------------

struct CrcCase {
    const char* label;
    std::int32_t answer; // 0: not answered
    int actedOn;
    // Whether the file remains on disk after the run, whatever it holds.
    bool fileKept;
    std::int32_t skipError; // Arg1 of the 0x109 skip, 0 for none
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const CrcCase& c)
{
    return os << c.label;
}

class CrcMismatch : public Extract, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrcMismatch, FollowsTheAnswer)
{
    const CrcCase& c = GetParam();
    FixtureLayout layout;
    const Bytes data = Text("the stored CRC of this text is wrong");
    Bytes zip = BuildZip({Entry("bad.txt", "the stored CRC of this text is wrong")}, &layout);
    // Bit 16 of the true CRC is flipped in both headers, so the headers agree and only the data
    // disagrees. The report carries the computed CRC in arg1 and the stored one in arg2.
    const std::uint32_t wrong = Crc32(data) ^ 0x00010000;
    Put32(zip, layout.local[0] + field::kLocalCrc, wrong);
    Put32(zip, layout.central[0] + field::kCentralCrc, wrong);
    UnzipCall call(Archive(zip), Out().string());
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        if (e.code == ZP_ACTION_CRC_ERROR && c.answer != 0)
            r.ActionCode = c.answer;
        return 0;
    };
    EXPECT_EQ(call.Run(NativeRun), c.actedOn) << call.Messages();
    ASSERT_EQ(call.Of(ZP_ACTION_CRC_ERROR).size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(call.Of(ZP_ACTION_CRC_ERROR)[0].arg1), Crc32(data));
    EXPECT_EQ(static_cast<std::uint32_t>(call.Of(ZP_ACTION_CRC_ERROR)[0].arg2), wrong);
    EXPECT_EQ(fs::exists(Out("bad.txt")), c.fileKept);
    const auto skips = call.Of(ZP_ACTION_SKIPPED);
    if (c.skipError == 0) {
        EXPECT_TRUE(skips.empty());
    } else {
        ASSERT_EQ(skips.size(), 1u);
        EXPECT_EQ(skips[0].arg2, ZP_SKIP_FAILED);
        EXPECT_EQ(skips[0].arg1, c.skipError);
    }
    if (*c.message) {
        EXPECT_TRUE(call.HasMessage(c.message)) << call.Messages();
    }
}

// Yes accepts the file and counts it. Leaving the question unanswered acts as no: the file is kept
// but not counted, with skip arg1 1. No-to-all deletes the file, and the skip carries arg1 2.
INSTANTIATE_TEST_SUITE_P(Answers, CrcMismatch,
                         ::testing::Values(CrcCase{"accepted", ZP_ANSWER_YES, 1, true, 0, "Unzipped file bad.txt"},
                                           CrcCase{"unanswered", 0, 0, true, 1,
                                                   "After extraction, file bad.txt had a CRC error"},
                                           CrcCase{"kept", ZP_ANSWER_NO, 0, true, 1, "had a CRC error"},
                                           CrcCase{"deleted", ZP_ANSWER_NO_TO_ALL, 0, false, 2, ""}));

// An entry that does not come out whole over an existing file: the file
// keeps every byte, and nothing of the attempt is left in the folder.
struct UnfinishedCase {
    const char* label;
    // Damages the archive (big.bin is entry 0) or leaves it alone.
    std::function<void(Bytes&, const FixtureLayout&)> patch;
    // Answers the callbacks; the handle is ZP_Abort's for this call.
    std::function<std::int32_t(ZpCallbackRecord&, const Event&, std::uint32_t handle)> answer;
    std::int32_t result;
    bool replaced; // the entry came out whole and took the file's place
};

std::ostream& operator<<(std::ostream& os, const UnfinishedCase& c)
{
    return os << c.label;
}

class OverAnExistingFile : public Extract, public ::testing::WithParamInterface<UnfinishedCase> {};

TEST_P(OverAnExistingFile, KeepsItUnlessTheEntryIsWhole)
{
    const UnfinishedCase& c = GetParam();
    // Larger than one output window, so that part of it is written first.
    const Bytes data = PseudoProgram(150000, 7);
    FixtureEntry big;
    big.name = "big.bin";
    big.data = data;
    FixtureLayout layout;
    Bytes zip = BuildZip({big}, &layout);
    c.patch(zip, layout);
    const Bytes before = Text("the file the user had");
    // The user's file must survive, byte for byte, every ending but the whole one.
    WriteFile(Out("big.bin"), before);

    UnzipCall call(Archive(zip), Out().string());
    call.command.OverwriteAll = 1;
    std::uint32_t handle = 0;
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        // The handle arrives in a callback with nonzero arg1 before any progress report. The
        // aborting case can pass it on only because it is stored here first.
        if (e.code == ZP_ACTION_ABORT_HANDLE && e.arg1 != 0)
            handle = static_cast<std::uint32_t>(e.arg1);
        return c.answer(r, e, handle);
    };
    EXPECT_EQ(call.Run(NativeRun), c.result) << call.Messages();
    EXPECT_EQ(ReadFile(Out("big.bin")), c.replaced ? data : before);
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(Out()))
        left.push_back(item.path().filename().string());
    // Only big.bin may remain, so a temporary file left by the attempt fails this check.
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
}

// These defaults leave the archive unpatched and every callback unanswered.
const auto kUntouched = [](Bytes&, const FixtureLayout&) {};
const auto kNoAnswer = [](ZpCallbackRecord&, const Event&, std::uint32_t) { return 0; };

INSTANTIATE_TEST_SUITE_P(
    Endings, OverAnExistingFile,
    ::testing::Values(
        UnfinishedCase{"whole", kUntouched, kNoAnswer, 1, true},
        UnfinishedCase{"damaged data",
                       [](Bytes& z, const FixtureLayout& l) {
                           // The data gives more than the local header says, found
                           // after three windows have been written.
                           Put32(z, l.local[0] + field::kLocalSize, 100000);
                       },
                       kNoAnswer, 0, false},
        UnfinishedCase{"CRC refused",
                       [](Bytes& z, const FixtureLayout& l) {
                           // The same size and seed as the test body rebuild the same data, so
                           // this is its true CRC. Bit 0 is flipped and written to both headers.
                           const std::uint32_t wrong = Crc32(PseudoProgram(150000, 7)) ^ 1;
                           Put32(z, l.local[0] + field::kLocalCrc, wrong);
                           Put32(z, l.central[0] + field::kCentralCrc, wrong);
                       },
                       [](ZpCallbackRecord& r, const Event& e, std::uint32_t) {
                           if (e.code == ZP_ACTION_CRC_ERROR)
                               r.ActionCode = ZP_ANSWER_NO_TO_ALL;
                           return 0;
                       },
                       0, false},
        UnfinishedCase{"cancelled in the middle", kUntouched,
                       [](ZpCallbackRecord&, const Event& e, std::uint32_t) {
                           // Returning 1 from the first progress report cancels the call while
                           // data is being written.
                           return e.code == ZP_ACTION_PROGRESS ? 1 : 0;
                       },
                       ZP_RESULT_CANCELLED, false},
        UnfinishedCase{"aborted in the middle", kUntouched,
                       [](ZpCallbackRecord&, const Event& e, std::uint32_t handle) {
                           if (e.code == ZP_ACTION_PROGRESS)
                               AbortCall(handle);
                           return 0;
                       },
                       ZP_RESULT_ABORTED, false}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& info) {
        std::string n = info.param.label;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST_F(Extract, DataDescriptorEntriesTakeTheDirectorysSizes)
{
    FixtureEntry deflated;
    deflated.name = "dd.bin";
    deflated.data = PseudoProgram(70000, 9);
    // A data descriptor leaves the sizes to the directory, here for a deflated entry of 70000
    // bytes.
    deflated.dataDescriptor = true;
    // This stored entry is both encrypted and described after its data.
    FixtureEntry encrypted = Entry("dd-secret.txt", "checked against the time's high byte", 0);
    encrypted.dataDescriptor = true;
    encrypted.password = "pw";
    const Bytes zip = BuildZip({deflated, encrypted});
    UnzipCall call(Archive(zip), Out().string());
    call.Password("pw");
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_EQ(ReadFile(Out("dd.bin")), deflated.data);
    EXPECT_EQ(ReadFile(Out("dd-secret.txt")), encrypted.data);
}

struct LineEndCase {
    const char* label;
    std::int32_t mode;
    std::uint16_t internalAttributes;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const LineEndCase& c)
{
    return os << c.label;
}

class LineEnds : public Extract, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, BecomeCrLfWhenAsked)
{
    // The text holds CRLF, CR alone, LF alone, and LF followed by CR. Converted, each ending
    // becomes one CRLF, so "d\n\re" becomes "d\r\n\r\ne".
    FixtureEntry e = Entry("t.txt", "a\r\nb\rc\nd\n\re");
    // Bit 0 of the internal attributes marks the entry as text. Mode 1 converts only an entry with
    // it set, mode 2 converts every entry, and mode 0 converts none.
    e.internalAttributes = GetParam().internalAttributes;
    UnzipCall call(Archive(BuildZip({e})), Out().string());
    call.command.TextConversion = GetParam().mode;
    EXPECT_EQ(call.Run(NativeRun), 1) << call.Messages(); // the CRC is of the stored bytes
    EXPECT_EQ(ReadFile(Out("t.txt")), Text(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Modes, LineEnds,
                         ::testing::Values(LineEndCase{"never", 0, 1, "a\r\nb\rc\nd\n\re"},
                                           LineEndCase{"text entries, binary entry", 1, 0, "a\r\nb\rc\nd\n\re"},
                                           LineEndCase{"text entries, text entry", 1, 1, "a\r\nb\r\nc\r\nd\r\n\r\ne"},
                                           LineEndCase{"all entries", 2, 0, "a\r\nb\r\nc\r\nd\r\n\r\ne"}));

TEST_F(Extract, TestModeWritesNothingAndSummarises)
{
    const Bytes zip = BuildZip({Entry("a.txt", "alpha"), Entry("b.txt", "beta", 0)});
    const std::string path = Archive(zip);
    UnzipCall call(path, Out().string());
    call.command.TestOnly = 1;
    // With Quiet set to 0, a message is sent for each tested file as well as the summary.
    call.command.Quiet = 0;
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_TRUE(fs::is_empty(Out()));
    EXPECT_TRUE(call.HasMessage("Tested   file a.txt of size 5"));
    EXPECT_TRUE(call.HasMessage("No Errors Found In 2 Tested Files of " + path)) << call.Messages();
}

// ---- Hostile archives -------------------------------------------------------

struct HostileCase {
    const char* label;
    std::function<void(Bytes&, const FixtureLayout&)> patch;
    // This is checked on every case, so a case that expects 0 also proves that no error report was
    // sent.
    std::int32_t errorReport; // the first error report, or 0
    std::int32_t skipError;   // Arg1 of a 0x109 skip of the bad entry, or 0
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c)
{
    return os << c.label;
}

class Hostile : public Extract, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, BadEntryFailsAndTheNextGoodOneExtracts)
{
    // first.txt is good, bad.bin is the one patched, last.txt good again.
    FixtureEntry bad;
    bad.name = "bad.bin";
    bad.data = PseudoProgram(3000, 5);
    FixtureLayout layout;
    // The patched entry sits between two good ones, so the next good entry proves the run went on
    // after the failure.
    Bytes zip = BuildZip({Entry("first.txt", "first"), bad, Entry("last.txt", "last")}, &layout);
    GetParam().patch(zip, layout);
    UnzipCall call(Archive(zip), Out().string());
    // first.txt and last.txt are counted, and bad.bin is not, so the result is 2.
    EXPECT_EQ(call.Run(NativeRun), 2) << call.Messages();
    EXPECT_EQ(FirstErrorReport(call), GetParam().errorReport) << call.Messages();
    std::int32_t skipError = 0;
    for (const Event& e : call.Of(ZP_ACTION_SKIPPED))
        if (e.text == "bad.bin")
            skipError = e.arg1;
    EXPECT_EQ(skipError, GetParam().skipError);
    EXPECT_EQ(ReadFile(Out("first.txt")), Text("first"));
    EXPECT_EQ(ReadFile(Out("last.txt")), Text("last"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, Hostile,
    ::testing::Values(
        HostileCase{"compressed size beyond the directory",
                    [](Bytes& z, const FixtureLayout& l) {
                        // This compressed size runs far past the archive's end.
                        Put32(z, l.local[1] + field::kLocalCompressedSize, 0x7FFFFFF0);
                    },
                    0x30D03, 0},
        HostileCase{"compressed size wraps around",
                    [](Bytes& z, const FixtureLayout& l) {
                        // This value makes offset plus size wrap around 32 bits.
                        Put32(z, l.local[1] + field::kLocalCompressedSize, 0xFFFFFFFF);
                    },
                    0x30D03, 0},
        HostileCase{"local header offset outside the file",
                    [](Bytes& z, const FixtureLayout& l) {
                        Put32(z, l.central[1] + field::kCentralLocalOffset, 0xFFFFFF00);
                    },
                    0x30603, 0},
        HostileCase{"local header offset inside the directory",
                    [](Bytes& z, const FixtureLayout& l) {
                        // The local offset now points at the first central header.
                        Put32(z, l.central[1] + field::kCentralLocalOffset, static_cast<std::uint32_t>(l.directory));
                    },
                    0x30603, 0},
        HostileCase{"two entries share one local header",
                    [](Bytes& z, const FixtureLayout& l) {
                        Put32(z, l.central[1] + field::kCentralLocalOffset, static_cast<std::uint32_t>(l.local[0]));
                    },
                    0x30603, 0},
        HostileCase{"entry reaching into the next one",
                    [](Bytes& z, const FixtureLayout& l) {
                        // first.txt's data claims bad.bin's bytes too.
                        Put32(z, l.local[0] + field::kLocalCompressedSize,
                              static_cast<std::uint32_t>(l.local[2] - l.local[0] - 30 - 9));
                        // 5 is the length of "first", so only the compressed size is wrong.
                        Put32(z, l.local[0] + field::kLocalSize, 5);
                    },
                    0x30603, 0},
        HostileCase{"local name runs into the directory",
                    [](Bytes& z, const FixtureLayout& l) { Put16(z, l.local[1] + field::kLocalNameLength, 0xFFFF); },
                    0x30E03, 0},
        HostileCase{"local extra field runs into the directory",
                    [](Bytes& z, const FixtureLayout& l) { Put16(z, l.local[1] + field::kLocalExtraLength, 0xFFFF); },
                    0x30F03, 0},
        HostileCase{"local signature wrong",
                    [](Bytes& z, const FixtureLayout& l) { Put32(z, l.local[1], 0x04034B51); }, 0x30A03, 0},
        HostileCase{"uncompressed size too small",
                    [](Bytes& z, const FixtureLayout& l) { Put32(z, l.local[1] + field::kLocalSize, 100); }, 0, 2},
        HostileCase{"uncompressed size too large",
                    [](Bytes& z, const FixtureLayout& l) { Put32(z, l.local[1] + field::kLocalSize, 0x7FFFFFFF); }, 0,
                    2},
        HostileCase{"local method no decoder handles",
                    [](Bytes& z, const FixtureLayout& l) { Put16(z, l.local[1] + 8, 12); }, 0, 1},
        HostileCase{"damaged deflate data",
                    [](Bytes& z, const FixtureLayout& l) {
                        // A final block of the reserved type 3.
                        z[l.local[1] + 30 + 7] = 0x07;
                    },
                    0, 2}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        std::string n = info.param.label;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// ---- Large entries ----------------------------------------------------------

// An encrypted entry large enough to be read ahead on a second thread,
// between two small ones read on the calling thread: it comes out as it
// would without the thread, whole or not at all, and the run goes on to
// the next entry (or stops) as before.
struct LargeCase {
    const char* label;
    std::function<void(Bytes&, const FixtureLayout&)> patch;
    int stopAtProgress; // the progress report that answers stop (0: none)
    std::int32_t result;
    bool whole;
};

std::ostream& operator<<(std::ostream& os, const LargeCase& c)
{
    return os << c.label;
}

class LargeEntry : public Extract, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeEntry, ComesOutWholeOrNotAtAll)
{
    const LargeCase& c = GetParam();
    FixtureEntry big;
    big.name = "big.bin";
    // The data is 1 MB and encrypted, so its stored size stays above the read-ahead threshold
    // checked below.
    big.data = PseudoProgram(1 << 20, 11);
    big.password = "pw";
    FixtureLayout layout;
    Bytes zip = BuildZip({Entry("first.txt", "first"), big, Entry("last.txt", "last")}, &layout);
    const std::size_t at = layout.local[1] + field::kLocalCompressedSize;
    // The stored compressed size is read little-endian. The top byte is widened to 32 bits before
    // shifting by 24, so a byte of 0x80 or more does not overflow int.
    const std::uint32_t stored = zip[at] | zip[at + 1] << 8 | zip[at + 2] << 16 | std::uint32_t{zip[at + 3]} << 24;
    ASSERT_GT(stored, 256u * 1024); // read ahead from that size on
    c.patch(zip, layout);

    UnzipCall call(Archive(zip), Out().string());
    call.Password("pw");
    int progress = 0;
    call.answer = [&](ZpCallbackRecord&, const Event& e) {
        // The count only starts at 1, so a stopAtProgress of 0 never stops the call. The matching
        // report answers 1 to cancel.
        return e.code == ZP_ACTION_PROGRESS && ++progress == c.stopAtProgress ? 1 : 0;
    };
    EXPECT_EQ(call.Run(NativeRun), c.result) << call.Messages();
    EXPECT_EQ(fs::exists(Out("big.bin")), c.whole);
    if (c.whole) {
        EXPECT_EQ(ReadFile(Out("big.bin")), big.data);
    }
    // last.txt is written on every ending but cancellation, because a failed entry lets the run go
    // on.
    EXPECT_EQ(fs::exists(Out("last.txt")), c.result != ZP_RESULT_CANCELLED);
}

// The whole case counts 3 entries. A local size of 40000 makes big.bin fail, leaving 2 counted.
// Stopping at the fifth progress report cancels the call before last.txt.
INSTANTIATE_TEST_SUITE_P(
    Endings, LargeEntry,
    ::testing::Values(
        LargeCase{"whole", kUntouched, 0, 3, true},
        LargeCase{"decodes to more than its size", // found a window into the entry
                  [](Bytes& z, const FixtureLayout& l) { Put32(z, l.local[1] + field::kLocalSize, 40000); }, 0, 2,
                  false},
        LargeCase{"cancelled in the middle", kUntouched, 5, ZP_RESULT_CANCELLED, false}),
    CaseName());

} // namespace
