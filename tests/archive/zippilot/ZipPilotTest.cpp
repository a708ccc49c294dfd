// The component's facade: properties, the operation bracket and its
// refusals, error state, temporary names, Clear, activity.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/CaseName.h"
#include "tests/support/ZipBuilder.h"
#include "tests/archive/zippilot/ZipPilotTestSupport.h"
#include "base/PrivateFolder.h"
#include "base/Security.h"

namespace {

using zptest::Recorder;

// Writes the two-file archive under the given name in the temporary folder and returns its full
// path; each test deletes that file itself before it ends.
std::string TwoFileArchive(const char* name)
{
    return zptest::WriteFile(name, TwoFiles().Build());
}

TEST(ZipPilot, InitialValues)
{
    TZipPilot zip;
    EXPECT_TRUE(zip.GetActive());
    EXPECT_EQ(zip.GetActivityState(), 1);
    EXPECT_EQ(zip.GetAddCompLevel(), 9);
    // The store-suffix set has bit assEXT clear, and adding that bit gives (1 << 27) - 1, so by
    // default every bit from 0 to 26 is set except assEXT.
    EXPECT_EQ(zip.GetAddStoreSuffixes() & (1u << assEXT), 0u);
    EXPECT_EQ(zip.GetAddStoreSuffixes() | (1u << assEXT), (1u << 27) - 1);
    EXPECT_EQ(zip.GetCodePage(), cpAuto);
    EXPECT_TRUE(zip.GetConfirmErase());
    EXPECT_FALSE(zip.GetDll_Load());
    EXPECT_EQ(zip.GetExtrOptions(), 0);
    EXPECT_EQ(zip.GetHowToDelete(), htdAllowUndo);
    EXPECT_EQ(zip.GetMinFreeVolumeSize(), 65536);
    EXPECT_EQ(zip.GetPasswordReqCount(), 1u);
    EXPECT_EQ(zip.GetSFXCaption(), "Self-extracting Archive");
    EXPECT_EQ(zip.GetSFXLanguage(), "US");
    EXPECT_EQ(zip.GetSFXOptions(), SFXCheckSize);
    EXPECT_FALSE(zip.GetUnattended());
    EXPECT_EQ(zip.GetBufSize(), 65536);
    EXPECT_FALSE(zip.GetBusy());
    // No operation yet: the working error code is still -1.
    EXPECT_EQ(zip.GetErrCode(), -1);
    EXPECT_EQ(zip.GetCount(), 0);
}

TEST(ZipPilot, PasswordReqCountIsAtMostFifteen)
{
    TZipPilot zip;
    // Values up to 15 read back unchanged, and anything larger reads back as 15: 16 and 20 both
    // give 15, and so does 0xFFFFFFFF.
    for (uint32_t value : {0u, 15u, 16u, 20u, 0xFFFFFFFFu}) {
        zip.SetPasswordReqCount(value);
        EXPECT_EQ(zip.GetPasswordReqCount(), value > 15 ? 15u : value) << value;
    }
}

TEST(ZipPilot, VersionIsReadOnly)
{
    TZipPilot zip;
    zip.SetVersion("9.99");
    zip.SetVersionInfo("9.99");
    EXPECT_EQ(zip.GetVersion(), "1.79.08.01");
    EXPECT_EQ(zip.GetVersionInfo(), "1.79.08.01");
    EXPECT_EQ(zip.GetBuild(), 1790801);
    Recorder rec;
    rec.Attach(zip);
    // rfind at position 0 can only match at the start, so this checks that the full version string
    // begins with the name, the version and the DLL part.
    EXPECT_EQ(zip.FullVersionString().rfind("ZipPilot 1.79.08.01 , DLL ", 0), 0u);
}

// One call of MakeTempFileName: the prefix and extension passed, then what the file part must
// begin and end with and whether it must contain a dot.
struct TempNameCase {
    const char* prefix;
    const char* extension;
    const char* start;   // what the file part begins with
    const char* end;     // what the name ends with
    bool dotInName;
};

// Google Test prints a failing parameter with this, so only the two arguments of the case are
// shown.
std::ostream& operator<<(std::ostream& os, const TempNameCase& c)
{
    return os << '"' << c.prefix << "\", \"" << c.extension << '"';
}

class TempFileName : public testing::TestWithParam<TempNameCase> {};

TEST_P(TempFileName, NamesAFreeFileInTheTemporaryFolder)
{
    const TempNameCase& c = GetParam();
    TZipPilot zip;
    const std::string name = zip.MakeTempFileName(c.prefix, c.extension);
    // In the component's private folder, below the setup's own folder when
    // elevated, else below the temporary folder.
    const std::string parent = ProcessIsElevated() ? ElevatedParentFolder() + "\\" : zptest::TempFolder();
    // Only the ZPWork- prefix of the folder is compared, because the rest of the folder's name
    // differs from run to run.
    const std::string folder = parent + "ZPWork-";
    ASSERT_EQ(name.compare(0, folder.size(), folder), 0) << name;
    const std::string file = name.substr(name.find_last_of('\\') + 1);
    EXPECT_EQ(file.rfind(c.start, 0), 0u) << file;
    ASSERT_GE(file.size(), std::string(c.end).size());
    EXPECT_EQ(file.substr(file.size() - std::string(c.end).size()), c.end) << file;
    EXPECT_EQ(file.find('.') != std::string::npos, c.dotInName) << file;
    // The name is only picked, not created, so nothing exists under it yet.
    EXPECT_FALSE(zptest::Exists(name)) << name;
}

// An empty prefix and extension fall back to "zip" and ".zip"; an extension without a leading dot
// is appended as given, so "zip","zip" has no dot; "ZP_long" is cut to "ZP_".
INSTANTIATE_TEST_SUITE_P(Cases, TempFileName,
                         testing::Values(TempNameCase{"", "", "zip", ".zip", true},
                                         TempNameCase{"zip", "zip", "zip", "zip", false},
                                         // Only three characters of the prefix count.
                                         TempNameCase{"ZP_long", ".dll", "ZP_", ".dll", true}));

TEST(ZipPilot, TempFileNameUsesTheTempDirOfTheLastStart)
{
    const std::string folder = zptest::TempFolder() + "zp_tempdir";
    CreateDirectoryA(folder.c_str(), nullptr);
    {
        TZipPilot zip;
        Recorder rec;
        rec.Attach(zip);
        zip.SetTempDir(folder);
        // No start yet: not in TempDir.
        EXPECT_EQ(zip.MakeTempFileName().rfind(folder, 0), std::string::npos);
        zip.List(); // copies TempDir in
        const std::string name = zip.MakeTempFileName();
        EXPECT_EQ(name.rfind(folder + "\\ZPWork-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.find_last_of('\\') + 1, 3), "zip") << name;
        EXPECT_FALSE(zptest::Exists(name));
    }
    // The inner scope destroys the component first, and RemoveDirectoryA only succeeds on an empty
    // folder, so this also checks that nothing was left in it.
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

TEST(ZipPilot, ClearForgetsTheArchiveButKeepsProperties)
{
    const std::string path = TwoFileArchive("zp_clear.zip");
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    // These properties are set before loading so that Clear can be seen to keep them while it
    // drops the archive, its contents and the file specs.
    zip.SetExtrOptions(ExtrBit(ExtrDirNames) | ExtrBit(ExtrOverWrite));
    zip.SetExtrBaseDir("C:\\base");
    zip.SetPassword("secret");
    zip.FSpecArgs() = {"a.txt"};
    zip.SetZipFileName(path);
    ASSERT_EQ(zip.GetCount(), 2);

    zip.Clear();
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_TRUE(zip.GetZipContents().empty());
    EXPECT_EQ(zip.GetZipFileName(), "");
    EXPECT_TRUE(zip.FSpecArgs().empty());
    EXPECT_EQ(zip.GetExtrOptions(), ExtrBit(ExtrDirNames) | ExtrBit(ExtrOverWrite));
    EXPECT_EQ(zip.GetExtrBaseDir(), "C:\\base");
    EXPECT_EQ(zip.GetPassword(), "secret");
    // After Clear the error code reads 0, not the -1 of a fresh component.
    EXPECT_EQ(zip.GetErrCode(), 0);
    EXPECT_EQ(zip.GetSFXOffset(), 0);
    EXPECT_FALSE(zip.GetCancel());
    EXPECT_FALSE(zip.GetBusy());
    DeleteFileA(path.c_str());
}

TEST(ZipPilot, InactiveRefusesEveryOperation)
{
    const std::string path = TwoFileArchive("zp_inactive.zip");
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    zip.SetZipFileName(path);
    ASSERT_EQ(zip.GetCount(), 2);

    // Deactivating records error 10109 "not Active". From then on Starting and List return -255,
    // the archive reads as empty, and setting ZipFileName or calling Clear changes nothing until
    // Active is set again, when both entries are listed anew.
    zip.SetActive(false);
    EXPECT_FALSE(zip.GetActive());
    EXPECT_EQ(zip.GetErrCode(), 10109);
    EXPECT_EQ(zip.GetErrMessage(), "not Active");
    EXPECT_EQ(zip.Starting(), -255);
    EXPECT_EQ(zip.List(), -255);
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(zip.GetDirEntry(0), nullptr);
    zip.SetZipFileName("other.zip");
    EXPECT_EQ(zip.GetZipFileName(), path);
    zip.Clear();
    EXPECT_EQ(zip.GetZipFileName(), path);
    EXPECT_EQ(zip.GetDll_Version(), "");

    zip.SetActive(true);
    EXPECT_EQ(zip.GetCount(), 2);
    EXPECT_EQ(zip.List(), 0);
    DeleteFileA(path.c_str());
}

// A handler that calls the component during an operation is refused, and
// the attempt shows in the error state until the next start.
TEST(ZipPilot, ReentryFromAnEventIsRefusedAndRemembered)
{
    const std::string path = TwoFileArchive("zp_reentry.zip");
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    std::vector<int32_t> nested;
    // Runs inside OnNewName during the listing that SetZipFileName starts. It fires once per
    // entry, so the two entries give {-255, 0} twice: each nested List is refused with -255, and
    // each SetErrCode returns false.
    rec.onNewName = [&](TCustomZipPilot* sender) {
        nested.push_back(sender->List());
        sender->Clear();
        nested.push_back(sender->SetErrCode(5) ? 1 : 0);
    };
    zip.SetZipFileName(path);
    EXPECT_EQ(nested, (std::vector<int32_t>{-255, 0, -255, 0}));
    EXPECT_EQ(zip.GetCount(), 2);  // Clear did nothing
    // The refused calls leave only the bit 0x4000000 set. TheErrorCode strips it and returns 0,
    // and the message gets the "Busy + " prefix.
    EXPECT_EQ(zip.GetErrCode(), 0x4000000);
    EXPECT_EQ(TCustomZipPilot::TheErrorCode(zip.GetErrCode()), 0);
    EXPECT_EQ(zip.GetErrMessage().rfind("Busy + ", 0), 0u) << zip.GetErrMessage();

    // The next start clears the mark.
    rec.onNewName = nullptr;
    EXPECT_EQ(zip.List(), 0);
    EXPECT_EQ(zip.GetErrCode(), 0);
    EXPECT_EQ(zip.GetErrMessage(), "");
    DeleteFileA(path.c_str());
}

TEST(ZipPilot, ActiveWrittenDuringAnOperationTakesEffectAtItsEnd)
{
    const std::string path = TwoFileArchive("zp_deactivate.zip");
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    // Inside the operation SetActive(false) only marks the state -1 as pending; when the operation
    // ends the state becomes 0 and GetActive turns false.
    rec.onNewName = [&](TCustomZipPilot* sender) {
        sender->SetActive(false);
        EXPECT_EQ(sender->GetActivityState(), -1);
    };
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetActivityState(), 0);
    EXPECT_FALSE(zip.GetActive());
    DeleteFileA(path.c_str());
}

TEST(ZipPilot, LoadingDefersTheListingUntilLoaded)
{
    const std::string path = TwoFileArchive("zp_loading.zip");
    // Created in the loading state 2: Starting returns -256, and setting the file name lists
    // nothing and raises no OnDirUpdate. Loaded then moves the state to 1 and does the deferred
    // listing exactly once.
    TZipPilot zip(nullptr, TZipPilotCreation::Loading);
    Recorder rec;
    rec.Attach(zip);
    EXPECT_EQ(zip.GetActivityState(), 2);
    EXPECT_EQ(zip.Starting(), -256);
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(rec.dirUpdates, 0);
    zip.Loaded();
    EXPECT_EQ(zip.GetActivityState(), 1);
    EXPECT_EQ(zip.GetCount(), 2);
    EXPECT_EQ(rec.dirUpdates, 1);
    EXPECT_FALSE(zip.GetBusy());
    DeleteFileA(path.c_str());
}

TEST(ZipPilot, FSpecArgsComeBackFromTheWorkingObject)
{
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    // Specs assigned before List are handed to the operation and come back unchanged after it.
    zip.FSpecArgs() = {"a.txt", "b.txt"};
    zip.FSpecArgsExcl() = {"*.bak"};
    EXPECT_EQ(zip.List(), 0);
    EXPECT_EQ(zip.FSpecArgs(), (TZipStrings{"a.txt", "b.txt"}));
    EXPECT_EQ(zip.FSpecArgsExcl(), TZipStrings{"*.bak"});
}

TEST(ZipPilot, SmallOperations)
{
    TZipPilot zip;
    EXPECT_EQ(zip.AppendSlash("C:\\data"), "C:\\data\\");
    EXPECT_EQ(TCustomZipPilot::TheErrorCode(0x4000000 | 11013), 11013);
    // A probe that fails is no self-extractor, although -7 has every bit.
    EXPECT_FALSE(zip.IsZipSFX(zptest::TempFolder() + "zp_no_such.exe"));
    // Outside an operation SetErrCode returns true and stores the value as given.
    EXPECT_TRUE(zip.SetErrCode(77));
    EXPECT_EQ(zip.GetErrCode(), 77);
    zip.SetCancel(true);
    EXPECT_TRUE(zip.GetCancel());
}

// Keeping a worker library loaded that cannot be found fails the start;
// the failed start must not leave the component busy for good.
TEST(ZipPilot, FailedStartLeavesTheComponentUsable)
{
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    // The failed load is reported once through OnMessage as 10650, and the next List fails with
    // the same code. After Dll_Load is turned off, List succeeds, and the component is not left
    // busy at any point.
    zip.SetDll_Load(true);  // no ZPWork179.dll anywhere the system looks
    ASSERT_EQ(rec.messages, std::vector<int32_t>{10650});
    EXPECT_FALSE(zip.GetBusy());
    EXPECT_EQ(zip.List(), 10650);
    zip.SetDll_Load(false);
    EXPECT_EQ(zip.List(), 0);
    EXPECT_FALSE(zip.GetBusy());
}

// A temporary folder must be on a local disk; until it is, nothing starts.
struct TempDirCase {
    const char* label;
    const char* tempDir;
    // The root that the error message names, a drive or a server and share, with its trailing
    // backslash.
    const char* root;
};

std::ostream& operator<<(std::ostream& os, const TempDirCase& c) { return os << c.label; }

class UnusableTempDir : public testing::TestWithParam<TempDirCase> {};

TEST_P(UnusableTempDir, RefusesEveryOperationWith11051)
{
    const TempDirCase& c = GetParam();
    const std::string path = TwoFileArchive("zp_tempdir.zip");
    TZipPilot zip;
    Recorder rec;
    rec.Attach(zip);
    // While TempDir is unusable every start fails with 11051: List, the listing that
    // SetZipFileName starts (so the name is not taken), and the second List. Each reports once,
    // which gives three messages.
    zip.SetTempDir(c.tempDir);
    EXPECT_EQ(zip.List(), 11051);
    EXPECT_EQ(zip.GetErrMessage(), std::string("Cannot write to ") + c.root);
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetZipFileName(), "");
    EXPECT_EQ(zip.List(), 11051);
    EXPECT_FALSE(zip.GetBusy());
    EXPECT_EQ(rec.messages, (std::vector<int32_t>{11051, 11051, 11051}));

    // With TempDir on the local temporary folder the next start succeeds and both entries load.
    zip.SetTempDir(zptest::TempFolder());
    zip.SetZipFileName(path);
    EXPECT_EQ(zip.GetCount(), 2);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableTempDir,
                         testing::Values(TempDirCase{"network share", "\\\\server\\share\\tmp", "\\\\server\\share\\"},
                                         TempDirCase{"undefined drive", "R:\\tmp", "R:\\"}),
                         CaseName());

} // namespace
