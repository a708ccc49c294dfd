#include "setup/Deployment.h"

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "base/PrivateFolder.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "setup/Log.h"

namespace {

// A window closed before any procedure ran ends the program with 0, as it
// always has.
int g_outcome = kExitSuccess;
UniqueFile g_ownImage;
// Proven the very file the running program was mapped from.
bool g_ownImageIsMapped = false;
bool g_ownImageTried = false;
std::vector<std::string> g_deleteAtEnd;
std::vector<std::string> g_removeAtEnd;

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Deletes a file now, or at the next restart when it cannot go yet.
void DeleteNowOrAtRestart(const std::wstring& path)
{
    // A program that has just ended may hold its file a moment longer.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (DeleteFileW(path.c_str()) || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            Log("Deleted " + WideToUtf8(path));
            return;
        }
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            break;
        Sleep(100);
    }
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    Log("Deleted at the next restart: " + WideToUtf8(path) + " (" + SystemErrorUtf8(error) + ")");
}

// Removes an empty folder now, or at the next restart (after the files
// marked before it) when it cannot go yet; false when it stays for now.
bool RemoveFolderNowOrAtRestart(const std::wstring& path)
{
    if (RemoveDirectoryW(path.c_str())) {
        Log("Deleted " + WideToUtf8(path));
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    Log("Deleted at the next restart when empty: " + WideToUtf8(path) + " (" + SystemErrorUtf8(error) + ")");
    return false;
}

} // namespace

std::string SetupCopyFolder()
{
    // What the shipped 32-bit setup sees as the programs folder: on 64-bit
    // Windows "Program Files (x86)". Only administrators may make folders
    // there.
    wchar_t programs[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)))
        return std::string();
    return WideToAnsiExact(std::wstring(programs) + kSetupCopySubfolder).value_or(std::string());
}

std::string SetupCopyPath()
{
    const std::string folder = SetupCopyFolder();
    return folder.empty() ? folder : folder + "\\" + kSetupCopyName;
}

DWORD PrepareSetupCopyFolder()
{
    const std::string folder = SetupCopyFolder();
    if (folder.empty())
        return ERROR_NO_UNICODE_TRANSLATION;
    const std::wstring path = AnsiToWide(folder);
    // The maker's folder, with the programs folder's own list.
    if (!CreateDirectoryW(FolderOf(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return GetLastError();
    FolderProblem problem;
    OpenAdministratorsFolder(path, kSetupCopyFolderSecurity, problem);
    return problem.error;
}

void NoteProcedureOutcome(bool succeeded) noexcept { g_outcome = succeeded ? kExitSuccess : kExitFailure; }
int ProcedureExitCode() noexcept { return g_outcome; }

bool TSetupInstanceGuard::Acquire()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &descriptor,
                                                         nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    mutex_.reset(CreateMutexW(descriptor ? &attributes : nullptr, FALSE, kSetupLockName));
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!mutex_) {
        Log("The setup's lock cannot be taken (" + SystemErrorUtf8(error) + ")");
        return false;
    }
    return error != ERROR_ALREADY_EXISTS;
}

std::wstring OwnImagePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void HoldOwnImage() noexcept
{
    // Shared for reading only: nobody renames, replaces or writes the file
    // that the copy in the application folder is made from.
    g_ownImageTried = true;
    g_ownImage.reset(CreateFileW(OwnImagePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    g_ownImageIsMapped = false;
    if (!g_ownImage)
        return;
    // A file put under the program's name before it was held is not the
    // program: the system says whether a view of it and the running image
    // are of the same file. A system that cannot say proves nothing.
    using SameFiles = LONG(NTAPI*)(PVOID, PVOID);
    const auto same = reinterpret_cast<SameFiles>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtAreMappedFilesTheSame")));
    UniqueHandle mapping(CreateFileMappingW(g_ownImage.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    void* view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 1) : nullptr;
    if (same && view) {
        const LONG status = same(GetModuleHandleW(nullptr), view);
        g_ownImageIsMapped = status == 0;
        if (status == static_cast<LONG>(0xC00000D4L)) // STATUS_NOT_SAME_DEVICE: another file
            g_ownImage.reset();
    }
    if (view)
        UnmapViewOfFile(view);
}

namespace {

// Held at start-up by the program; a procedure run without it (in a test)
// holds it on first use.
HANDLE OwnImage() noexcept
{
    if (!g_ownImageTried)
        HoldOwnImage();
    return g_ownImage.get();
}

} // namespace

bool OwnImageIsMapped() noexcept { return OwnImage() && g_ownImageIsMapped; }

std::uint64_t OwnImageSize() noexcept
{
    LARGE_INTEGER size{};
    if (!OwnImage() || !GetFileSizeEx(OwnImage(), &size))
        return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

DWORD ReadOwnImage(std::uint64_t offset, void* buffer, std::size_t count) noexcept
{
    if (!OwnImage())
        return ERROR_INVALID_HANDLE;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // At the offset given, whatever another reader of the handle did.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
        if (!ReadFile(OwnImage(), bytes, want, &got, &at))
            return GetLastError();
        if (got == 0)
            return ERROR_HANDLE_EOF;
        bytes += got;
        offset += got;
        count -= got;
    }
    return 0;
}

std::string ProductVersion()
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = found ? SizeofResource(nullptr, found) : 0;
    // The fixed part follows its signature, on a 32-bit boundary.
    for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, data + at, sizeof info);
        if (info.dwSignature == 0xFEEF04BD)
            return Format("%u.%u.%u.%u", unsigned(HIWORD(info.dwProductVersionMS)),
                          unsigned(LOWORD(info.dwProductVersionMS)), unsigned(HIWORD(info.dwProductVersionLS)),
                          unsigned(LOWORD(info.dwProductVersionLS)));
    }
    return std::string();
}

bool ShouldHandOffUninstall(const SetupCommandLine& command)
{
    return command.uninstall && !command.handOffProcess &&
           lstrcmpiW(FileNameOf(OwnImagePath()).c_str(), AnsiToWide(kSetupCopyName).c_str()) == 0;
}

int HandOffUninstall(const SetupCommandLine& command)
{
    const std::uint64_t size = OwnImageSize();
    if (size == 0)
        return -1;
    // Elevated, below the setup's own folder that only administrators can
    // write; else below the user's temporary folder. Written new, held and
    // checked until the copy is started.
    TPrivateFolder folder;
    TPrivateFile copy;
    if (folder.Make(std::string()) || copy.Write(folder, kSetupCopyName, size, ReadOwnImage) != 0)
        return -1;
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return -1;
    UniqueHandle selfHandle(self);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    UniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherited, 0) ||
        !SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        return -1;

    SetupCommandLine passed = command;
    passed.handOffProcess = reinterpret_cast<std::uintptr_t>(self);
    passed.handOffPipe = reinterpret_cast<std::uintptr_t>(writeEnd.get());
    const std::wstring program = AnsiToWide(copy.Path());
    std::wstring line = L"\"" + program + L"\" " + SetupArguments(passed);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                        FolderOf(program).c_str(), &startup, &started))
        return -1;
    // From here the copy and its folder are the started program's, which
    // removes them. This program's own file is let go of, so that the copy
    // can move it out of its folder while it still runs.
    copy.Keep();
    folder.Keep();
    g_ownImage.reset();
    UniqueHandle process(started.hProcess);
    CloseHandle(started.hThread);
    writeEnd.reset();

    std::int32_t code = 0;
    DWORD got = 0;
    if (ReadFile(readEnd.get(), &code, sizeof code, &got, nullptr) && got == sizeof code)
        return code;
    // Ended without a word: its own exit code says what happened.
    DWORD exitCode = kExitFailure;
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

void DeleteWhenSetupEnds(const std::string& path) { g_deleteAtEnd.push_back(path); }

namespace {

void RemoveFoldersAtEnd()
{
    for (const std::string& path : g_removeAtEnd) {
        const std::wstring folder = AnsiToWide(path);
        if (RemoveFolderNowOrAtRestart(folder))
            RemoveDirectoryW(FolderOf(folder).c_str()); // the maker's, when nothing else is in it
    }
    g_removeAtEnd.clear();
}

} // namespace

void RemoveFolderWhenSetupEnds(const std::string& path) { g_removeAtEnd.push_back(path); }

void FinishSetup(const SetupCommandLine& command, int exitCode)
{
    // The copy an uninstall was handed to tidies before the caller hears
    // the result, so that a setup started right after (a deployment's
    // reinstall) never has its new files deleted by this run. The kept copy
    // still runs, waiting: its file cannot be deleted yet, but it can be
    // moved into this run's private folder, and its folders removed.
    std::vector<std::wstring> movedAside;
    if (command.handOffProcess) {
        const std::wstring privateFolder = FolderOf(OwnImagePath());
        std::vector<std::string> left;
        for (const std::string& path : g_deleteAtEnd) {
            const std::wstring file = AnsiToWide(path);
            const std::wstring aside = privateFolder + L"\\kept-" + FileNameOf(file);
            if (MoveFileExW(file.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
                Log("Moved " + WideToUtf8(file) + " aside, to be deleted once it has ended");
                movedAside.push_back(aside);
            } else {
                left.push_back(path);
            }
        }
        g_deleteAtEnd = left;
        if (g_deleteAtEnd.empty())
            RemoveFoldersAtEnd();
    }
    if (command.handOffPipe) {
        const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(*command.handOffPipe));
        if (GetFileType(pipe) == FILE_TYPE_PIPE) {
            const std::int32_t code = exitCode;
            DWORD written = 0;
            WriteFile(pipe, &code, sizeof code, &written, nullptr);
            CloseHandle(pipe);
        }
    }
    if (command.handOffProcess) {
        const HANDLE waiting = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(*command.handOffProcess));
        if (GetProcessId(waiting) != 0) {
            WaitForSingleObject(waiting, 60000);
            CloseHandle(waiting);
        }
    }
    for (const std::wstring& path : movedAside)
        DeleteNowOrAtRestart(path);
    for (const std::string& path : g_deleteAtEnd)
        DeleteNowOrAtRestart(AnsiToWide(path));
    g_deleteAtEnd.clear();
    RemoveFoldersAtEnd();
    if (command.handOffProcess) {
        // A running program's file cannot be deleted: this temporary copy
        // and its private folder go at the next restart, or with the next
        // setup's clean-up of abandoned private folders.
        const std::wstring self = OwnImagePath();
        g_ownImage.reset();
        MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(FolderOf(self).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}
