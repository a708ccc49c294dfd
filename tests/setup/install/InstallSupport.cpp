/*
 * Helpers for install tests that drive the setup window and check what it leaves on the machine.
 * MachineGuard saves and clears the client library, shortcuts, registry keys, services and install
 * folder when built, and when destroyed ends started programs, stops the services, removes the
 * runtime package if the run installed it, and writes the saved files back. RunSetup builds the
 * form, hooks its controls through a Recorder that appends events to the session's log, and runs
 * the message loop on the calling thread while a second thread plays the person through a User
 * that posts clicks and reads and answers boxes. Standard output goes to a file while the loop
 * runs and is printed back only if the test has failed. HoldsBytes, ExpectInstalled and
 * TreeFilesWritten compare files and registry values with expected bytes or earlier stamps.
 */
#include "tests/setup/install/InstallSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "ui/Application.h"
#include "tests/support/DialogWatcher.h"
#include "tests/support/Registry.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Services.h"
#include "base/Text.h"
#include "base/TempFolder.h"

namespace inst {

using testreg::DeleteTree;
using testreg::KeyExists;
using testwin::TextOf;

namespace {

// Standard output into a file while the window runs. GoogleTest's own
// capture makes its file in GetTempPathA's folder, which under a user name
// the ANSI code page cannot spell is no folder at all.
class StdoutCapture {
public:
    // The process id in the name keeps two test processes running at once from sharing one capture
    // file.
    StdoutCapture() : path_(std::string("C:\\zp-stdout-") + std::to_string(GetCurrentProcessId()) + ".txt")
    {
        // Flushed first so text stdio has buffered so far reaches the old output, not the capture
        // file.
        std::fflush(stdout);
        // A duplicate of descriptor 1 is kept so Finish can put standard output back.
        saved_ = _dup(1);
        const int file = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        // If either step failed, descriptor 1 is left as it was; Finish then reads a file that may
        // not exist and returns an empty string.
        if (saved_ < 0 || file < 0) {
            ADD_FAILURE() << "standard output cannot be captured in " << path_;
            return;
        }
        // Descriptor 1 now refers to the file, so the separate descriptor is no longer needed.
        _dup2(file, 1);
        _close(file);
    }
    // Everything written since, and standard output back as it was.
    std::string Finish()
    {
        std::fflush(stdout);
        // saved_ is reset to -1 so a second call, as from the destructor after RunSetup's own
        // call, restores nothing and returns an empty string, because the file has already been
        // deleted.
        if (saved_ >= 0) {
            _dup2(saved_, 1);
            _close(saved_);
            saved_ = -1;
        }
        std::ifstream f(path_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        f.close();
        DeleteFileA(path_.c_str());
        return text;
    }
    ~StdoutCapture() { Finish(); }

private:
    std::string path_;
    int saved_ = -1;
};

constexpr char kRuntimeKey[] = "Software\\Corvenna Test\\vccrt8";
constexpr char kRuntimeProduct[] = "{6B1F3C52-8E0A-4D7B-9C61-2F4A8D3E7B10}";

// By a name the ANSI code page spells: below a Vietnamese user's folder the
// ANSI path names nothing.
std::string SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return AnsiPathOf(path);
}

// Reads a REG_SZ value under HKEY_LOCAL_MACHINE, with view adding a flag such as KEY_WOW64_32KEY;
// a missing key or value, another type or any failure gives nullopt.
std::optional<std::string> ReadText(const char* path, const char* value, REGSAM view = 0)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char data[1024] = {};
    // One byte short of the buffer so the text always ends in a zero even if the stored string has
    // none; a value over 1023 bytes fails the query and gives nullopt.
    DWORD type = 0, size = sizeof data - 1;
    const LONG result = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::string(data);
}


std::string ExeName(const PROCESSENTRY32W& e) { return WideToAnsi(e.szExeFile); }

// Case-blind, equal-length comparison for process names; the unsigned char cast keeps tolower
// defined for bytes above 127.
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void CloseWindowsOfClass(const wchar_t* windowClass)
{
    HWND w = nullptr;
    // Passing the last window found walks the top-level windows of the class one at a time;
    // posting rather than sending keeps a busy window from blocking the walk.
    while ((w = FindWindowExW(nullptr, w, windowClass, nullptr)) != nullptr)
        PostMessageW(w, WM_CLOSE, 0, 0);
}

// The programs the setup (or a test) starts, and what the shell starts for
// them.
const char* const kStartedPrograms[] = {"velkor.exe", "plovres.exe", "plovrec.exe", "cmd.exe",
                                        "msiexec.exe", "instreg.exe", "instsvc.exe"};

bool AnyStartedProgram()
{
    for (const char* name : kStartedPrograms)
        if (!ProcessesNamed(name).empty())
            return true;
    return false;
}

// Taken by value because CreateProcessA may write into its command line buffer. A program that
// cannot start is ignored, the wait is capped at 120 seconds, and the exit code is not read.
void RunAndWait(std::string commandLine)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return;
    WaitForSingleObject(pi.hProcess, 120000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace

// ------------------------------------------------------------------ machine

std::string SystemFolder()
{
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    return path;
}

std::string ClientLibraryPath() { return SystemFolder() + "\\gds32.dll"; }
std::string DesktopShortcut() { return SpecialFolder(CSIDL_DESKTOPDIRECTORY) + "\\Corvenna Ostrakine.lnk"; }
std::string StartMenuShortcut() { return SpecialFolder(CSIDL_PROGRAMS) + "\\Corvenna\\Corvenna Ostrakine.lnk"; }

std::string TempFolder() { return AnsiTempFolder(); }

bool IsFile(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> TemporaryArchives()
{
    // Looked for by wide name in the folders the setup may use, whichever
    // it chose: the temporary folder, the Windows folder's Temp (not
    // elevated), its own folder in the Windows folder (elevated).
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::vector<std::string> out;
    for (const std::wstring& folder : {std::wstring(temp), std::wstring(windows) + L"\\Temp\\",
                                       std::wstring(windows) + L"\\CorvennaSetup\\"})
        for (const wchar_t* pattern : {L"zip*zip", L"ZP_*.dll", L"ZPWork-*"}) {
            WIN32_FIND_DATAW f;
            HANDLE h = FindFirstFileW((folder + pattern).c_str(), &f);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            do
                out.push_back(WideToUtf8(folder + f.cFileName));
            while (FindNextFileW(h, &f));
            FindClose(h);
        }
    // Sorted so callers can compare lists however the searches ordered them.
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes of the named file in the folder ZP_STANDIN_DIR names; a file that cannot be opened
// reads as an empty string.
std::string StandIn(const char* name) { return ReadFile(std::string(ZP_STANDIN_DIR) + "\\" + name); }

::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& bytes)
{
    // Returned as an AssertionResult so EXPECT_TRUE prints the reason with the path.
    if (!IsFile(path))
        return ::testing::AssertionFailure() << path << " does not exist";
    const std::string found = ReadFile(path);
    if (found == bytes)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << path << " holds " << found.size() << " other bytes";
    // Contents are printed only for short files, keeping failure output readable when the file is
    // binary.
    if (found.size() < 64)
        failure << ": \"" << found << "\"";
    return failure << " (expected " << bytes.size() << ")";
}

// One name per manifest line, its first whitespace-separated field; blank lines, lines starting
// with '#' and folder entries ending in '/' are skipped. The top folder is stripped and slashes
// turned to backslashes, so "<top>/bin/a.exe 1234" gives "bin\a.exe", and the sorted list can be
// compared with FilesBelow in ExpectInstalled.
std::vector<std::string> ServerArchiveFiles()
{
    std::ifstream in(ZP_FIREBIRD_MANIFEST);
    std::vector<std::string> out;
    const std::string top = "Firebird-2.1.1.1/";
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name) || name[0] == '#' || name.back() == '/')
            continue;
        if (name.compare(0, top.size(), top) == 0)
            name.erase(0, top.size());
        std::replace(name.begin(), name.end(), '/', '\\');
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void ExpectInstalled()
{
    const std::string folder = kFolder;
    EXPECT_TRUE(HoldsBytes(folder + "\\velkor.exe", StandIn("velkor.exe")));
    EXPECT_TRUE(HoldsBytes(folder + "\\plovres.exe", StandIn("plovres.exe")));
    EXPECT_TRUE(HoldsBytes(folder + "\\plovrec.exe", StandIn("plovrec.exe")));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), StandIn("fb_gds32.dll")));
    std::vector<std::string> tree = FilesBelow(kServerFolder);
    // zp_calls.log is left out here as in TreeStamps, so its presence does not fail the comparison
    // with the manifest.
    tree.erase(std::remove(tree.begin(), tree.end(), "zp_calls.log"), tree.end());
    EXPECT_EQ(tree, ServerArchiveFiles());
    EXPECT_EQ(AppPathValue(), std::optional<std::string>(kFolder));
    EXPECT_TRUE(IsFile(DesktopShortcut()));
    EXPECT_TRUE(IsFile(StartMenuShortcut()));
}

void ExpectUninstalled()
{
    const std::string folder = kFolder;
    EXPECT_FALSE(IsFile(folder + "\\velkor.exe"));
    EXPECT_FALSE(AppKeyExists());
    EXPECT_FALSE(IsFile(DesktopShortcut()));
    EXPECT_FALSE(IsFile(StartMenuShortcut()));
    EXPECT_EQ(MediaSenseValue(), std::optional<DWORD>(1));
    // What uninstalling leaves.
    EXPECT_TRUE(HoldsBytes(folder + "\\plovres.exe", StandIn("plovres.exe")));
    EXPECT_TRUE(HoldsBytes(folder + "\\plovrec.exe", StandIn("plovrec.exe")));
    EXPECT_TRUE(HoldsBytes(ClientLibraryPath(), StandIn("fb_gds32.dll")));
    EXPECT_TRUE(IsFile(std::string(kServerFolder) + "\\bin\\install_super.bat"));
}

std::optional<std::string> AppPathValue() { return ReadText(kAppRegistryKey, kAppPathValue); }
bool AppKeyExists() { return KeyExists(kAppRegistryKey); }
// Read in the 32-bit registry view, where the constructor also looks for this key.
std::optional<std::string> RuntimePackageValue() { return ReadText(kRuntimeKey, "Installed", KEY_WOW64_32KEY); }

std::optional<DWORD> MediaSenseValue()
{
    DWORD value = 0, size = sizeof value;
    // RRF_RT_REG_DWORD makes a value of any other type fail the call, which gives nullopt.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kTcpipParameters, kMediaSense, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// ------------------------------------------------------------------ server

bool ServerRunning()
{
    return testsvc::ServiceState(testsvc::kGuardian) == SERVICE_RUNNING &&
           testsvc::ServiceState(testsvc::kServer) == SERVICE_RUNNING;
}

// Zero when the service cannot be opened or its status cannot be read.
DWORD ServiceProcess(const wchar_t* service)
{
    testsvc::ServiceHandle handle = testsvc::OpenNamedService(service, SERVICE_QUERY_STATUS);
    const auto status = handle ? testsvc::StatusOf(handle.get()) : std::nullopt;
    return status ? status->dwProcessId : 0;
}

// Both services are stopped so the three files can be rewritten, each gets a line appended, and
// both are started again and awaited for up to 120 seconds. The returned map from path to expected
// bytes is meant for later HoldsBytes checks; a service found already running counts as started.
std::map<std::string, std::string> ChangeTheKeptFiles()
{
    std::map<std::string, std::string> kept;
    EXPECT_TRUE(testsvc::StopService(testsvc::kGuardian, 30));
    EXPECT_TRUE(testsvc::StopService(testsvc::kServer, 30));
    for (const char* name : {"aliases.conf", "firebird.conf", "security2.fdb"}) {
        const std::string path = std::string(kServerFolder) + "\\" + name;
        kept[path] = ReadFile(path) + "\r\n# changed by the customer: " + name;
        WriteFile(path, kept[path]);
    }
    for (const wchar_t* name : {testsvc::kGuardian, testsvc::kServer}) {
        testsvc::ServiceHandle service = testsvc::OpenNamedService(name, SERVICE_START);
        EXPECT_TRUE(service && (StartServiceW(service.get(), 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING))
            << GetLastError();
    }
    EXPECT_TRUE(WaitUntil(ServerRunning, 120));
    return kept;
}

std::map<std::string, FileStamp> TreeStamps()
{
    std::map<std::string, FileStamp> stamps;
    for (const std::string& name : FilesBelow(kServerFolder)) {
        if (name == "zp_calls.log")
            continue;
        // No access asked: the running server's files can be looked at too.
        HANDLE file = CreateFileA((std::string(kServerFolder) + "\\" + name).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        // If the file cannot be opened, info stays zeroed and the stamp is {0, 0}.
        BY_HANDLE_FILE_INFORMATION info{};
        if (file != INVALID_HANDLE_VALUE) {
            GetFileInformationByHandle(file, &info);
            CloseHandle(file);
        }
        // The file index changes when a file is deleted and made anew, so a replacement is caught
        // even if its write time matches.
        stamps[name] = {static_cast<ULONGLONG>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                            info.ftLastWriteTime.dwLowDateTime,
                        static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    }
    return stamps;
}

// Names in the after-list that are new or whose time or index changed, in name order, followed by
// vanished names with " (gone)": a.conf whose index went from 5 to 7 gives "a.conf", one no longer
// present gives "a.conf (gone)".
std::vector<std::string> TreeFilesWritten(const std::map<std::string, FileStamp>& before)
{
    const std::map<std::string, FileStamp> after = TreeStamps();
    std::vector<std::string> written;
    for (const auto& [name, stamp] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second.written != stamp.written || old->second.index != stamp.index)
            written.push_back(name);
    }
    for (const auto& [name, stamp] : before)
        if (after.count(name) == 0)
            written.push_back(name + " (gone)");
    return written;
}

// ---------------------------------------------------------------- processes

std::vector<DWORD> ProcessesNamed(const char* exeName)
{
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    // Every running process whose file name matches, case-blind, is collected; a failed snapshot
    // gives an empty list.
    for (BOOL more = Process32FirstW(snapshot, &e); more; more = Process32NextW(snapshot, &e))
        if (SameText(ExeName(e), exeName))
            out.push_back(e.th32ProcessID);
    CloseHandle(snapshot);
    return out;
}

// The target's current folder, read from its own memory; an empty string means the process could
// not be opened, the query was unavailable or a read failed. The query function is looked up in
// ntdll at run time.
std::string CurrentFolderOf(DWORD pid)
{
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query =
        reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process || !query)
        return {};
    std::string folder;
    PROCESS_BASIC_INFORMATION basic{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0) {
        // The process parameters hold the current folder as a counted
        // wide string (x64 layout: parameters at PEB + 0x20, the folder's
        // string at parameters + 0x38).
        BYTE* parameters = nullptr;
        UNICODE_STRING path{};
        if (ReadProcessMemory(process, reinterpret_cast<BYTE*>(basic.PebBaseAddress) + 0x20, &parameters,
                              sizeof parameters, nullptr) &&
            ReadProcessMemory(process, parameters + 0x38, &path, sizeof path, nullptr)) {
            // Length counts bytes, so it is divided by the character size; Buffer is an address in
            // the other process and is read from there.
            std::wstring text(path.Length / sizeof(wchar_t), L'\0');
            if (ReadProcessMemory(process, path.Buffer, &text[0], path.Length, nullptr))
                folder = WideToAnsi(text);
        }
    }
    CloseHandle(process);
    return folder;
}

// Each poll posts WM_CLOSE again to both window classes, so a window made after an earlier poll is
// closed too. If programs remain after 120 seconds, every listed one is terminated with exit code
// 1 and false is returned so the guard's check fails.
bool EndStartedPrograms()
{
    // A program may only now be making its window.
    const auto closedAndGone = [] {
        CloseWindowsOfClass(L"CorvennaOstrakineMain");
        CloseWindowsOfClass(L"CorvennaOstrakineCompanion");
        return !AnyStartedProgram();
    };
    if (WaitUntil(closedAndGone, 120))
        return true;
    for (const char* name : kStartedPrograms)
        for (DWORD pid : ProcessesNamed(name))
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(p, 1);
                CloseHandle(p);
            }
    return false;
}

HANDLE StartProgram(const std::string& path)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Quoted so a path with spaces stays one argument; the program starts in kFolder, and the
    // caller owns the returned process handle, or gets null on failure.
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, kFolder, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

MachineGuard::MachineGuard()
{
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    currentFolder_ = current;
    for (const std::string& path : {ClientLibraryPath(), DesktopShortcut(), StartMenuShortcut()}) {
        // nullopt marks a file that was absent, so the destructor deletes rather than restores it.
        SavedFile f{path, std::nullopt};
        if (IsFile(path))
            f.bytes = ReadFile(path);
        files_.push_back(f);
        DeleteFileA(path.c_str());
    }
    DeleteTree(kAppRegistryKey);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_WOW64_32KEY, 0);
    // Recorded so the destructor removes the runtime package only when this run installed it.
    runtimeKey_ = KeyExists(kRuntimeKey, KEY_WOW64_32KEY);
    // Services an earlier test left would run from its tree, holding it.
    testsvc::StopAndDeleteServerServices();
    RemoveTree(kFolder);
}

MachineGuard::~MachineGuard()
{
    EXPECT_TRUE(EndStartedPrograms()) << "a program the setup started did not end by itself";
    // The services the server's script made run on after it, holding the
    // tree; ended once the script itself is over, so that it starts none
    // again.
    testsvc::StopAndDeleteServerServices();
    // The package is taken away the way it came: otherwise the next install
    // would find it installed and write nothing.
    if (!runtimeKey_ && RuntimePackageValue())
        RunAndWait(std::string("msiexec.exe /x ") + kRuntimeProduct + " /qn");
    // Restored before RemoveTree, since a current folder inside the tree keeps that folder from
    // being deleted.
    SetCurrentDirectoryA(currentFolder_.c_str());
    RemoveTree(kFolder);
    // Each of the three files is written back with its saved bytes or deleted if it was absent
    // before the test.
    for (const SavedFile& f : files_) {
        if (f.bytes)
            WriteFile(f.path, *f.bytes);
        else
            DeleteFileA(f.path.c_str());
    }
    appKey_.Restore();
    mediaSense_.Restore();
    // The tests' own prefix has no entry of its own to give back.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, KEY_WOW64_32KEY, 0);
}

// Creates kFolder itself, not its parents, writes each given file and registers kFolder as the
// application path; sizeof kFolder includes the terminating zero that REG_SZ data carries.
void MakeOldInstallation(const std::vector<std::pair<std::string, std::string>>& files)
{
    CreateDirectoryA(kFolder, nullptr);
    for (const auto& [path, bytes] : files)
        WriteFile(path, bytes);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, kAppPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFolder), sizeof kFolder);
        RegCloseKey(key);
    }
}

// ---------------------------------------------------------- the person

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

// Positions from "progress N" events in order; 9 is the length of "progress ", so "progress 42"
// gives 42.
std::vector<int> WindowLog::Progress() const
{
    std::vector<int> out;
    for (const std::string& e : events)
        if (e.compare(0, 9, "progress ") == 0)
            out.push_back(std::stoi(e.substr(9)));
    return out;
}

// Index of the first event equal to text at or after from, or -1 if none.
int WindowLog::Find(const std::string& text, size_t from) const
{
    for (size_t i = from; i < events.size(); ++i)
        if (events[i] == text)
            return static_cast<int>(i);
    return -1;
}

namespace {

// Filled by RunSetup; User::Control uses at(), so a name not filled there throws.
std::map<std::string, HWND> g_controls; // of the window the person works with

// Records, on the window's thread, what the controls are told.
class Recorder {
public:
    // Subclasses the form and four of its controls and puts OnMessage in front of the component's
    // message handler, keeping the old handler to call on.
    Recorder(TuUpd& w, Session& s) : window_(w), session_(s)
    {
        Watch(w.Handle(), "form");
        Watch(w.ProgressBar1->Handle(), "ProgressBar1");
        Watch(w.lbl_ThongBao->Handle(), "lbl_ThongBao");
        Watch(w.bt_NangCap->Handle(), "bt_NangCap");
        Watch(w.bt_Dong->Handle(), "bt_Dong");
        original_ = w.ZipPilot1->Events().OnMessage;
        w.ZipPilot1->Events().OnMessage = TMessageEvent::Bind<&Recorder::OnMessage>(this);
    }

private:
    // The name pointer is stored as the subclass data; every caller passes a string literal, which
    // lives as long as the program.
    void Watch(HWND w, const char* name) { SetWindowSubclass(w, Proc, 0x2E2E, reinterpret_cast<DWORD_PTR>(name)); }

    // Runs on the window's thread and has no object pointer, so it reaches the log through
    // current_.
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data)
    {
        const std::string name = reinterpret_cast<const char*>(data);
        std::vector<std::string>& log = current_->session_.log.events;
        if (name == "ProgressBar1" && msg == PBM_SETPOS)
            log.push_back("progress " + std::to_string(static_cast<int>(wp)));
        else if (name == "lbl_ThongBao" && msg == WM_SETTEXT)
            log.push_back("status " + Utf8(reinterpret_cast<const wchar_t*>(lp)));
        else if ((name == "bt_NangCap" || name == "bt_Dong") && msg == WM_LBUTTONUP)
            log.push_back("click " + name);
        else if (name == "form" && msg == WM_PAINT)
            log.push_back("paint");
        // Every message is passed on, so recording does not change how the controls behave.
        return DefSubclassProc(w, msg, wp, lp);
    }

    void OnMessage(TCustomZipPilot* sender, std::int32_t code, const std::string& message)
    {
        // The message is logged before the session hook and the original handler, so it is in the
        // log even if they do not return soon.
        session_.log.events.push_back("message " + Utf8(AnsiToWide(message)));
        if (session_.onComponentMessage)
            session_.onComponentMessage(window_, message);
        original_(sender, code, message);
    }

public:
    // Set by RunSetup for the length of one run and cleared before the Recorder goes out of scope.
    static Recorder* current_;

private:
    TuUpd& window_;
    Session& session_;
    TMessageEvent original_;
};

Recorder* Recorder::current_ = nullptr;

} // namespace

HWND User::Control(const char* name) const { return g_controls.at(name); }

// Posted, not sent, so the person's thread never waits on the window's thread; the click may not
// yet be handled when this returns.
void User::Click(const char* control)
{
    const HWND w = Control(control);
    const LPARAM inside = MAKELPARAM(5, 5);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    PostMessageW(w, WM_LBUTTONUP, 0, inside);
}

// Waits for a visible box on the window's thread, reads it, presses OK and waits up to 30 seconds
// for it to close. A missing box fails the test and gives an empty Box, which is not added to
// answered.
Box User::AnswerBox(int seconds, const char* screenshot)
{
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = testwin::VisibleBoxOf(thread_)) != nullptr; }, seconds)) {
        ADD_FAILURE() << "no box appeared";
        return {};
    }
    // Let it finish building before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Box b;
    b.caption = TextOf(box);
    b.ownedByWindow = GetWindow(box, GW_OWNER) == window_;
    if (screenshot)
        shot::SaveScreenshot(box, ZP_SCREENSHOT_DIR, screenshot);
    HWND ok = nullptr;
    // A box holding a control named zpdText is the component's own dialog with its own OK button;
    // otherwise it is read as a standard box with an IDOK button.
    if (HWND text = NamedControl(box, "zpdText")) {
        b.component = true;
        b.text = TextOf(text);
        b.icon = Icon::Other;
        ok = NamedControl(box, "zpdlg3");
    } else {
        b.text = TextOf(GetDlgItem(box, 0xFFFF));
        b.icon = testwin::IconOf(box);
        ok = GetDlgItem(box, IDOK);
    }
    PostMessageW(ok, BM_CLICK, 0, 0);
    if (!WaitUntil([&] { return !IsWindow(box); }, 30))
        ADD_FAILURE() << "the box did not close on OK";
    answered.push_back(b);
    return b;
}

bool User::WaitForBox(int seconds) const
{
    return WaitUntil([&] { return testwin::VisibleBoxOf(thread_) != nullptr; }, seconds);
}

bool User::WaitForIdle(int seconds)
{
    // Idle means the path field is shown and the progress bar hidden.
    return WaitUntil([&] { return Visible("Edit_AppPath") && !Visible("ProgressBar1"); }, seconds);
}

bool User::Visible(const char* control) const { return IsWindowVisible(Control(control)) != FALSE; }
std::wstring User::Text(const char* control) const { return TextOf(Control(control)); }

int User::Progress() const
{
    DWORD_PTR position = 0;
    // With a timeout, a hung window cannot hold the person's thread beyond 60 seconds; on timeout
    // the position reads as 0.
    SendMessageTimeoutW(Control("ProgressBar1"), PBM_GETPOS, 0, 0, SMTO_NORMAL, 60000, &position);
    return static_cast<int>(position);
}

void RunSetup(Session& session, const std::function<void(User&)>& script)
{
    TApplication& app = Application();
    // Exceptions the application would display are collected in the session instead; the old
    // display is put back at the end.
    auto previous =
        app.SetExceptionDisplay([&](const Exception& e) { session.shownExceptions.push_back(e.Message()); });
    TuUpd& w = app.CreateForm<TuUpd>();
    if (session.desktopShell)
        w.UseDesktopShell(*session.desktopShell);
    Recorder recorder(w, session);
    Recorder::current_ = &recorder;
    g_controls.clear();
    for (const char* name : {"Radio1", "Radio2", "lbl_ThongBao", "Edit_AppPath", "ProgressBar1", "bt_NangCap",
                             "bt_Dong"})
        g_controls[name] = w.Component<TControl>(name)->Handle();
    const HWND hwnd = w.Handle();
    const DWORD thread = GetCurrentThreadId();

    StdoutCapture capture;
    // The script runs on its own thread because the window's messages are handled only while
    // app.Run below loops on this one.
    std::thread person([&] {
        User user(hwnd, thread);
        // The window shows itself once the loop runs.
        if (WaitUntil([&] { return IsWindowVisible(hwnd) != FALSE; }, 60))
            script(user);
        else
            ADD_FAILURE() << "the window did not appear";
        // If the window is still open after 120 seconds, WM_QUIT ends the loop so the test does
        // not hang.
        if (!WaitUntil([&] { return !IsWindow(hwnd); }, 120)) {
            ADD_FAILURE() << "the window stayed open";
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
        }
    });
    app.Run();
    // Joined only after the loop ends, since the person's thread waits for the window to close.
    person.join();
    session.output = capture.Finish();
    // Failures found while the window ran were printed into the capture.
    if (::testing::Test::HasFailure())
        std::fputs(session.output.c_str(), stdout);
    // Closed means the window no longer exists once the loop has ended.
    session.closed = !IsWindow(hwnd);
    Recorder::current_ = nullptr;
    app.SetExceptionDisplay(previous);
}

} // namespace inst
