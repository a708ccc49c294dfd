// The extraction operations on the real component and the worker library
// this build made: into memory and into folders, the checks before the
// worker is called, the events during the call, and the setup's own two
// archives extracted the two ways the setup extracts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <stdexcept>

#include "payload/ArchivePassword.h"
#include "tests/archive/binding/ExtractSupport.h"
#include "core/zip/ZipNames.h"
#include "base/Text.h"

namespace {

using extest::AsText;
using extest::Events;
using extest::IsFile;
using extest::IsFolder;
using extest::ReadFile;
using extest::Scratch;
using extest::StreamText;

constexpr ExtrOpts kDirNames = ExtrBit(ExtrDirNames);
constexpr ExtrOpts kOverWrite = ExtrBit(ExtrOverWrite);

// Contents of the plain fixture archive, in stored order.
const Bytes kReadme = Text("read me first\r\n");
const Bytes kGuide = PseudoProgram(45000, 11);
const Bytes kTool = PseudoProgram(70000, 7);

// A file at the top, a folder entry, files in folders (one larger than the
// worker's 32 KB window), and an empty file.
Bytes PlainArchive()
{
    std::vector<FixtureEntry> e(5);
    e[0].name = "readme.txt";
    e[0].data = kReadme;
    e[0].method = 0;
    e[1].name = "docs/";
    e[1].method = 0;
    e[1].externalAttributes = 0x10;
    e[2].name = "docs/guide.txt";
    e[2].data = kGuide;
    e[3].name = "bin/tools/tool.exe";
    e[3].data = kTool;
    e[4].name = "empty.txt";
    e[4].method = 0;
    return BuildZip(e);
}
constexpr int kPlainEntries = 5; // the folder entry counts as acted on too

// good.txt intact; bad.txt with a CRC that its data does not have, in both
// headers, so only the check after decompressing finds it.
constexpr std::uint32_t kWrongCrc = 0x0BADC0DEu;
const Bytes kBadData = Text("these bytes do not match their recorded CRC");
Bytes DamagedArchive()
{
    std::vector<FixtureEntry> e(2);
    e[0].name = "good.txt";
    e[0].data = Text("intact");
    e[1].name = "bad.txt";
    e[1].data = kBadData;
    FixtureLayout layout;
    Bytes zip = BuildZip(e, &layout);
    Put32(zip, layout.local[1] + field::kLocalCrc, kWrongCrc);
    Put32(zip, layout.central[1] + field::kCentralCrc, kWrongCrc);
    return zip;
}

const char* const kPassword = "Zebra7";
Bytes EncryptedArchive()
{
    std::vector<FixtureEntry> e(2);
    e[0].name = "one.txt";
    e[0].data = Text("first secret");
    e[0].password = kPassword;
    e[1].name = "two.txt";
    e[1].data = Text("second secret");
    e[1].password = kPassword;
    return BuildZip(e);
}

void SetFileYear(const std::string& path, WORD year)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = 1;
    st.wDay = 1;
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

bool SameFolder(std::string a, std::string b)
{
    a = DelimitPath(a, false);
    b = DelimitPath(b, false);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

class Extraction : public testing::Test {
protected:
    Extraction() : scratch(testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        extest::UseBuiltWorker(zip);
        ev.Attach(zip);
    }

    // Lists the archive; what the listing reported is forgotten.
    void Open(const std::string& name, const Bytes& archive)
    {
        zip.SetZipFileName(scratch.Write(name, archive));
        ev.messages.clear();
        ev.progressReports = 0;
        ev.batches = 0;
    }

    Scratch scratch;
    TZipPilot zip;
    Events ev;
};

// --- Names with letters above 127 ----------------------------------------------

// The files below folder, relative, with "\\", sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& prefix = std::string())
{
    std::vector<std::string> files;
    for (const std::string& name : extest::FolderEntries(folder)) {
        const std::string path = folder + "\\" + name;
        if (IsFolder(path)) {
            const std::vector<std::string> inner = FilesBelow(path, prefix + name + "\\");
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(prefix + name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string OemToAnsi(const std::string& oem) { return WideToMultiByte(CP_ACP, MultiByteToWide(CP_OEMCP, oem)); }

// The name in the other letter case, in the ANSI code page.
std::string UpperCase(const std::string& ansi)
{
    std::wstring wide = AnsiToWide(ansi);
    CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return WideToAnsi(wide);
}

// Names as three kinds of writer stored them: MS-DOS (FAT, host 0) and
// OS/2 (HPFS, host 6) programs in the OEM code page (byte 0x81 is "ü" at
// code page 437), today's tools in UTF-8 with flag bit 11. The component
// lists each under one name, finds it in any letter case, and the worker
// selects and writes it under that same name. A UTF-8 name the ANSI code
// page cannot hold is neither listed nor written.
TEST_F(Extraction, NamesAboveAsciiAreListedFoundAndWrittenAlike)
{
    struct Name {
        const char* stored;
        std::uint16_t madeBy;
        std::uint16_t flags;
    };
    const Name names[] = {
        {"dos/M\x81LLER.TXT", 0x0014, 0},
        {"os2/b\x81" "cher.txt", 0x0614, 0},
        {"utf8/caf\xC3\xA9.txt", 0x0314, 0x0800},           // é
        {"utf8/K\xC3\xAA\xCC\x81 to\xC3\xA1n.txt", 0x0314, 0x0800}, // "Kế toán" as "ê" and an acute
        {"utf8/\xE2\x98\x83.txt", 0x0314, 0x0800},           // a snowman: no ANSI code page has it
    };
    std::vector<FixtureEntry> entries;
    std::vector<std::string> expected; // as listed, in order
    for (const Name& n : names) {
        FixtureEntry e;
        e.name = n.stored;
        e.data = Text(std::string("content of ") + n.stored);
        e.versionMadeBy = n.madeBy;
        e.methodFlags = n.flags;
        entries.push_back(e);
        const std::string stored = n.stored;
        std::optional<std::string> ansi = stored;
        if (n.flags != 0) {
            const std::optional<std::wstring> wide = Utf8ToWideExact(stored);
            ansi = wide ? WideToAnsiExact(*wide) : std::nullopt;
        } else {
            ansi = OemToAnsi(stored);
        }
        if (ansi)
            expected.push_back(SetSlash(*ansi, 0));
    }
    // At code page 1252 "Kế toán" has no form, at 1258 it has (ê and a
    // combining acute); the snowman never has.
    EXPECT_EQ(expected.size(), GetACP() == 1258 ? 4u : 3u);
    Open("names.zip", BuildZip(entries));
    ASSERT_EQ(zip.GetErrCode(), 0);

    std::vector<std::string> listed;
    for (std::int32_t i = 0; i < zip.GetCount(); ++i)
        listed.push_back(zip.GetDirEntry(i)->EntryName);
    EXPECT_EQ(listed, expected);

    // Into memory by the name in the other letter case: what the component
    // finds, the worker extracts.
    for (std::int32_t i = 0; i < zip.GetCount(); ++i) {
        const std::string name = zip.GetDirEntry(i)->EntryName;
        SCOPED_TRACE(name);
        zip.FSpecArgs() = {UpperCase(name)};
        ASSERT_NE(UpperCase(name), name);
        TZipStream* stream = zip.ExtractFileToStream("");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(zip.GetSuccessCnt(), 1);
        EXPECT_EQ(StreamText(*stream), AsText(entries[static_cast<size_t>(i)].data));
    }

    // Whole into a folder: the names on disk are the names listed.
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    ev.messages.clear();
    zip.SetExtrBaseDir(out);
    zip.SetExtrOptions(kDirNames | kOverWrite);
    zip.Extract();
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(FilesBelow(out), sorted);
    EXPECT_EQ(zip.GetSuccessCnt(), static_cast<std::int32_t>(expected.size()));
    bool reported = false;
    for (const Events::Message& m : ev.messages)
        reported = reported || m.text.find("UTF-8 name") != std::string::npos;
    EXPECT_TRUE(reported) << "the entry left out is reported";
}

// --- One entry into memory ----------------------------------------------------

struct LookupCase {
    const char* spec;
    const Bytes* content; // none: nothing may be found
};

std::ostream& operator<<(std::ostream& os, const LookupCase& c) { return os << '"' << c.spec << '"'; }

class StoredNameLookup : public Extraction, public testing::WithParamInterface<LookupCase> {};

TEST_P(StoredNameLookup, FindsOnlyTheStoredNameIgnoringCase)
{
    const LookupCase& c = GetParam();
    Open("plain.zip", PlainArchive());
    ASSERT_EQ(zip.GetErrCode(), 0);
    // As the setup does it: someone answers password questions, so the
    // unattended component has nothing to warn about.
    ev.AttachPassword(zip);

    zip.FSpecArgs() = {c.spec};
    TZipStream* stream = zip.ExtractFileToStream("");

    EXPECT_TRUE(zip.FSpecArgs().empty());
    EXPECT_EQ(zip.GetErrCode(), 0);
    if (c.content) {
        ASSERT_EQ(stream, &zip.GetZipStream());
        EXPECT_EQ(StreamText(*stream), AsText(*c.content));
        EXPECT_EQ(stream->Position(), 0);
        EXPECT_EQ(zip.GetSuccessCnt(), 1);
        EXPECT_EQ(ev.batches, 1);
    } else {
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(zip.GetZipStream().Size(), 0);
        EXPECT_EQ(zip.GetSuccessCnt(), 0);
        // The worker was never called: it would have announced its batch.
        EXPECT_EQ(ev.batches, 0);
        EXPECT_TRUE(ev.messages.empty());
    }
}

const Bytes kNothing;
INSTANTIATE_TEST_SUITE_P(Memory, StoredNameLookup,
                         testing::Values(LookupCase{"docs\\guide.txt", &kGuide}, LookupCase{"DOCS\\Guide.TXT", &kGuide},
                                         LookupCase{"readme.txt", &kReadme}, LookupCase{"empty.txt", &kNothing},
                                         LookupCase{"docs/guide.txt", nullptr}, LookupCase{"*.txt", nullptr},
                                         LookupCase{"docs\\guide", nullptr}));

// --- One entry straight into a named file ---------------------------------------

// The same names as into memory: the stored one in any letter case is
// written to the file asked for, replacing what was there; anything else
// calls no worker and leaves the file as it was.
class StoredNameIntoFile : public StoredNameLookup {};

TEST_P(StoredNameIntoFile, WritesOnlyTheStoredNameIntoTheFileAskedFor)
{
    const LookupCase& c = GetParam();
    Open("plain.zip", PlainArchive());
    ev.AttachPassword(zip);
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string file = out + "\\velkor.exe.new";
    extest::WriteFile(file, "what was there");
    const std::string currentBefore = extest::CurrentFolder();

    const bool written = zip.ExtractFileToFile(c.spec, file);

    EXPECT_EQ(written, c.content != nullptr);
    EXPECT_TRUE(zip.FSpecArgs().empty());
    EXPECT_EQ(zip.GetErrCode(), 0);
    EXPECT_EQ(zip.GetZipStream().Size(), 0) << "nothing is held in memory";
    EXPECT_EQ(extest::CurrentFolder(), currentBefore) << "the current folder stays";
    // Nothing else in the folder: no temporary file, no file under the
    // entry's own name.
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"velkor.exe.new"});
    EXPECT_EQ(ReadFile(file), c.content ? AsText(*c.content) : "what was there");
    EXPECT_EQ(ev.batches, c.content ? 1 : 0) << "the worker is called for a stored name only";
}

INSTANTIATE_TEST_SUITE_P(File, StoredNameIntoFile,
                         testing::Values(LookupCase{"docs\\guide.txt", &kGuide}, LookupCase{"DOCS\\Guide.TXT", &kGuide},
                                         LookupCase{"bin\\tools\\tool.exe", &kTool},
                                         LookupCase{"empty.txt", &kNothing}, LookupCase{"docs\\", nullptr},
                                         LookupCase{"docs/guide.txt", nullptr}, LookupCase{"*.txt", nullptr}));

// A damaged entry, a wrong password and a missing folder leave nothing at
// the file's name.
TEST_F(Extraction, IntoAFileDamagedOrRefusedLeavesNothing)
{
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string file = out + "\\bad.new";

    Open("damaged.zip", DamagedArchive());
    EXPECT_FALSE(zip.ExtractFileToFile("bad.txt", file));
    EXPECT_TRUE(zip.ExtractFileToFile("good.txt", out + "\\good.new"));
    EXPECT_EQ(ReadFile(out + "\\good.new"), "intact");

    Open("secret.zip", EncryptedArchive());
    ev.passwordAnswer = "not it";
    ev.AttachPassword(zip);
    EXPECT_FALSE(zip.ExtractFileToFile("one.txt", out + "\\one.new"));
    ev.passwordAnswer = kPassword;
    EXPECT_TRUE(zip.ExtractFileToFile("two.txt", out + "\\two.new"));
    EXPECT_EQ(ReadFile(out + "\\two.new"), "second secret");

    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"good.new", "two.new"}));
    EXPECT_FALSE(zip.ExtractFileToFile("two.txt", scratch / "missing\\two.new"));
    EXPECT_TRUE(ev.Heard(10504)) << "the folder must exist";
}

TEST_F(Extraction, ToMemoryWithoutSelectionIsRefused)
{
    Open("plain.zip", PlainArchive());
    EXPECT_EQ(zip.ExtractFileToStream(""), nullptr);
    EXPECT_TRUE(ev.Heard(10301));
    EXPECT_EQ(zip.GetErrCode(), 10301);
}

TEST_F(Extraction, NamedEntryReplacesTheSelection)
{
    Open("plain.zip", PlainArchive());
    zip.FSpecArgs() = {"docs\\guide.txt", "readme.txt"};
    TZipStream* stream = zip.ExtractFileToStream("bin\\tools\\tool.exe");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(StreamText(*stream), AsText(kTool));
    EXPECT_TRUE(zip.FSpecArgs().empty());
}

TEST_F(Extraction, FailedSecondExtractionEmptiesTheStreamTheFirstFilled)
{
    Open("damaged.zip", DamagedArchive());
    ASSERT_NE(zip.ExtractFileToStream("good.txt"), nullptr);
    ASSERT_EQ(StreamText(zip.GetZipStream()), "intact");

    // The worker writes bad.txt into the block, then finds its CRC wrong.
    EXPECT_EQ(zip.ExtractFileToStream("bad.txt"), nullptr);
    EXPECT_EQ(zip.GetZipStream().Size(), 0);
    EXPECT_EQ(zip.GetSuccessCnt(), 0);

    ASSERT_NE(zip.ExtractFileToStream("good.txt"), nullptr);
    EXPECT_EQ(zip.ExtractFileToStream("missing.txt"), nullptr);
    EXPECT_EQ(zip.GetZipStream().Size(), 0);
}

TEST_F(Extraction, ArchiveInMemoryToMemory)
{
    std::vector<FixtureEntry> e(1);
    e[0].name = "inner.bin";
    e[0].data = kGuide;
    const Bytes archive = BuildZip(e);
    TZipStream source;
    source.WriteBuffer(archive.data(), archive.size());

    TZipStream* stream = zip.ExtractStreamToStream(source, static_cast<std::uint32_t>(kGuide.size()));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(StreamText(*stream), AsText(kGuide));

    EXPECT_EQ(zip.ExtractStreamToStream(zip.GetZipStream(), 10), nullptr);
    EXPECT_TRUE(ev.Heard(10306));
}

// --- Into a folder --------------------------------------------------------------

TEST_F(Extraction, WholeArchiveWithFoldersReplacingFiles)
{
    Open("plain.zip", PlainArchive());
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    CreateDirectoryA((out + "\\docs").c_str(), nullptr);
    extest::WriteFile(out + "\\docs\\guide.txt", "an older guide");
    extest::WriteFile(out + "\\readme.txt", "an older readme");
    SetFileYear(out + "\\readme.txt", 2001);

    zip.SetExtrBaseDir(out);
    zip.SetExtrOptions(kDirNames | kOverWrite);
    EXPECT_EQ(zip.Extract(), 0);

    EXPECT_EQ(zip.GetSuccessCnt(), kPlainEntries);
    EXPECT_EQ(ReadFile(out + "\\readme.txt"), AsText(kReadme));
    EXPECT_EQ(ReadFile(out + "\\docs\\guide.txt"), AsText(kGuide));
    EXPECT_EQ(ReadFile(out + "\\bin\\tools\\tool.exe"), AsText(kTool));
    EXPECT_TRUE(IsFile(out + "\\empty.txt"));
    EXPECT_TRUE(zip.FSpecArgs().empty());
    EXPECT_TRUE(SameFolder(extest::CurrentFolder(), out));
}

TEST_F(Extraction, SelectionPicksEntriesAndFolderNamesCanBeDropped)
{
    Open("plain.zip", PlainArchive());
    zip.SetExtrBaseDir(scratch.Path());
    zip.FSpecArgs() = {"*.exe", "readme.txt"};
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.GetSuccessCnt(), 2);
    EXPECT_EQ(ReadFile(scratch / "tool.exe"), AsText(kTool));
    EXPECT_TRUE(IsFile(scratch / "readme.txt"));
    EXPECT_FALSE(IsFile(scratch / "empty.txt"));
    EXPECT_FALSE(IsFolder(scratch / "bin"));
}

struct FolderCase {
    const char* label;
    std::string (*folder)(const Scratch&);
    ExtrOpts options;
    std::int32_t code;      // 0: extracted
    const char* textStart;  // how the report begins
};

std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.label; }

class BaseFolder : public Extraction, public testing::WithParamInterface<FolderCase> {};

TEST_P(BaseFolder, IsCheckedBeforeTheWorkerIsCalled)
{
    const FolderCase& c = GetParam();
    Open("plain.zip", PlainArchive());
    const std::string folder = c.folder(scratch);
    zip.SetExtrBaseDir(folder);
    zip.SetExtrOptions(kDirNames | c.options);

    EXPECT_EQ(zip.Extract(), c.code);
    if (c.code == 0) {
        EXPECT_EQ(ReadFile(folder + "\\docs\\guide.txt"), AsText(kGuide));
        return;
    }
    // Refused before the worker was called, with the folder named.
    EXPECT_EQ(ev.batches, 0);
    ASSERT_FALSE(ev.messages.empty());
    EXPECT_EQ(ev.messages.back().code, c.code);
    EXPECT_EQ(ev.messages.back().text.rfind(c.textStart, 0), 0u) << ev.messages.back().text;
    EXPECT_NE(ev.messages.back().text.find(DelimitPath(folder, true)), std::string::npos) << ev.messages.back().text;
    EXPECT_EQ(zip.GetSuccessCnt(), 0);
    EXPECT_TRUE(zip.FSpecArgs().empty());
    // Nothing made on the way, least of all a folder cut to fit.
    EXPECT_EQ(extest::FolderEntries(scratch.Path()), std::vector<std::string>{"plain.zip"});
}

std::string Missing(const Scratch& s) { return s / "missing"; }
std::string MissingNested(const Scratch& s) { return s / "new\\deeper"; }
// Root may write anywhere on disk; a kernel file system refuses even root.
std::string Unwritable(const Scratch&) { return "Z:\\proc"; }
// Longer than the record's 260-character buffer: cut there it would name
// another folder.
std::string TooLong(const Scratch& s) { return s / (std::string(120, 'a') + "\\" + std::string(150, 'b')); }

// A folder of n characters as the worker gets it, with its last "\".
template <std::size_t n>
std::string OfLength(const Scratch& s)
{
    return s / std::string(n - s.Path().size() - 2, 'l');
}

INSTANTIATE_TEST_SUITE_P(
    Folder, BaseFolder,
    testing::Values(FolderCase{"missing", &Missing, 0, 10504, "Extract directory '"},
                    FolderCase{"missing_created", &MissingNested, ExtrBit(ExtrForceDirs), 0, ""},
                    FolderCase{"unwritable", &Unwritable, 0, 11051, "Cannot write to "},
                    FolderCase{"too_long", &TooLong, ExtrBit(ExtrForceDirs), 11051, "Cannot write to "},
                    FolderCase{"longest_the_worker_takes", &OfLength<ZP_MAX_BASE_FOLDER>, ExtrBit(ExtrForceDirs), 0,
                               ""},
                    FolderCase{"one_longer", &OfLength<ZP_MAX_BASE_FOLDER + 1>, ExtrBit(ExtrForceDirs), 11051,
                               "Cannot write to "},
                    FolderCase{"as_long_as_a_path", &OfLength<260>, ExtrBit(ExtrForceDirs), 11051,
                               "Cannot write to "}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

TEST_F(Extraction, FreshenWithUpdateHandsOnlyUpdateToTheWorker)
{
    Open("plain.zip", PlainArchive());
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    zip.SetExtrBaseDir(out);

    // Freshening alone leaves an empty folder empty: no file to freshen.
    zip.SetExtrOptions(kDirNames | ExtrBit(ExtrFreshen));
    zip.Extract();
    EXPECT_FALSE(IsFile(out + "\\readme.txt"));
    // Without a handler each skip reaches OnMessage.
    const auto readme = std::find_if(ev.messages.begin(), ev.messages.end(),
                                     [](const Events::Message& m) { return m.text == "Skipped readme.txt 0"; });
    EXPECT_NE(readme, ev.messages.end());

    // Updating writes what is missing, so freshen must not have reached it.
    ev.AttachSkipped(zip);
    zip.SetExtrOptions(kDirNames | ExtrBit(ExtrFreshen) | ExtrBit(ExtrUpdate));
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_TRUE(ev.skips.empty());
    EXPECT_EQ(ReadFile(out + "\\docs\\guide.txt"), AsText(kGuide));
}

TEST_F(Extraction, NoArchiveOrAnEmptyOne)
{
    EXPECT_EQ(zip.Extract(), 10102);
    zip.FSpecArgs() = {"readme.txt"};
    EXPECT_EQ(zip.ExtractFileToStream(""), nullptr);
    EXPECT_EQ(zip.GetErrCode(), 10102);
    EXPECT_TRUE(zip.FSpecArgs().empty());

    Open("empty.zip", BuildZip({}));
    EXPECT_EQ(zip.Extract(), 11002);
    EXPECT_EQ(ev.batches, 0);
}

// --- Events during the call ---------------------------------------------------------

TEST_F(Extraction, OverwriteQuestionsCarryTheWorkersViewAndTheAnswerHolds)
{
    Open("plain.zip", PlainArchive());
    const std::string out = scratch / "out";
    CreateDirectoryA(out.c_str(), nullptr);
    CreateDirectoryA((out + "\\docs").c_str(), nullptr);
    extest::WriteFile(out + "\\readme.txt", "mine");          // newer than the entry
    extest::WriteFile(out + "\\docs\\guide.txt", "mine too"); // older than the entry
    SetFileYear(out + "\\docs\\guide.txt", 2001);
    ev.AttachOverwrite(zip);
    ev.AttachSkipped(zip);
    zip.SetExtrBaseDir(out);
    zip.SetExtrOptions(kDirNames);

    ev.overwriteAnswer = false;
    zip.Extract();
    ASSERT_EQ(ev.overwrites.size(), 2u);
    EXPECT_TRUE(SameFolder(ev.overwrites[0].file, out + "\\readme.txt")) << ev.overwrites[0].file;
    EXPECT_FALSE(ev.overwrites[0].isOlder);
    EXPECT_FALSE(ev.overwrites[0].proposed);
    EXPECT_EQ(ev.overwrites[0].dirIndex, 0);
    EXPECT_TRUE(SameFolder(ev.overwrites[1].file, out + "\\docs\\guide.txt")) << ev.overwrites[1].file;
    EXPECT_TRUE(ev.overwrites[1].isOlder);
    EXPECT_EQ(ev.overwrites[1].dirIndex, 2);
    EXPECT_EQ(ReadFile(out + "\\readme.txt"), "mine");
    EXPECT_EQ(ReadFile(out + "\\docs\\guide.txt"), "mine too");
    ASSERT_EQ(ev.skips.size(), 2u);
    EXPECT_EQ(ev.skips[0].type, UnZipSkipTypes::ExistingNewer);
    EXPECT_EQ(ev.skips[1].type, UnZipSkipTypes::ExistingOlder);

    // Now every file exists; overwriting is proposed for each.
    ev.overwrites.clear();
    ev.overwriteAnswer = true;
    zip.SetExtrOptions(kDirNames | kOverWrite);
    EXPECT_EQ(zip.Extract(), 0);
    ASSERT_EQ(ev.overwrites.size(), 4u);
    for (const auto& o : ev.overwrites)
        EXPECT_TRUE(o.proposed) << o.file;
    EXPECT_EQ(ReadFile(out + "\\readme.txt"), AsText(kReadme));
    EXPECT_EQ(ReadFile(out + "\\docs\\guide.txt"), AsText(kGuide));
}

struct CrcCase {
    const char* label;
    bool handler;
    bool keep;
    bool fileAfter;
    std::int32_t successes;   // good.txt, and bad.txt when accepted
    std::int32_t skipError;   // 0: not skipped
};

std::ostream& operator<<(std::ostream& os, const CrcCase& c) { return os << c.label; }

class CrcError : public Extraction, public testing::WithParamInterface<CrcCase> {};

TEST_P(CrcError, FollowsTheHandlerOrReportsTheDamage)
{
    const CrcCase& c = GetParam();
    Open("damaged.zip", DamagedArchive());
    if (c.handler)
        ev.AttachCrc(zip);
    ev.AttachSkipped(zip);
    ev.crcAnswer = c.keep;
    zip.SetExtrBaseDir(scratch.Path());
    zip.Extract();

    EXPECT_EQ(ReadFile(scratch / "good.txt"), "intact");
    EXPECT_EQ(IsFile(scratch / "bad.txt"), c.fileAfter);
    EXPECT_EQ(zip.GetSuccessCnt(), c.successes);
    if (c.handler) {
        ASSERT_EQ(ev.crcs.size(), 1u);
        EXPECT_EQ(ev.crcs[0].file, "bad.txt");
        EXPECT_EQ(ev.crcs[0].found, Crc32(kBadData));
        EXPECT_EQ(ev.crcs[0].expected, kWrongCrc);
    }
    if (c.skipError == 0) {
        EXPECT_TRUE(ev.skips.empty());
    } else {
        ASSERT_EQ(ev.skips.size(), 1u);
        EXPECT_EQ(ev.skips[0].file, "bad.txt");
        EXPECT_EQ(ev.skips[0].type, UnZipSkipTypes::ExtractFailed);
        EXPECT_EQ(ev.skips[0].error, c.skipError);
        EXPECT_EQ(zip.GetFullErrCode(), c.skipError);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, CrcError,
                         testing::Values(CrcCase{"accepted", true, true, true, 2, 0},
                                         CrcCase{"deleted", true, false, false, 1, 2},
                                         CrcCase{"no_handler_kept_as_warning", false, true, true, 1, 1}),
                         [](const testing::TestParamInfo<CrcCase>& info) { return std::string(info.param.label); });

TEST_F(Extraction, HandlerExceptionEndsTheCallAndIsNamedInTheError)
{
    Open("plain.zip", PlainArchive());
    extest::WriteFile(scratch / "readme.txt", "mine");
    ev.AttachOverwrite(zip);
    ev.onOverwrite = [] { throw std::runtime_error("no questions please"); };
    zip.SetExtrBaseDir(scratch.Path());

    EXPECT_EQ(zip.Extract(), 10123);
    const std::string tail = " #10 \"no questions please\"";
    const std::string message = zip.GetErrMessage();
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
    EXPECT_EQ(message.rfind("DLL Error - Exception in handler ", 0), 0u) << message;
    EXPECT_EQ(ev.messages.back().text, message);
    EXPECT_EQ(zip.GetSuccessCnt(), 0);
    EXPECT_FALSE(zip.GetUnzBusy());

    // The next extraction starts clean.
    ev.onOverwrite = nullptr;
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(ReadFile(scratch / "readme.txt"), AsText(kReadme));
}

TEST_F(Extraction, OtherExceptionsReachTheCallerAfterTheCleanUp)
{
    Open("plain.zip", PlainArchive());
    zip.SetExtrBaseDir(scratch.Path());
    zip.FSpecArgs() = {"readme.txt"};
    zip.SetPasswordReqCount(4);
    // The unattended warning comes from inside the flow, before the call.
    ev.onMessage = [](std::int32_t code, const std::string&) {
        if (code == 0)
            throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(zip.Extract(), std::runtime_error);

    EXPECT_FALSE(zip.GetBusy());
    EXPECT_FALSE(zip.GetUnzBusy());
    EXPECT_FALSE(zip.GetDll_Load());
    EXPECT_TRUE(zip.FSpecArgs().empty());
    EXPECT_EQ(zip.GetPasswordReqCount(), 4u);

    ev.onMessage = nullptr;
    zip.FSpecArgs() = {"readme.txt"};
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.GetSuccessCnt(), 1);
}

TEST_F(Extraction, AnotherOperationFromAHandlerIsRefusedAndTheCallGoesOn)
{
    Open("plain.zip", PlainArchive());
    zip.SetExtrBaseDir(scratch.Path());
    std::int32_t nested = 0;
    ev.onProgress = [&](ProgressType type) {
        if (type == ProgressType::ItemStart && nested == 0)
            nested = zip.Extract();
    };
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(nested, -255);
    EXPECT_EQ(zip.GetSuccessCnt(), kPlainEntries);
    EXPECT_NE(zip.GetErrCode() & 0x4000000, 0);
    EXPECT_EQ(zip.GetErrMessage().rfind("Busy + ", 0), 0u);
}

TEST_F(Extraction, AbortFromAHandlerStopsTheWorkerThroughItsHandle)
{
    Open("plain.zip", PlainArchive());
    zip.SetExtrBaseDir(scratch.Path());
    zip.SetExtrOptions(kDirNames);
    ev.onProgress = [&](ProgressType type) {
        if (type == ProgressType::ItemStart)
            zip.AbortDll();
    };
    EXPECT_EQ(zip.Extract(), 10118); // "DLL Error - Aborting"
    EXPECT_EQ(zip.GetSuccessCnt(), 0);
    EXPECT_FALSE(IsFile(scratch / "bin\\tools\\tool.exe"));
}

// --- Passwords ------------------------------------------------------------------------

struct PasswordCase {
    const char* label;
    const char* given;
    ZipDialogButton action;
    std::size_t questions;  // handler calls for the two entries
    bool extracted;
    std::int32_t code;      // error code afterwards
};

std::ostream& operator<<(std::ostream& os, const PasswordCase& c) { return os << c.label; }

class PasswordHandler : public Extraction, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordHandler, AnswersReachTheWorker)
{
    const PasswordCase& c = GetParam();
    Open("secret.zip", EncryptedArchive());
    ev.AttachPassword(zip);
    ev.AttachSkipped(zip);
    ev.passwordAnswer = c.given;
    ev.passwordAction = c.action;
    zip.SetExtrBaseDir(scratch.Path());

    const std::int32_t code = zip.Extract();
    EXPECT_EQ(ev.passwords.size(), c.questions);
    ASSERT_FALSE(ev.passwords.empty());
    EXPECT_EQ(ev.passwords[0].file, "one.txt");
    EXPECT_EQ(ev.passwords[0].repeat, 1u);
    EXPECT_EQ(IsFile(scratch / "one.txt"), c.extracted);
    EXPECT_EQ(IsFile(scratch / "two.txt"), c.extracted);
    if (c.extracted) {
        EXPECT_EQ(ReadFile(scratch / "two.txt"), "second secret");
    }
    EXPECT_EQ(code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordHandler,
    testing::Values(
        // The password is asked once and serves the second entry too.
        PasswordCase{"password", kPassword, zdbOK, 1, true, 0},
        PasswordCase{"wrong_password", "nope", zdbOK, 2, false, 0},
        PasswordCase{"cancel_ignores_the_password", kPassword, zdbCancel, 2, false, 0},
        PasswordCase{"cancel_all", kPassword, zdbNoToAll, 1, false, 0},
        PasswordCase{"abort", kPassword, zdbAbort, 1, false, 10120}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.label); });

TEST_F(Extraction, UnattendedWithoutAnyPasswordWarnsFirstAndKeepsTheRequestCount)
{
    Open("secret.zip", EncryptedArchive());
    zip.SetPasswordReqCount(3);
    zip.SetExtrBaseDir(scratch.Path());
    zip.Extract();
    ASSERT_FALSE(ev.messages.empty());
    EXPECT_EQ(ev.messages[0].code, 0);
    EXPECT_EQ(ev.messages[0].text, "Warning - Unattended Extract: possible not all files extracted");
    EXPECT_EQ(zip.GetPasswordReqCount(), 3u);
    EXPECT_FALSE(IsFile(scratch / "one.txt"));

    // With a handler there is someone to ask: no warning.
    ev.AttachPassword(zip);
    ev.passwordAnswer = kPassword;
    ev.messages.clear();
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_TRUE(std::none_of(ev.messages.begin(), ev.messages.end(), [](const Events::Message& m) {
        return m.text.rfind("Warning - Unattended", 0) == 0;
    }));
    EXPECT_TRUE(IsFile(scratch / "one.txt"));
}

TEST_F(Extraction, RecordCheckOtherThanSevenIsRefusedAtTheComponent)
{
    TZPWorker w;
    w.SetDllDir(ZP_WORKER_DIR);
    ASSERT_GE(w.BeginDllOperation(), 179);
    const std::string path = scratch.Write("plain.zip", PlainArchive());
    ZpUnzipCommand command{};
    command.Caller = &w;
    command.CallerVersion = ZP_WORKER_VERSION;
    command.CallbackProc = &TZPWorker::Callback;
    command.PasswordText = "";
    command.ArchivePath = path.c_str();
    command.RecordCheck = 6;
    try {
        w.UnzExec(&command);
        ADD_FAILURE() << "a record with RecordCheck 6 was accepted";
    } catch (const EZipPilot& e) {
        EXPECT_EQ(e.Id(), 10122);
        EXPECT_EQ(e.Message(), "DLL Error - Invalid structure");
    }
    // The worker announced and withdrew its abort handle, nothing else.
    EXPECT_EQ(w.GetAbortHandle(), 0u);
    w.EndDllOperation();
}

// --- The setup's own archives, the setup's two ways -------------------------------------

struct SetupPassword {
    int asked = 0;
    void OnPasswordError(TCustomZipPilot*, bool, std::string& password, const std::string&, std::uint32_t&,
                         ZipDialogButton&)
    {
        ++asked;
        password = ArchivePassword();
    }
};

TEST_F(Extraction, ApplicationArchiveEntryByEntryIntoMemory)
{
    // A copy, as the setup takes one out of its resources.
    zip.SetZipFileName(scratch.Write("cacfile.zip", Text(ReadFile(ZP_CACFILE_ZIP))));
    ASSERT_EQ(zip.GetCount(), 4);
    SetupPassword handler;
    zip.Events().OnPasswordError = TPasswordErrorEvent::Bind<&SetupPassword::OnPasswordError>(&handler);

    for (const char* name : {"velkor.exe", "plovres.exe", "plovrec.exe", "fb_gds32.dll"}) {
        zip.FSpecArgs().clear();
        zip.FSpecArgs().push_back(name);
        TZipStream* stream = zip.ExtractFileToStream("");
        ASSERT_NE(stream, nullptr) << name << ": " << zip.GetErrMessage();
        EXPECT_EQ(StreamText(*stream), ReadFile(std::string(ZP_STANDIN_DIR) + "\\" + name)) << name;
        EXPECT_EQ(zip.GetErrCode(), 0) << name;
    }
    // Each extraction is a call of its own: the worker asks each time.
    EXPECT_EQ(handler.asked, 4);
}

TEST_F(Extraction, ServerArchiveWholeIntoAFolderTwice)
{
    zip.SetZipFileName(scratch.Write("firebird.zip", Text(ReadFile(ZP_FIREBIRD_ZIP))));
    ASSERT_GT(zip.GetCount(), 0);
    const std::string app = scratch / "Corvenna";
    CreateDirectoryA(app.c_str(), nullptr);
    zip.SetExtrBaseDir(app);
    zip.SetExtrOptions(kDirNames | kOverWrite);

    for (int round = 0; round < 2; ++round) {
        zip.FSpecArgs().clear();
        EXPECT_EQ(zip.Extract(), 0) << zip.GetErrMessage();
        EXPECT_EQ(zip.GetSuccessCnt(), zip.GetCount() + zip.GetDirOnlyCount());
        for (int i = 0; i < zip.GetCount(); ++i) {
            const ZipDirEntry* entry = zip.GetDirEntry(i);
            const std::string content = ReadFile(app + "\\" + entry->EntryName);
            EXPECT_EQ(content.size(), entry->UnpackedSize) << entry->EntryName;
            EXPECT_EQ(Crc32(Text(content)), entry->Crc) << entry->EntryName;
        }
        EXPECT_TRUE(SameFolder(extest::CurrentFolder(), app));
    }
    EXPECT_TRUE(IsFile(app + "\\Firebird-2.1.1.1\\bin\\install_super.bat"));
}

} // namespace
