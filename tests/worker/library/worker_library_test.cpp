// "ZPWork179.dll" itself under Wine, loaded and bound by name as the
// component loads it: the six entry points, the command frame, the
// callback protocol across the library's boundary, and what only Windows
// shows (file times and attributes, the OEM code page, the diagnostic log).

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "worker/protocol/ZpRecords.h"
#include "tests/worker/engine/unzip_harness.h"
#include "tests/support/UnixLink.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// Loads one copy of the library from a given file and binds its six exports by name. If the load
// fails, every pointer stays null, and each test checks that before calling through it. The
// destructor frees only a module that this object loaded.
struct Library {
    // Through void (*)(), the cast between function types that GCC accepts.
    template <class Fn>
    Fn Bind(const char* name) const
    {
        // GetProcAddress gives null for a name the module does not export, so a missing export
        // becomes a null pointer of type Fn, which ExportsItsSixEntryPointsByName catches.
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }

    HMODULE module = nullptr;
    ZpUnzExecFn unzExec = nullptr;
    ZpZipExecFn zipExec = nullptr;
    ZpAbortFn abort = nullptr;
    ZpVersionFn version = nullptr;
    ZpPrivVersionFn privVersion = nullptr;
    ZpPathFn path = nullptr;

    // On a failed load it returns at once, leaving all six pointers null; WorkerLibrary::SetUp
    // then fails each test on the null module.
    explicit Library(const std::string& file)
    {
        module = LoadLibraryA(file.c_str());
        if (module == nullptr)
            return;
        unzExec = Bind<ZpUnzExecFn>("ZP_UnzExec");
        zipExec = Bind<ZpZipExecFn>("ZP_ZipExec");
        abort = Bind<ZpAbortFn>("ZP_Abort");
        version = Bind<ZpVersionFn>("ZP_Version");
        privVersion = Bind<ZpPrivVersionFn>("ZP_PrivVersion");
        path = Bind<ZpPathFn>("ZP_Path");
    }
    ~Library()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
};

// Shared by the whole suite: created once in SetUpTestSuite and deleted in TearDownTestSuite.
// DllRun and the tests reach the loaded library only through it.
Library* g_library = nullptr;

// Adapts the bound entry point to the Runner that UnzipCall::Run takes, so the harness drives the
// real library here as it drives other runners.
std::int32_t DllRun(const ZpUnzipCommand* command)
{
    return g_library->unzExec(command);
}

// Any field not set here keeps FixtureEntry's default: deflated, not encrypted, the default DOS
// date and time, attributes 0x20.
FixtureEntry Entry(const std::string& name, const std::string& text)
{
    FixtureEntry e;
    e.name = name;
    e.data = Text(text);
    return e;
}

// Each test gets a TempFolder of its own, removed afterwards. Archives go in its root as "a.zip",
// and extraction goes into its "out" subfolder, which SetUp creates.
class WorkerLibrary : public ::testing::Test {
protected:
    // The library is loaded once for all tests. A failed load is reported in each test's SetUp
    // rather than here.
    static void SetUpTestSuite() { g_library = new Library(ZP_WORKER_DLL); }
    static void TearDownTestSuite()
    {
        delete g_library;
        g_library = nullptr;
    }

    void SetUp() override
    {
        // An ASSERT failing in SetUp stops the test before its body runs, so no test calls through
        // a null module.
        ASSERT_NE(g_library->module, nullptr) << "cannot load " << ZP_WORKER_DLL;
        fs::create_directories(Out());
    }

    // The name is always "a.zip", so a second call in one test replaces the first archive;
    // SetsTimesAndAttributes relies on the first run having finished before that.
    std::string Archive(const Bytes& zip)
    {
        const fs::path p = temp_.Path() / "a.zip";
        WriteFile(p, zip);
        return p.string();
    }
    // An empty relative path gives the out folder itself; any other is appended below it, as in
    // Out("dir/a.txt").
    fs::path Out(const std::string& relative = {}) const
    {
        return relative.empty() ? temp_.Path() / "out" : temp_.Path() / "out" / relative;
    }

    TempFolder temp_;
};

// Besides the six bindings, ZP_Path must return exactly the file name Windows reports for the
// loaded module.
TEST_F(WorkerLibrary, ExportsItsSixEntryPointsByName)
{
    ASSERT_NE(g_library->unzExec, nullptr);
    ASSERT_NE(g_library->zipExec, nullptr);
    ASSERT_NE(g_library->abort, nullptr);
    ASSERT_NE(g_library->version, nullptr);
    ASSERT_NE(g_library->privVersion, nullptr);
    ASSERT_NE(g_library->path, nullptr);
    EXPECT_EQ(g_library->version(), 179);
    EXPECT_EQ(g_library->privVersion(), 1790801);
    char own[MAX_PATH];
    GetModuleFileNameA(g_library->module, own, MAX_PATH);
    EXPECT_STREQ(g_library->path(), own);
}

TEST_F(WorkerLibrary, RefusesArchiveWriting)
{
    // Only the command record matters here; the empty archive and folder are never opened by
    // ZP_ZipExec.
    UnzipCall call("", "");
    std::vector<std::string> texts;
    // Each message is kept in order. Every callback made during the call must mark itself as a zip
    // operation through IsZipOperation.
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        texts.push_back(e.text);
        EXPECT_NE(r.IsZipOperation, 0);
        return 0;
    };
    // Every command record begins with the owner window, the caller, its
    // version and the callback.
    EXPECT_EQ(g_library->zipExec(&call.command), ZP_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(texts, std::vector<std::string>{"Error: archive writing is not supported by this library"});
    // A null record is refused with its own result, before any callback could be made.
    EXPECT_EQ(g_library->zipExec(nullptr), ZP_RESULT_NO_RECORD);
}

// Three ways a command is refused: no record at all, a record whose check value is wrong, and a
// record with no archive path.
TEST_F(WorkerLibrary, ChecksTheCommandRecord)
{
    EXPECT_EQ(g_library->unzExec(nullptr), ZP_RESULT_NO_RECORD);

    UnzipCall wrong(Archive(BuildZip({Entry("a", "a")})), Out().string());
    // 6 is not the check value the harness writes; the library rejects the record yet still makes
    // exactly two callbacks, which the harness records.
    wrong.command.RecordCheck = 6;
    EXPECT_EQ(wrong.Run(DllRun), ZP_RESULT_BAD_RECORD);
    EXPECT_EQ(wrong.events.size(), 2u);

    UnzipCall noPath("", Out().string());
    // The harness then passes the command without any archive path, which the library reports in a
    // message as well as in its result.
    noPath.withArchivePath = false;
    EXPECT_EQ(noPath.Run(DllRun), ZP_RESULT_NO_ARCHIVE);
    EXPECT_TRUE(noPath.HasMessage("No zip filename received"));
}

TEST_F(WorkerLibrary, CancelAtTheFirstProgressReport)
{
    FixtureEntry big;
    big.name = "big.bin";
    big.data = PseudoProgram(200000, 1);
    UnzipCall call(Archive(BuildZip({big})), Out().string());
    // Returning nonzero from the first progress callback cancels the run; every other callback
    // returns 0 to continue.
    call.answer = [](ZpCallbackRecord&, const Event& e) { return e.code == ZP_ACTION_PROGRESS ? 1 : 0; };
    EXPECT_EQ(call.Run(DllRun), ZP_RESULT_CANCELLED);
    EXPECT_TRUE(call.HasMessage("Aborted by user")) << call.Messages();
}

// ZP_Abort works on the handle the library reports through ZP_ACTION_ABORT_HANDLE. At item start,
// a first abort on it gives 1 and a second gives 0. Once the run has ended, the same handle and
// handle 0 both give -1.
TEST_F(WorkerLibrary, AbortsByHandle)
{
    FixtureEntry big;
    big.name = "big.bin";
    big.data = PseudoProgram(200000, 2);
    UnzipCall call(Archive(BuildZip({big})), Out().string());
    std::uint32_t handle = 0;
    std::vector<std::int32_t> results;
    call.answer = [&](ZpCallbackRecord&, const Event& e) {
        // Only a nonzero arg1 is kept, so a later report of 0 does not wipe out the handle the
        // aborts use.
        if (e.code == ZP_ACTION_ABORT_HANDLE && e.arg1 != 0)
            handle = static_cast<std::uint32_t>(e.arg1);
        if (e.code == ZP_ACTION_ITEM_START) {
            results.push_back(g_library->abort(handle));
            results.push_back(g_library->abort(handle));
        }
        return 0;
    };
    EXPECT_EQ(call.Run(DllRun), ZP_RESULT_ABORTED);
    EXPECT_EQ(results, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(g_library->abort(0), -1);
    EXPECT_EQ(g_library->abort(handle), -1);
}

// A C++ exception thrown by the test's own callback must not leave the library's call unhandled;
// the run ends with ZP_RESULT_EXCEPTION instead.
TEST_F(WorkerLibrary, ExceptionLeavingTheCallbackIsContained)
{
    UnzipCall call(Archive(BuildZip({Entry("a.txt", "a"), Entry("b.txt", "b")})), Out().string());
    call.answer = [](ZpCallbackRecord&, const Event& e) -> std::int32_t {
        if (e.code == ZP_ACTION_ITEM_START)
            throw std::runtime_error("thrown in the caller's module");
        return 0;
    };
    EXPECT_EQ(call.Run(DllRun), ZP_RESULT_EXCEPTION);
    // The item-start event is recorded before the answer throws. Because it is the last one, no
    // callback was made after the exception.
    EXPECT_EQ(call.events.back().code, ZP_ACTION_ITEM_START);
}

TEST_F(WorkerLibrary, ExtractsSilentlyWithoutACallback)
{
    // The directory entry "dir/" counts toward the result, so three entries give 3 with no
    // callback to report anything.
    UnzipCall call(Archive(BuildZip({Entry("dir/", ""), Entry("dir/a.txt", "a"), Entry("b.txt", "b")})),
                   Out().string());
    call.withCallback = false;
    EXPECT_EQ(call.Run(DllRun), 3);
    EXPECT_EQ(ReadFile(Out("dir/a.txt")), Text("a"));
}

// Of four hostile or odd names, "../x.txt" is refused, "a/./b.txt" loses its "." and "c:\evil.txt"
// has the colon replaced by "_". The other three are written, all below the out folder.
TEST_F(WorkerLibrary, WindowsPathsStayBelowTheBaseFolder)
{
    const Bytes zip =
        BuildZip({Entry("../x.txt", "x"), Entry("a/./b.txt", "b"), Entry("c:\\evil.txt", "e"), Entry("ok.txt", "ok")});
    UnzipCall call(Archive(zip), Out().string());
    EXPECT_EQ(call.Run(DllRun), 3) << call.Messages();
    EXPECT_TRUE(call.HasMessage("mapname: directory traversal BUG detected ../x.txt failed"));
    EXPECT_EQ(ReadFile(Out("a/b.txt")), Text("b"));
    EXPECT_EQ(ReadFile(Out("c_/evil.txt")), Text("e"));
    // The refused entry must not have climbed into the temporary folder's root either.
    EXPECT_FALSE(fs::exists(temp_.Path() / "x.txt"));
    // Code 7 shows the full Windows path.
    bool sawPath = false;
    // The text compared is the full path that std::filesystem builds, with Windows separators,
    // under the out folder.
    for (const Event& e : call.Of(ZP_ACTION_OUTPUT_PATH))
        sawPath |= e.text == (Out() / "a" / "b.txt").string();
    EXPECT_TRUE(sawPath);
}

TEST_F(WorkerLibrary, SetsTimesAndAttributes)
{
    FixtureEntry ro = Entry("readonly.txt", "r");
    // 0x21 is FILE_ATTRIBUTE_READONLY with FILE_ATTRIBUTE_ARCHIVE; 0x22 below is the same with
    // FILE_ATTRIBUTE_HIDDEN instead.
    ro.externalAttributes = 0x21;
    FixtureEntry hidden = Entry("hidden.txt", "h");
    hidden.externalAttributes = 0x22;
    // DOS years count from 1980, so 30 is 2010; month 6, day 30.
    hidden.dosDate = (30 << 9) | (6 << 5) | 30; // 2010-06-30
    // DOS seconds are stored in two-second units, so 29 gives 58 seconds.
    hidden.dosTime = (23 << 11) | (59 << 5) | 29; // 23:59:58
    UnzipCall call(Archive(BuildZip({ro, hidden})), Out().string());
    EXPECT_EQ(call.Run(DllRun), 2) << call.Messages();

    EXPECT_EQ(GetFileAttributesA(Out("readonly.txt").string().c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA(Out("hidden.txt").string().c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    for (const FixtureEntry* e : {&ro, &hidden}) {
        FILETIME local, expected;
        // A DOS date and time has no zone, so it is taken as local time and turned into the UTC
        // file time that the library should set on the file.
        DosDateTimeToFileTime(e->dosDate, e->dosTime, &local);
        LocalFileTimeToFileTime(&local, &expected);
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(Out(e->name).string().c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, expected.dwLowDateTime) << e->name;
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, expected.dwHighDateTime) << e->name;
    }

    // A read-only file is replaced when overwriting.
    UnzipCall again(Archive(BuildZip({Entry("readonly.txt", "second")})), Out().string());
    // The first run left readonly.txt read-only; OverwriteAll must still replace its contents.
    again.command.OverwriteAll = 1;
    EXPECT_EQ(again.Run(DllRun), 1) << again.Messages();
    EXPECT_EQ(ReadFile(Out("readonly.txt")), Text("second"));
}

TEST_F(WorkerLibrary, DamagedEntryLeavesTheExistingFileAsItWas)
{
    FixtureEntry big;
    big.name = "big.bin";
    big.data = PseudoProgram(150000, 3);
    FixtureLayout layout;
    Bytes zip = BuildZip({big}, &layout);
    // More data than the local header says, found after three windows.
    Put32(zip, layout.local[0] + field::kLocalSize, 100000);
    const Bytes before = Text("the file the user had");
    WriteFile(Out("big.bin"), before);
    // Making the existing file read-only also checks that a failed entry leaves its attributes as
    // well as its bytes untouched.
    SetFileAttributesA(Out("big.bin").string().c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesA(Out("big.bin").string().c_str());
    ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);

    UnzipCall call(Archive(zip), Out().string());
    call.command.OverwriteAll = 1;
    EXPECT_EQ(call.Run(DllRun), 0) << call.Messages();
    // No file counts as extracted, and the one skip is reported with arg1 2.
    EXPECT_EQ(call.Of(ZP_ACTION_SKIPPED).at(0).arg1, 2);
    EXPECT_EQ(ReadFile(Out("big.bin")), before);
    EXPECT_EQ(GetFileAttributesA(Out("big.bin").string().c_str()), attributes);
    // Only big.bin may remain, so no partial or temporary file was left beside it.
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(Out()))
        left.push_back(item.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
    // Cleared again so that no read-only file is left for the temporary folder's removal.
    SetFileAttributesA(Out("big.bin").string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WorkerLibrary, PasswordTypedInAnsiOpensAnOemEntry)
{
    // With equal code pages the ANSI and OEM bytes of the password would match, and the test would
    // show nothing.
    if (GetACP() == GetOEMCP())
        GTEST_SKIP() << "ANSI and OEM code pages are the same here";
    // "Münze": the u-umlaut is one byte in either code page, a different one.
    const wchar_t wide[] = L"M\u00FCnze";
    char ansi[16] = {}, oem[16] = {};
    // A length of -1 converts up to and including the terminator; the 16-byte buffers hold the
    // five letters and the terminator in a single-byte code page.
    WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
    WideCharToMultiByte(CP_OEMCP, 0, wide, -1, oem, sizeof oem, nullptr, nullptr);
    ASSERT_NE(std::string(ansi), std::string(oem));

    FixtureEntry secret = Entry("secret.txt", "made by an MS-DOS program");
    secret.password = oem;
    UnzipCall call(Archive(BuildZip({secret})), Out().string());
    call.Password(ansi);
    EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
    // No password callback is made, so the ANSI password was accepted for the OEM-encrypted entry
    // without asking the user.
    EXPECT_TRUE(call.Of(ZP_ACTION_PASSWORD).empty());
    EXPECT_EQ(ReadFile(Out("secret.txt")), secret.data);
}

TEST_F(WorkerLibrary, ExtractsIntoAMemoryBlock)
{
    FixtureEntry e;
    e.name = "fb_gds32.dll";
    e.data = PseudoProgram(80000, 8);
    e.password = "pw";
    Bytes block(e.data.size());
    // An empty folder is passed because the output goes to the block. The entry "other" does not
    // match the spec and is left out, so the count is 1.
    UnzipCall call(Archive(BuildZip({Entry("other", "o"), e})), "");
    // The spec is in upper case while the entry name is in lower case, so the match ignores case.
    call.Specs({"FB_GDS32.DLL"});
    call.ToMemory(block);
    call.Password("pw");
    EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
    EXPECT_EQ(block, e.data);
}

// A large entry's stored bytes are read and decrypted on a thread of the
// library's own while they are decoded: whole, the entry comes out as it
// was stored; damaged halfway, it is ended cleanly (no file, the thread
// gone with it) and the run goes on to the next entry.
TEST_F(WorkerLibrary, LargeEncryptedEntryWholeOrDamagedHalfway)
{
    FixtureEntry big;
    big.name = "velkor.exe";
    // 3 << 20 is 3,145,728 bytes of data, enough for the check that follows.
    big.data = PseudoProgram(3 << 20, 5);
    big.password = "pw";
    FixtureLayout layout;
    const Bytes zip = BuildZip({big, Entry("after.txt", "after")}, &layout);
    // The gap between the two local headers is the first entry's header and stored data, which
    // must exceed 1 MiB.
    ASSERT_GT(layout.local[1] - layout.local[0], 1u << 20) << "stored large enough to be read ahead";
    // Both cases start from the same archive bytes and an emptied out folder, so a file left by
    // the first pass cannot hide a failure in the second.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged halfway" : "whole");
        fs::remove_all(Out());
        fs::create_directories(Out());
        Bytes archive = zip;
        if (damaged)
            for (std::size_t i = 0; i < 64; ++i)
                archive[(layout.local[0] + layout.local[1]) / 2 + i] ^= 0x5A;
        UnzipCall call(Archive(archive), Out().string());
        call.Password("pw");
        // When damaged, only "after.txt" counts, and "velkor.exe" must not exist at all.
        EXPECT_EQ(call.Run(DllRun), damaged ? 1 : 2) << call.Messages();
        EXPECT_EQ(fs::exists(Out("velkor.exe")), !damaged);
        if (!damaged) {
            EXPECT_EQ(ReadFile(Out("velkor.exe")), big.data);
        }
        EXPECT_EQ(ReadFile(Out("after.txt")), Text("after"));
    }
}

// A folder of the tree that is a link (as Wine shows a link made on its
// Unix side: as Windows shows a junction) is refused with a path error;
// nothing is made or written where it leads, and the next entry is written.
TEST_F(WorkerLibrary, LinkedFolderInTheTreeIsNotWrittenThrough)
{
    // The same archive layout is tried with a link at the top of the tree and one level down.
    // good.txt is removed first in each pass, so each run's write is checked on its own.
    const fs::path outside = temp_.Path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Out("tree"));
    for (const char* link : {"bin", "tree/bin"}) {
        SCOPED_TRACE(link);
        fs::remove(Out("good.txt"));
        // GTEST_SKIP inside the loop ends the whole test, not just this pass.
        if (!testlink::MakeLink(Out(link).make_preferred().string(), outside.string()))
            GTEST_SKIP() << "no link can be made here";
        const std::string entry = std::string(link) + "/sub/x.txt";
        UnzipCall call(Archive(BuildZip({Entry("good.txt", "good"), Entry(entry, "payload")})), Out().string());
        EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
        EXPECT_TRUE(call.HasMessage(" is a link, not written through; unable to process ")) << call.Messages();
        // The entry would lead through the link into "outside", which must still be empty.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
        testlink::RemoveLink(Out(link).make_preferred().string());
    }
}

// While an entry is written, the folders on its way are held: none can be
// renamed away to put a link in its place.
TEST_F(WorkerLibrary, FolderOnTheWayIsHeldWhileTheEntryIsWritten)
{
    fs::create_directories(Out("bin"));
    UnzipCall call(Archive(BuildZip({Entry("bin/x.txt", "payload")})), Out().string());
    bool tried = false, renamed = false;
    call.answer = [&](ZpCallbackRecord&, const Event& e) {
        if (e.code == ZP_ACTION_ITEM_START) {
            tried = true;
            // The rename is tried while the library is at item start for bin/x.txt; it has to fail
            // because the library holds the folder.
            renamed = MoveFileA(Out("bin").string().c_str(), Out("bin.old").string().c_str()) != 0;
        }
        return 0;
    };
    EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
    EXPECT_TRUE(tried);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(ReadFile(Out("bin/x.txt")), Text("payload"));
}

// A path cut to the length limit is judged as cut: one whose cut leaves
// "\.." at its end names the folder above and is refused as a ".." is.
TEST_F(WorkerLibrary, CutThatLeavesAClimbIsRefused)
{
    // The arithmetic makes the full path base + folder + "/..x" exactly 260 characters. With a
    // 40-character base, for example, the folder is 216 letters, base plus folder is 256, and
    // dropping the last "x" leaves 259 ending in "\..". The assert keeps the folder's length from
    // going negative.
    const std::string base = Out().string() + "\\";
    ASSERT_LT(base.size(), 200u);
    const std::string folder(259 - 1 - 2 - base.size(), 'A');
    const std::string name = folder + "/..x";
    UnzipCall call(Archive(BuildZip({Entry(name, "payload"), Entry("good.txt", "good")})), Out().string());
    EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
    EXPECT_TRUE(call.HasMessage("directory traversal BUG detected " + name)) << call.Messages();
    EXPECT_FALSE(fs::exists(Out(folder)));
    EXPECT_EQ(ReadFile(Out("good.txt")), Text("good"));
    // Only the out folder and the archive may sit in the temporary root; anything else would have
    // been made above the base folder.
    for (const auto& item : fs::directory_iterator(temp_.Path()))
        EXPECT_TRUE(item.path() == Out() || item.path().extension() == ".zip") << item.path();
}

// A file the component names in another folder (as the setup has the client
// library written into the system folder) is written there under the
// worker's own temporary name, which is what a later start looks for when
// a kill left one behind.
TEST_F(WorkerLibrary, FileElsewhereIsWrittenUnderTheTemporaryNamePattern)
{
    const fs::path system = temp_.Path() / "system";
    fs::create_directories(system);
    const fs::path target = system / "gds32.dll.~zn00c0ffee";
    FixtureEntry library;
    library.name = "fb_gds32.dll";
    library.data = PseudoProgram(200000, 3);
    UnzipCall call(Archive(BuildZip({library})), Out().string());
    std::vector<std::string> whileWritten;
    // Answering the output-path callback with a reply path and ZP_ANSWER_YES sends the file to
    // that path. At the first progress report, the system folder is listed while the file is still
    // being written.
    call.answer = [&](ZpCallbackRecord& r, const Event& e) {
        if (e.code == ZP_ACTION_OUTPUT_PATH) {
            SetReply(r, target.string());
            r.ActionCode = ZP_ANSWER_YES;
        } else if (e.code == ZP_ACTION_PROGRESS && whileWritten.empty()) {
            for (const auto& item : fs::directory_iterator(system))
                whileWritten.push_back(item.path().filename().string());
        }
        return 0;
    };
    EXPECT_EQ(call.Run(DllRun), 1) << call.Messages();
    ASSERT_EQ(whileWritten.size(), 1u);
    // While the file is written, the one item in the system folder has a name that
    // ZpIsTemporaryName accepts.
    EXPECT_NE(ZpIsTemporaryName(whileWritten[0].c_str()), 0) << whileWritten[0];
    EXPECT_EQ(ReadFile(target), library.data);
    // After the run, only the target remains, so the temporary file did not stay beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(system), fs::directory_iterator()), 1);
}

TEST_F(WorkerLibrary, WritesTheDiagnosticLogAnIniAsksFor)
{
    // A copy of the library with its ".INI" beside it.
    const fs::path folder = temp_.Path() / "lib";
    // The copy is loaded from its own folder so that the INI beside it, asking for Level 1 and a
    // log file in that folder, applies to it alone.
    fs::create_directories(folder);
    fs::copy_file(ZP_WORKER_DLL, folder / "ZPWork179.dll");
    std::ofstream(folder / "ZPWork179.INI") << "[UNZIP]\r\nLevel=1\r\nPath=" << folder.string()
                                            << "\r\nName=unzip.log\r\n";
    const std::string archive = Archive(BuildZip({Entry("a.txt", "a")}));
    {
        Library copy((folder / "ZPWork179.dll").string());
        ASSERT_NE(copy.unzExec, nullptr);
        UnzipCall call(archive, Out().string());
        // A null CallbackProc with withCallback false runs the copy without any callback. The
        // bound function pointer is passed straight in as the Runner.
        call.command.CallbackProc = nullptr;
        call.withCallback = false;
        EXPECT_EQ(call.Run(copy.unzExec), 1);
    }
    std::ifstream in(folder / "unzip.log", std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    // rfind with position 0 finds only a match at the very start, so this checks that the log
    // begins with its heading lines.
    EXPECT_EQ(text.rfind("ZPWork_Dll Error Log\r\nUNZIP\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("0       Using ZPWork.dll version 1.79.8.1 "), std::string::npos) << text;
    EXPECT_NE(text.find("0       Unzipped file a.txt of size 1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0       Files acted on = 1\r\n"), std::string::npos) << text;
}

} // namespace
