// Shared pieces of the end-to-end install tests: the machine the setup
// changes (files, registry, shortcuts, processes), a guard that gives it
// back, and a person at the screen who clicks and answers the boxes on a
// thread of their own while the window's thread runs the message loop.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Folders.h"
#include "tests/support/Registry.h"
#include "tests/support/Windows.h"
#include "setup/uUpd.h"

namespace inst {

// ------------------------------------------------------------------ machine

inline constexpr char kFolder[] = "C:\\Corvenna";
inline constexpr wchar_t kFolderW[] = L"C:\\Corvenna";
inline constexpr char kServerFolder[] = "C:\\Corvenna\\Firebird-2.1.1.1";
inline constexpr char kTcpipParameters[] = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr char kMediaSense[] = "DisableDHCPMediaSense";

std::string SystemFolder();
std::string ClientLibraryPath(); // gds32.dll in the system folder
std::string DesktopShortcut();
std::string StartMenuShortcut();
std::string TempFolder();

bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
using testfs::FilesBelow;
using testfs::RemoveTree;
// Temporary copies the component makes (archives "zip...zip", its private
// folder "ZPWork-..." or an older "ZP_....dll"), full paths in UTF-8, in the
// system's temporary folder, the Windows folder's Temp and the setup's own
// folder in the Windows folder, whichever the component chose.
std::vector<std::string> TemporaryArchives();

// A stand-in program as the payload holds it.
std::string StandIn(const char* name);
// The file holds exactly these bytes (a failure names the sizes, not the
// bytes of an executable).
::testing::AssertionResult HoldsBytes(const std::string& path, const std::string& bytes);
// The file names (not folders) the database server archive holds, with "\".
std::vector<std::string> ServerArchiveFiles();

std::optional<std::string> AppPathValue();
bool AppKeyExists();
std::optional<std::string> RuntimePackageValue(); // what the package records
std::optional<DWORD> MediaSenseValue();

// ------------------------------------------------------------------ server

// Both services of the server run.
bool ServerRunning();
// The process a service runs in; 0 for none.
DWORD ServiceProcess(const wchar_t* service);
// The customer sets the server up: the database aliases, its settings, its
// users and passwords (the server's kept files). The running server holds
// two of them, so it is stopped for that, as an administrator would, and
// started again. The files' new bytes, by path.
std::map<std::string, std::string> ChangeTheKeptFiles();
// What tells that a file was written: its last-write time, and which file
// it is (a file put in place of another is a new file, and the component
// gives an extracted file the time its entry stored, which may be the old
// file's).
struct FileStamp {
    ULONGLONG written = 0;
    ULONGLONG index = 0;
};
// Those of every file of the server's tree (its trace of the tools' calls
// aside, which grows with every run of the script).
std::map<std::string, FileStamp> TreeStamps();
// The tree's files written since, or that came or went.
std::vector<std::string> TreeFilesWritten(const std::map<std::string, FileStamp>& before);

// ------------------------------------------------------------------ checks

// Everything an install puts in place at once: the application's files and
// their bytes, the client library, the database server's tree, the
// application key and the two shortcuts.
void ExpectInstalled();
// What uninstalling removes (the main executable, the application key, the
// shortcuts; media sense back on) and what it leaves (the companions, the
// client library, the database server).
void ExpectUninstalled();

// ---------------------------------------------------------------- processes

std::vector<DWORD> ProcessesNamed(const char* exeName);
// The current folder of a running process, read from its parameters block.
std::string CurrentFolderOf(DWORD pid);
using testwin::WaitUntil;
// Ends the installed application and the companions the way a user would
// (their windows get WM_CLOSE), then waits for the programs the setup
// started (the server's script and the installer) to finish; true when all
// are gone in time. Whatever is left is terminated.
bool EndStartedPrograms();
// Starts a program in the application folder; its process handle.
HANDLE StartProgram(const std::string& path);

// The machine as the tests leave it: the application folder and everything
// the setup writes outside it (client library, application key, shortcuts,
// runtime package's record, media-sense value) put back as they were, the
// entry in the list of installed applications removed, the programs it
// started ended, and the database server's services stopped and deleted
// (also before the test, in case an earlier one left them). The application folder belongs to the
// tests (their own Wine prefix) and is removed.
class MachineGuard {
public:
    MachineGuard();
    ~MachineGuard();

private:
    struct SavedFile {
        std::string path;
        std::optional<std::string> bytes;
    };
    // Taken before the guard clears the application key.
    testreg::KeySnapshot appKey_{kAppRegistryKey, 2};
    testreg::ValueSnapshot mediaSense_{kTcpipParameters, kMediaSense};
    std::vector<SavedFile> files_;
    bool runtimeKey_ = false;
    std::string currentFolder_;
};

// An existing installation: the key with "AppPath" and the files given.
void MakeOldInstallation(const std::vector<std::pair<std::string, std::string>>& files);

// ---------------------------------------------------------- the person

using Icon = testwin::BoxIcon;

struct Box {
    std::wstring caption;
    std::wstring text;
    Icon icon = Icon::None;
    bool ownedByWindow = false; // modal to the setup's window
    bool component = false;     // the archive component's own box
};

// What the window did while it ran, recorded on its own thread: progress
// positions, status-line texts, component messages, clicks and paints, in
// the order they happened ("progress 3", "status ...", "message ...",
// "click bt_NangCap", "paint").
struct WindowLog {
    std::vector<std::string> events;
    std::vector<int> Progress() const;
    // Index of the first event equal to text, or -1.
    int Find(const std::string& text, size_t from = 0) const;
};

class User {
public:
    User(HWND window, DWORD windowThread) : window_(window), thread_(windowThread) {}

    HWND Window() const { return window_; }
    HWND Control(const char* name) const;
    // Presses and releases the mouse button over the control.
    void Click(const char* control);
    // Waits for a box, reads it and presses its OK button; with a file
    // name, a picture of the box is saved first (build/screenshots).
    Box AnswerBox(int seconds = 120, const char* screenshot = nullptr);
    // Waits for a box of the window's thread and leaves it open, so that
    // the window can be looked at while the box holds it.
    bool WaitForBox(int seconds = 120) const;
    // The window is back at rest: folder edit shown, bar hidden.
    bool WaitForIdle(int seconds = 120);
    bool Visible(const char* control) const;
    std::wstring Text(const char* control) const;
    int Progress() const;
    std::vector<Box> answered;

private:
    HWND window_;
    DWORD thread_;
};

// Builds the setup's window, lets the person act on it while the message
// loop runs until the window is closed, and returns what the window did.
// A script that fails (or leaves the window open) ends the loop.
// Exceptions shown by the application's display are collected.
struct Session {
    WindowLog log;
    std::vector<std::string> shownExceptions;
    std::string output; // standard output while the window ran
    bool closed = false;
    // The component's messages, as it raised them (before the window saw them).
    std::function<void(TuUpd&, const std::string&)> onComponentMessage;
    // The desktop shell the installed application is started through; the
    // system's when null.
    const DesktopShell* desktopShell = nullptr;
};
void RunSetup(Session& session, const std::function<void(User&)>& script);

std::string Utf8(const std::wstring& text);

} // namespace inst
