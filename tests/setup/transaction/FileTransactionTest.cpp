// The install's files replaced together, on real files: every file
// operation of an upgrade (and of a fresh install) failed in turn, and the
// program ended at each of them in a child process and the recovery of the
// next start run after it. Whatever the point, the files are those of the
// old version or all those of the new one, and nothing is left beside them.
// Also: what the recovery removes of earlier runs, and what it leaves.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/TempFolder.h"
#include "base/Text.h"
#include "setup/FileOperations.h"
#include "setup/FileTransaction.h"
#include "setup/procedures/Recovery.h"
#include "tests/setup/FaultyOperations.h"
#include "tests/support/Folders.h"

namespace {

using testfs::FilesBelow;
using testfs::RemoveTree;

// ------------------------------------------------------------ the machine

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An application folder (its name in letters both Western and Vietnamese
// code pages have), a stand-in system folder and the setup's own folder
// that keeps the journal, below the temporary folder.
struct Places {
    std::string root, app, system, setup;
    Places() : Places(AnsiTempFolder() + "zp-transaction-" + std::to_string(GetCurrentProcessId())) {}
    explicit Places(std::string at)
        : root(std::move(at)), app(root + "\\" + WideToAnsi(L"T\u00E0i ch\u00EDnh")), system(root + "\\system32"),
          setup(root + "\\setup")
    {
    }
    void Make() const
    {
        RemoveTree(root);
        for (const std::string* folder : {&root, &app, &system, &setup})
            CreateDirectoryA(folder->c_str(), nullptr);
    }
    // The next start's recovery, as the setup runs it.
    bool Recover() const { return RecoverInterruptedInstall(setup, app, system, setup); }
};

// The four installed files, the way the install writes them, and with the
// database server's tree in the same commit, files of the tree below the
// application folder (names relative to it).
struct Version {
    std::map<std::string, std::string> bytes; // file name: contents
};

const char* const kAppFiles[] = {"velkor.exe", "plovres.exe", "plovrec.exe"};
const char* const kTreeFiles[] = {"Firebird-2.1.1.1\\bin\\fbserver.exe", "Firebird-2.1.1.1\\intl\\fbintl.dll"};

std::string Target(const Places& p, const std::string& name)
{
    return (name == "gds32.dll" ? p.system : p.app) + "\\" + name;
}

struct Installed {
    const char* name;
    bool existing;          // an upgrade, or a fresh install (no application files)
    const char* readOnly;   // an installed file marked read-only, or null
    bool tree = false;      // files of the server's tree in the commit too
};

Version NewVersion(const Installed& c)
{
    Version v{{{"velkor.exe", std::string(70000, 'V') + "new velkor"},
               {"gds32.dll", "new client library"},
               {"plovres.exe", "new plovres"},
               {"plovrec.exe", std::string()}}}; // an empty file is a file too
    if (c.tree)
        for (const char* name : kTreeFiles)
            v.bytes[name] = std::string("new ") + name;
    return v;
}

std::ostream& operator<<(std::ostream& os, const Installed& i) { return os << i.name; }

// The old version as the case has it: the client library is always there
// (another installation's, for a fresh one).
Version OldVersion(const Installed& c)
{
    Version v;
    v.bytes["gds32.dll"] = "old client library";
    if (c.existing)
        for (const char* name : kAppFiles)
            v.bytes[name] = std::string("old ") + name;
    if (c.existing && c.tree)
        for (const char* name : kTreeFiles)
            v.bytes[name] = std::string("old ") + name;
    return v;
}

// The folders of the tree, which the install makes before it stages.
void MakeTreeFolders(const Places& p)
{
    for (const char* folder : {"\\Firebird-2.1.1.1", "\\Firebird-2.1.1.1\\bin", "\\Firebird-2.1.1.1\\intl"})
        CreateDirectoryA((p.app + folder).c_str(), nullptr);
}

void Lay(const Places& p, const Installed& c)
{
    p.Make();
    if (c.tree)
        MakeTreeFolders(p);
    for (const auto& [name, bytes] : OldVersion(c).bytes)
        WriteFile(Target(p, name), bytes);
    if (c.readOnly)
        SetFileAttributesA(Target(p, c.readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
}

// The install's procedure on these places: every file staged, then the
// commit.
void Upgrade(const Places& p, const Installed& c)
{
    TFileTransaction files(p.setup);
    for (const auto& [name, bytes] : NewVersion(c).bytes)
        files.Stage(Target(p, name), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    files.Commit();
}

// Which version the places hold, all of it, or a description of the mix
// or of what lies beside the files.
std::string VersionFound(const Places& p, const Installed& c)
{
    const Version old = OldVersion(c), fresh = NewVersion(c);
    std::vector<std::string> names = {"velkor.exe", "plovres.exe", "plovrec.exe", "gds32.dll"};
    if (c.tree)
        names.insert(names.end(), std::begin(kTreeFiles), std::end(kTreeFiles));
    const auto holds = [&](const Version& v) {
        for (const std::string& name : names) {
            const auto it = v.bytes.find(name);
            const std::string path = Target(p, name);
            if (it == v.bytes.end() ? Exists(path) : (!Exists(path) || ReadFile(path) != it->second))
                return false;
        }
        return true;
    };
    std::string found = holds(old) ? "old" : holds(fresh) ? "new" : "a mix";
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : (found == "new" ? fresh : old).bytes)
        if (name != "gds32.dll")
            expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    for (const std::string& name : FilesBelow(p.app))
        if (!std::binary_search(expected.begin(), expected.end(), name))
            found += ", " + name + " beside them";
    for (const std::string& name : FilesBelow(p.system))
        if (name != "gds32.dll")
            found += ", " + name + " beside the client library";
    for (const std::string& name : FilesBelow(p.setup))
        found += ", " + name + " in the setup's folder";
    // Read-only stays read-only with the old version; the new file is
    // written as a plain one.
    if (c.readOnly) {
        const DWORD a = GetFileAttributesA(Target(p, c.readOnly).c_str());
        const bool readOnly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
        if (readOnly != (found == "old"))
            found += readOnly ? ", the new file read-only" : ", the old file no longer read-only";
    }
    return found;
}

int OperationsOfAWholeUpgrade(const Places& p, const Installed& c)
{
    Lay(p, c);
    testfiles::FaultyOperations counting(testfiles::FaultyOperations::Fault::None, 0);
    Upgrade(p, c);
    EXPECT_EQ(VersionFound(p, c), "new");
    return counting.Count();
}

const Installed kInstalled[] = {
    {"upgrade", true, nullptr},
    {"fresh install", false, nullptr},
    {"upgrade of a read-only main executable", true, "velkor.exe"},
    {"upgrade of a read-only client library", true, "gds32.dll"},
    // The server's tree commits with the application: a kill, a held file
    // or a power cut leaves both old or both new.
    {"upgrade with the server's tree", true, nullptr, true},
    {"fresh install with the server's tree", false, nullptr, true},
};

class EveryOperation : public ::testing::TestWithParam<Installed> {
protected:
    void TearDown() override { RemoveTree(places_.root); }
    Places places_;
};

TEST_P(EveryOperation, FailingLeavesTheOldVersionAndNothingBeside)
{
    const Installed& c = GetParam();
    const int operations = OperationsOfAWholeUpgrade(places_, c);
    ASSERT_GT(operations, 0);
    for (int n = 1; n <= operations; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(operations) + " fails");
        Lay(places_, c);
        bool failed = false;
        {
            testfiles::FaultyOperations faulty(testfiles::FaultyOperations::Fault::Fail, n);
            try {
                Upgrade(places_, c);
            } catch (const Exception&) {
                failed = true;
            }
        }
        // Once the new version stands, a failure to tidy is tried again;
        // before, any failure gives the old version back.
        EXPECT_EQ(VersionFound(places_, c), failed ? "old" : "new");
        // And the next start finds nothing to mend.
        EXPECT_TRUE(places_.Recover());
        EXPECT_EQ(VersionFound(places_, c), failed ? "old" : "new");
    }
}

// The program ends at operation N of the upgrade (a child process: this
// program again, running only the child's test); then the next start's
// recovery runs. N goes up until the child gets through.
TEST_P(EveryOperation, EndingLeavesWhatTheNextStartMends)
{
    const Installed& c = GetParam();
    // By its name: GetParam() is a copy of the table's case.
    const auto in = std::find_if(std::begin(kInstalled), std::end(kInstalled),
                                 [&](const Installed& i) { return std::strcmp(i.name, c.name) == 0; });
    ASSERT_NE(in, std::end(kInstalled));
    const std::string index = std::to_string(in - std::begin(kInstalled));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    bool completed = false;
    for (int n = 1; !completed && n < 200; ++n) {
        SCOPED_TRACE("the program ends at operation " + std::to_string(n));
        Lay(places_, c);
        SetEnvironmentVariableA("ZP_TRANSACTION_CHILD", (index + " " + std::to_string(n) + " " + places_.root).c_str());
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=TransactionChild.*";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        SetEnvironmentVariableA("ZP_TRANSACTION_CHILD", nullptr);
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ASSERT_TRUE(code == 0 || code == 3) << "exit code " << code;
        completed = code == 0;

        EXPECT_TRUE(places_.Recover());
        const std::string found = VersionFound(places_, c);
        EXPECT_TRUE(found == "old" || found == "new") << found;
        if (completed) {
            EXPECT_EQ(found, "new");
        }
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Installs, EveryOperation, ::testing::ValuesIn(kInstalled));

// Run only as the child of the test above.
TEST(TransactionChild, UpgradeEndedAtAnOperation)
{
    const char* task = std::getenv("ZP_TRANSACTION_CHILD");
    if (!task)
        GTEST_SKIP() << "only as the child of EndingLeavesWhatTheNextStartMends";
    char* rest = nullptr;
    const long index = std::strtol(task, &rest, 10);
    const long n = std::strtol(rest, &rest, 10);
    const Places p(rest + 1);
    testfiles::FaultyOperations ending(testfiles::FaultyOperations::Fault::End, static_cast<int>(n));
    Upgrade(p, kInstalled[index]);
}

// --------------------------------------------------- a failed replacement

// A program holds the third file: the two before it are put back and the
// failure names the file.
TEST(Transaction, HeldFileRollsBackTheFilesBeforeIt)
{
    Places p;
    const Installed c{"upgrade", true, nullptr};
    Lay(p, c);
    const std::string held = Target(p, "plovres.exe");
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    try {
        Upgrade(p, c);
        ADD_FAILURE() << "the upgrade went through over a held file";
    } catch (const EReplaceRefused& e) {
        EXPECT_EQ(e.Target(), held);
        EXPECT_EQ(e.Message(), "Cannot create file " + held);
    }
    CloseHandle(file);
    EXPECT_EQ(VersionFound(p, c), "old");
    RemoveTree(p.root);
}

// ------------------------------------------------- what earlier runs left

TEST(Recovery, RemovesWhatEarlierRunsLeftAndNothingElse)
{
    Places p;
    p.Make();
    const std::string server = p.app + "\\Firebird-2.1.1.1";
    CreateDirectoryA(server.c_str(), nullptr);
    CreateDirectoryA((server + "\\bin").c_str(), nullptr);
    struct File {
        std::string path;
        bool stays;
    };
    const std::vector<File> files = {
        {p.app + "\\velkor.exe", true},
        {p.app + "\\velkor.exe.~zn0A1B2C3D", false},  // staged
        {p.app + "\\plovres.exe.~zo12345678", false}, // kept aside
        {p.app + "\\~zpsetup.journal.~znFFFFFFFF", false},
        {p.setup + "\\~zpsetup.journal.~zn0000FFFF", false},
        {p.app + "\\new1A2B.tmp", false}, // what older setups wrote beside a file
        {p.app + "\\new7.tmp", false},
        {p.app + "\\newsletter.tmp", true},
        {p.app + "\\notes.txt", true},
        {p.app + "\\velkor.exe.~zn123", true}, // not one of our names
        {p.system + "\\gds32.dll", true},
        {p.system + "\\gds32.dll.~zo89ABCDEF", false},
        {p.system + "\\gds32.dll.~zn89ABCDEF", false},
        {p.system + "\\other.dll.~zo89ABCDEF", true}, // the system folder is not ours
        {p.system + "\\new1A2B.tmp", true},
        {server + "\\bin\\~zp4F2.tmp", false}, // the worker's, beside a server file
        {server + "\\bin\\fbserver.exe", true},
        {server + "\\~zpB.tmp", false},
        // The tree is part of the commit: its staged and kept-aside files.
        {server + "\\bin\\fbserver.exe.~zn0A1B2C3D", false},
        {server + "\\security2.fdb.~zo12345678", false},
        {server + "\\security2.fdb", true},
        {server + "\\accounts.fdb", true}, // a customer's database
        {server + "\\bin\\fbserver.exe.~zn123", true},
    };
    for (const File& f : files)
        WriteFile(f.path, "bytes");
    SetFileAttributesA(files[2].path.c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(p.Recover());
    for (const File& f : files)
        EXPECT_EQ(Exists(f.path), f.stays) << f.path;
    RemoveTree(p.root);
}

// A journal whose files a program holds cannot be undone now: it stays, and
// so do the kept-aside files it needs, until a later start can.
TEST(Recovery, HeldFileKeepsTheJournalUntilALaterStart)
{
    Places p;
    const Installed c{"upgrade", true, nullptr};
    Lay(p, c);
    const std::string client = Target(p, "gds32.dll");
    int cutAt = 0; // the operation after the new client library is in place
    {
        testfiles::FaultyOperations counting(testfiles::FaultyOperations::Fault::None, 0);
        Upgrade(p, c);
        cutAt = testfiles::AfterPlacing(counting.Log(), client);
    }
    ASSERT_GT(cutAt, 0);
    Lay(p, c);
    {
        // The disk is gone after that operation: nothing more is written.
        testfiles::FaultyOperations cut(testfiles::FaultyOperations::Fault::FailFromOn, cutAt);
        EXPECT_THROW(Upgrade(p, c), Exception);
    }
    EXPECT_EQ(ReadFile(client), NewVersion(c).bytes["gds32.dll"]) << "cut after the client library was replaced";

    HANDLE file = CreateFileA(client.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(p.Recover());
    EXPECT_TRUE(Exists(p.setup + "\\~zpsetup.journal"));
    CloseHandle(file);

    EXPECT_TRUE(p.Recover());
    EXPECT_EQ(VersionFound(p, c), "old");
    RemoveTree(p.root);
}

// The journal tells an elevated program what to move and delete: one in the
// application folder (which users may write) is never read, and one whose
// entries are not the transaction's own (its staged and kept-aside files
// beside the target, under its names) moves and deletes nothing.
TEST(Recovery, JournalsTheTransactionDidNotWriteChangeNothing)
{
    Places p;
    const std::string client = Target(p, "gds32.dll");
    const std::string planted = p.root + "\\planted.dll";
    const struct {
        const char* name;
        std::string folder, line;
    } cases[] = {
        {"a journal of the right form in the application folder", p.app,
         client + "\t" + client + ".~zn00000001\t" + client + ".~zo00000001\t0\t20"},
        {"a kept-aside file elsewhere", p.setup, client + "\t" + client + ".~zn00000001\t" + planted + "\t1\t20"},
        {"a staged file under another name", p.setup, client + "\t" + planted + "\t" + client + ".~zo00000001\t0\t20"},
        {"a relative target", p.setup, "gds32.dll\tgds32.dll.~zn00000001\tgds32.dll.~zo00000001\t0\t20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.Make();
        WriteFile(client, "old client library");
        WriteFile(planted, "planted");
        WriteFile(c.folder + "\\~zpsetup.journal", "Corvenna Ostrakine setup journal 1\r\n" + c.line + "\r\nend\r\n");
        EXPECT_TRUE(p.Recover());
        EXPECT_EQ(ReadFile(client), "old client library");
        EXPECT_EQ(ReadFile(planted), "planted");
        EXPECT_FALSE(Exists(p.setup + "\\~zpsetup.journal")) << "not acted upon, and not kept either";
    }
    RemoveTree(p.root);
}

// Journals a cut-short write or someone else left: whatever a line names,
// the recovery touches nothing outside the files the setup installs, and
// loses none of those. Each line would, if played, move its kept-aside
// file ("planted") over its target, or delete the target.
TEST(Recovery, HostileJournalsTouchNothingOutsideAndLoseNothing)
{
    Places p;
    const std::string installed = p.app + "\\velkor.exe";
    const std::string victim = p.root + "\\victim\\x.txt";
    const auto line = [](const std::string& target, const char* existed = "1") {
        return target + "\t" + target + ".~zn00000001\t" + target + ".~zo00000001\t" + existed + "\t20\r\n";
    };
    const std::string header = "Corvenna Ostrakine setup journal 1\r\n";
    const struct {
        const char* name;
        std::string journal;
        bool kept; // the journal stays for a later start
    } cases[] = {
        {"a file outside the installation", header + line(victim) + "end\r\n", true},
        {"a way out through ..", header + line(p.app + "\\..\\victim\\x.txt") + "end\r\n", false},
        {"another drive", header + line("Q:\\Corvenna\\velkor.exe") + "end\r\n", true},
        {"a device name", header + line(p.app + "\\CON") + "end\r\n", false},
        {"a NUL that makes every name the installed file",
         header + line(installed + std::string(1, '\0') + "x", "0") + "end\r\n", false},
        {"a control character", header + line(p.app + "\\velkor.exe\x01", "0") + "end\r\n", false},
        {"a very long target", header + line(p.app + "\\" + std::string(300, 'v') + ".exe", "0") + "end\r\n", false},
        {"cut short before its end", header + line(installed, "0"), true},
        {"NUL bytes where its end should be", header + line(installed, "0") + std::string(40, '\0'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.Make();
        CreateDirectoryA((p.root + "\\victim").c_str(), nullptr);
        WriteFile(victim, "victim");
        WriteFile(victim + ".~zo00000001", "planted");
        WriteFile(installed, "installed");
        WriteFile(installed + ".~zo00000001", "planted");
        WriteFile(p.setup + "\\~zpsetup.journal", c.journal);
        EXPECT_TRUE(p.Recover());
        EXPECT_EQ(ReadFile(victim), "victim");
        EXPECT_EQ(ReadFile(installed), "installed");
        EXPECT_EQ(Exists(p.setup + "\\~zpsetup.journal"), c.kept);
    }
    RemoveTree(p.root);
}

// A name of ours that someone made a hard link to a file elsewhere: the
// recovery's tidying neither clears that file's read-only flag nor moves it.
TEST(Recovery, HardLinkUnderAKeptAsideNameIsNotReflagged)
{
    Places p;
    p.Make();
    const std::string outside = p.root + "\\outside.txt";
    WriteFile(outside, "outside");
    SetFileAttributesA(outside.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string aside = p.app + "\\plovres.exe.~zo12345678";
    if (!CreateHardLinkA(aside.c_str(), outside.c_str(), nullptr))
        GTEST_SKIP() << "no hard links here: " << GetLastError();
    EXPECT_TRUE(p.Recover());
    EXPECT_NE(GetFileAttributesA(outside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadFile(outside), "outside");
    SetFileAttributesA(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveTree(p.root);
}

} // namespace
