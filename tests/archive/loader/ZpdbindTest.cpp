// The worker library's loader under Wine, in a program that carries no
// copy of the library (no string 11612): finding it, the version rule,
// binding, holding and releasing it, calling it, and the results.
#include "tests/archive/loader/LoaderFixture.h"

#include <ostream>

#include "archive/loader/Zpdbind_guard.h"

namespace {

std::string Lib(const char* variant)
{
    return LibDir(variant) + "\\ZPWork179.dll";
}

TEST_F(LoaderTest, ProgramCarriesNoCopy)
{
    // CarriedBuild reads the carried build from string 11612. It gives 0 here because this program
    // holds none, while the setup's resources give 1790801.
    EXPECT_EQ(TZPDynamicBind::CarriedBuild(), 0);
}

// --- The version rule ------------------------------------------------------

struct VersionCase {
    // Names both the folder under LibDir and, through operator<<, the case in gtest's output.
    const char* variant;
    std::string raised;       // by DllAcquire, "none" when accepted
    std::int32_t loadResult;  // LoadDllFile(path, false)
};

// Printing only the variant keeps failure messages short and names the case by its folder.
std::ostream& operator<<(std::ostream& os, const VersionCase& c) { return os << c.variant; }

class VersionRule : public LoaderTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionRule, AcceptsVersions179To300Only)
{
    const VersionCase& c = GetParam();
    // The mode is set before acquiring, and both outcomes must leave exactly this mode behind. A
    // loader that changes the error mode while it loads has to restore it, on rejection too.
    const UINT mode = SEM_NOOPENFILEERRORBOX;
    SetErrorMode(mode);
    {
        TZPDynamicBind bind;
        bind.SetDllDir(LibDir(c.variant));
        // RaisedBy returns "none" when nothing is raised, else the full message. That lets
        // accepted and rejected libraries share one comparison.
        EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllOperation); }), c.raised);
        EXPECT_EQ(GetErrorMode(), mode);
        if (c.raised == "none") {
            EXPECT_TRUE(bind.IsLoaded());
            EXPECT_EQ(bind.GetDllPath(), Lib(c.variant));
            // After one acquire the requester set holds only the flag passed in. Releasing that
            // same flag empties it and unloads.
            EXPECT_EQ(bind.GetRequesters(), TZPDynamicBind::kDllOperation);
            bind.DllRelease(TZPDynamicBind::kDllOperation);
        } else {
            // Rejected libraries are unloaded and leave nothing behind.
            EXPECT_FALSE(bind.IsLoaded());
            EXPECT_EQ(bind.GetRequesters(), 0);
            EXPECT_EQ(bind.GetDllVersion(), 0);
            EXPECT_TRUE(LoadedWorkers().empty());
        }
        // Both branches meet here with nothing loaded: the accepted library after its release, the
        // rejected one after the loader's own unload.
        EXPECT_FALSE(bind.IsLoaded());

        // With false, LoadDllFile still reports the build it read, even for a rejected library,
        // e.g. 3010000 for v301. For noabort it reports 0, since its version entry is never bound.
        // Only accepted builds stay loaded.
        EXPECT_EQ(bind.LoadDllFile(Lib(c.variant), false), c.loadResult);
        EXPECT_EQ(bind.IsLoaded(), c.raised == "none");
        EXPECT_EQ(GetErrorMode(), mode);
    }
    // Restores the default mode so later tests do not inherit SEM_NOOPENFILEERRORBOX.
    SetErrorMode(0);
}

// The edges are tried from both sides: 179 and 300 are accepted, while 178 and 301, just outside,
// raise 10651 with the full path of the file tried.
INSTANTIATE_TEST_SUITE_P(
    Zpdbind, VersionRule,
    ::testing::Values(VersionCase{"v179", "none", 1790801}, VersionCase{"v300", "none", 3000000},
                      VersionCase{"v301", "10651: Unable to load " + Lib("v301") + " - It is old or corrupt", 3010000},
                      VersionCase{"v178", "10651: Unable to load " + Lib("v178") + " - It is old or corrupt", 1780000},
                      // Without ZP_Abort nothing after it is bound, so no version.
                      VersionCase{"noabort", "10651: Unable to load " + Lib("noabort") + " - It is old or corrupt", 0}),
    [](const auto& info) { return std::string(info.param.variant); });

// --- Finding the library ---------------------------------------------------

TEST_F(LoaderTest, NoLibraryAnywhereNamesThePathTried)
{
    TZPDynamicBind bind;
    Messages messages;
    messages.Attach(bind);
    // With no folder set and no carried copy, the failure names only the file, not a folder.
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllOperation); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_EQ(bind.GetRequesters(), 0);
    // Without Verbose the loader reports nothing of a failed search.
    EXPECT_TRUE(messages.lines.empty());

    // A folder without the library falls back to the system search; with
    // Verbose the system's reason is reported first.
    bind.SetDllDir(LibDir("none"));
    bind.SetVerbose(true);
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllCall); }), "10650: Failed to load ZPWork179.dll");
    // Exactly one line is reported: the system's reason, code 126 (ERROR_MOD_NOT_FOUND) with its
    // text, then the file name with a trailing space.
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0],
              "Error [126 " + SystemErrorText(ERROR_MOD_NOT_FOUND) + "] loading ZPWork179.dll ");
}

TEST_F(LoaderTest, DotFolderCountsFromTheProgramsFolder)
{
    // The current folder is elsewhere: only the program's folder can explain a find.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The current folder is moved away and restored at the end. If the library is still found, the
    // relative folder must have been resolved from the program's folder.
    SetCurrentDirectoryA(SystemTempFolder().c_str());
    {
        TZPDynamicBind bind;
        bind.SetDllDir(".\\libs\\v300\\");
        // The trailing backslash is dropped on storage, but the folder stays relative.
        EXPECT_EQ(bind.GetDllDir(), ".\\libs\\v300");
        // DllAcquire returns the short version, 300, while GetLoadedBuild gives the full build
        // 3000000.
        EXPECT_EQ(bind.DllAcquire(TZPDynamicBind::kDllCall), 300);
        EXPECT_EQ(bind.GetLoadedBuild(), 3000000);
        EXPECT_EQ(bind.GetDllPath(), Lib("v300"));
        bind.DllRelease(TZPDynamicBind::kDllCall);

        // No library there: the system search, which finds none either.
        bind.SetDllDir(".\\libs\\none");
        EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllCall); }), "10650: Failed to load ZPWork179.dll");
    }
    SetCurrentDirectoryA(previous);
}

TEST_F(LoaderTest, NoCarriedCopyMeansNoResourceMessageOutsideResourceOnly)
{
    TZPDynamicBind bind;
    Messages messages;
    messages.Attach(bind);
    bind.SetTrace(true);
    // Any failure will do here. The point is that an ordinary search never reports a missing
    // resource.
    EXPECT_NE(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllCall); }), "none");
    EXPECT_FALSE(messages.Has("No dll in resource"));

    messages.lines.clear();
    // With the folder set to "><", the trace must say that no library was found in the resources,
    // and no temporary copy path is left set.
    bind.SetDllDir("><");
    EXPECT_EQ(RaisedBy([&] { bind.DllAcquire(TZPDynamicBind::kDllCall); }), "10650: Failed to load ZPWork179.dll");
    EXPECT_TRUE(messages.Has("No dll in resource"));
    EXPECT_EQ(bind.GetTempDllPath(), "");
}

// --- Holding and releasing -------------------------------------------------

TEST_F(LoaderTest, DllLoadKeepsTheLibraryBetweenOperations)
{
    TZPDynamicBind bind;
    Messages messages;
    messages.Attach(bind);
    bind.SetVerbose(true);
    bind.SetDllDir(LibDir("v179"));
    // With Verbose on, each real load and unload adds one of these lines. Counting them shows how
    // many times the library was actually loaded.
    const std::string loaded = "Loaded " + Lib("v179");
    const std::string unloaded = "Unloaded " + Lib("v179");

    // Without it: loaded for the operation, gone after it.
    EXPECT_EQ(bind.BeginDllOperation(), 179);
    EXPECT_TRUE(bind.IsLoaded());
    bind.EndDllOperation();
    EXPECT_FALSE(bind.IsLoaded());
    // Without SetLoaded, the operation's requester is the only one, so its end unloads.
    EXPECT_EQ(messages.lines, (std::vector<std::string>{loaded, unloaded}));

    messages.lines.clear();
    bind.SetLoaded(true);
    for (int operation = 0; operation < 2; ++operation) {
        bind.SetLoaded(true); // as every operation's start does
        EXPECT_EQ(bind.BeginDllOperation(), 179);
        ZpUnzipCommand command{};
        command.SpecCount = 2;
        // The test library answers with the command's SpecCount, so 2 comes back.
        EXPECT_EQ(bind.UnzExec(&command), 2);
        bind.EndDllOperation();
        EXPECT_TRUE(bind.IsLoaded());
        // EndDllOperation removes only its own flag, and kDllKeepLoaded keeps the library.
        EXPECT_EQ(bind.GetRequesters(), TZPDynamicBind::kDllKeepLoaded);
    }
    EXPECT_EQ(messages.lines, (std::vector<std::string>{loaded}));

    // Dropping the last requester unloads at once, adding the single "Unloaded" line.
    bind.SetLoaded(false);
    EXPECT_FALSE(bind.IsLoaded());
    EXPECT_EQ(messages.lines, (std::vector<std::string>{loaded, unloaded}));
}

TEST_F(LoaderTest, AnOperationDoesNotStandInForDllLoad)
{
    TZPDynamicBind bind;
    bind.SetDllDir(LibDir("v179"));
    bind.BeginDllOperation();
    // The library is already loaded for the operation. SetLoaded must still record kDllKeepLoaded,
    // or EndDllOperation would unload it.
    bind.SetLoaded(true); // already loaded, but by the operation only
    bind.EndDllOperation();
    EXPECT_TRUE(bind.IsLoaded());
    bind.SetLoaded(false);
    EXPECT_FALSE(bind.IsLoaded());
}

TEST_F(LoaderTest, VersionTextShowsWhetherItWasLoaded)
{
    TZPDynamicBind bind;
    bind.SetDllDir(LibDir("v179"));
    // Brackets mark a version read without the library being loaded beforehand, and reading it
    // leaves nothing loaded. Once loaded, the text is framed by spaces instead.
    EXPECT_EQ(bind.DllVersionText(), "[1.79.08.01]");
    EXPECT_FALSE(bind.IsLoaded());
    EXPECT_EQ(bind.DllPathText(), Lib("v179"));
    EXPECT_EQ(bind.DllBuild(), 1790801);
    EXPECT_FALSE(bind.IsLoaded());

    bind.SetLoaded(true);
    EXPECT_EQ(bind.DllVersionText(), " 1.79.08.01 ");
    bind.SetDllDir(LibDir("v300"));
    // Unloading after the folder changed makes the next read come from v300.
    bind.SetLoaded(false);
    EXPECT_EQ(bind.DllVersionText(), "[3.00.00.00]");
}

TEST_F(LoaderTest, TrailingBackslashIsDroppedFromTheFolder)
{
    TZPDynamicBind bind;
    bind.SetDllDir(LibDir("v179") + "\\");
    EXPECT_EQ(bind.GetDllDir(), LibDir("v179"));
    // Until something is loaded, GetDllPath gives the bare file name, not the folder's path.
    EXPECT_EQ(bind.GetDllPath(), "ZPWork179.dll"); // nothing loaded yet
}

// --- Calling the library ---------------------------------------------------

struct ResultCase {
    std::int32_t result;
    std::string raised;
};

std::ostream& operator<<(std::ostream& os, const ResultCase& c) { return os << "result " << c.result; }

class ExecResults : public LoaderTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ExecResults, NegativeResultsBecomeErrors)
{
    const ResultCase& c = GetParam();
    TZPDynamicBind bind;
    bind.SetDllDir(LibDir("v179"));
    ZpUnzipCommand command{};
    // SpecCount becomes the library's return value, so every mapping can be reached.
    command.SpecCount = c.result; // the test library answers with it
    // The handle is set before the call and must read 0 afterwards, whether the call succeeded or
    // raised.
    bind.SetAbortHandle(77);

    // Sentinel; returned is compared only when nothing was raised.
    std::int32_t returned = -100;
    EXPECT_EQ(RaisedBy([&] { returned = bind.UnzExec(&command); }), c.raised);
    if (c.raised == "none") {
        EXPECT_EQ(returned, c.result);
    }
    EXPECT_EQ(bind.GetAbortHandle(), 0u);
    // UnzExec with nothing held loads for the call alone and releases afterwards, on error too.
    EXPECT_FALSE(bind.IsLoaded());
    EXPECT_EQ(bind.GetRequesters(), 0);
}

// Zero and positive results pass through. Codes -1 to -5 each have their own message, with -3's
// ending in a space. Any lower value becomes 10124 carrying the number.
INSTANTIATE_TEST_SUITE_P(
    Zpdbind, ExecResults,
    ::testing::Values(ResultCase{0, "none"}, ResultCase{3, "none"},
                      ResultCase{-1, "10120: DLL Error - User Cancelled"}, ResultCase{-2, "10118: DLL Error - Aborting"},
                      ResultCase{-3, "10123: DLL Error - Exception in handler "},
                      ResultCase{-4, "10121: DLL Error - Not enough memory"},
                      ResultCase{-5, "10122: DLL Error - Invalid structure"},
                      ResultCase{-6, "10124: critical DLL Error -6"}, ResultCase{-9, "10124: critical DLL Error -9"}));

class FailingWorker : public LoaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingWorker, AnExceptionInsideTheEntryPointIsResultMinus7)
{
    TZPDynamicBind bind;
    bind.SetDllDir(LibDir(GetParam()));
    ZpUnzipCommand command{};
    // A C++ exception and an access violation inside the entry point both come out as -7. The
    // library is unloaded after either.
    EXPECT_EQ(RaisedBy([&] { bind.UnzExec(&command); }), "10124: critical DLL Error -7");
    EXPECT_FALSE(bind.IsLoaded());

    // The program carries on: the next call works.
    bind.SetDllDir(LibDir("v179"));
    command.SpecCount = 1;
    // A fault in one library must not spoil the loader's next load and call.
    EXPECT_EQ(bind.UnzExec(&command), 1);
    // And C++ exceptions of our own still travel.
    EXPECT_THROW(throw EZipAbort(), EZipPilot);
}

// "throw": a C++ exception leaves ZP_UnzExec; "fault": an access violation.
INSTANTIATE_TEST_SUITE_P(Zpdbind, FailingWorker, ::testing::Values("throw", "fault"));

TEST_F(LoaderTest, GuardedCallPassesTheResultThrough)
{
    int calls = 0;
    // The function runs once with the context given, and its value is returned unchanged: 0
    // becomes 1, plus 40 gives 41.
    EXPECT_EQ(GuardedCall([](void* c) -> std::int32_t { return ++*static_cast<int*>(c) + 40; }, &calls), 41);
    EXPECT_EQ(calls, 1);
}

TEST_F(LoaderTest, AbortDllSetsTheCancelRequestAndTellsALoadedWorker)
{
    TZPDynamicBind bind;
    // With nothing loaded, AbortDll only sets the cancel flag.
    bind.AbortDll(); // nothing loaded: only the request
    EXPECT_TRUE(bind.GetCancel());

    bind.SetCancel(false);
    bind.SetDllDir(LibDir("v179"));
    bind.SetLoaded(true);
    bind.SetAbortHandle(0x1234);
    // With a worker loaded, the abort handle is also passed to it. The test library keeps the last
    // value it received for ZpTestLastAbort to report.
    bind.AbortDll();
    EXPECT_TRUE(bind.GetCancel());
    // Passing the full path finds the module only if the bind loaded it from v179. It never loads
    // it.
    HMODULE worker = GetModuleHandleA(Lib("v179").c_str());
    ASSERT_NE(worker, nullptr);
    auto lastAbort = reinterpret_cast<std::uint32_t (*)()>(reinterpret_cast<void*>(GetProcAddress(worker, "ZpTestLastAbort")));
    ASSERT_NE(lastAbort, nullptr);
    EXPECT_EQ(lastAbort(), 0x1234u);
    // Releases the kDllKeepLoaded hold so the library is not left loaded.
    bind.SetLoaded(false);
}

TEST_F(LoaderTest, DestructionUnloadsWithoutAMessage)
{
    // Declared outside the block so it outlives the bind it is attached to.
    Messages messages;
    {
        TZPDynamicBind bind;
        bind.SetVerbose(true);
        bind.SetDllDir(LibDir("v179"));
        bind.SetLoaded(true);
        // Attached after the load, so its "Loaded" line is not counted. Only the destructor's
        // behaviour is seen.
        messages.Attach(bind);
    }
    // Destroying a bind that still holds the library must send no line, even with Verbose on.
    EXPECT_TRUE(messages.lines.empty());
}

} // namespace
