#include "setup/procedures/DatabaseServer.h"

#include <windows.h>
#include <shellapi.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ZipPilot.h"
#include "base/Handles.h"
#include "base/Text.h"
#include "core/base/Format.h"
#include "setup/Log.h"
#include "setup/TempFile.h"
#include "setup/Texts.h"
#include "setup/procedures/Failures.h"
#include "setup/procedures/Product.h"

namespace {

// A service that has not stopped by then is taken to hang.
constexpr DWORD kServiceStopMs = 30000;
constexpr DWORD kServiceStartMs = 30000;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolderPath(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name that stays below the folder it is extracted into: relative, no
// drive, no step up.
bool StaysBelow(const std::string& name)
{
    if (name.empty() || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('\\', start);
        const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part == ".." || part == "." || (part.empty() && end != std::string::npos))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

bool IsKeptFile(const std::string& entryName)
{
    for (const char* kept : kServerKeptFiles)
        if (_stricmp(entryName.c_str(), (std::string(kServerTree) + "\\" + kept).c_str()) == 0)
            return true;
    return false;
}

// Whether the file at path holds exactly size bytes whose CRC-32 is crc. A
// file that cannot be read is taken to differ: it is written, and a file a
// program holds is then named by the commit.
bool HoldsEntry(const std::string& path, std::uint64_t size, std::uint32_t crc)
{
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER length{};
    if (!file || !GetFileSizeEx(file.get(), &length) || static_cast<std::uint64_t>(length.QuadPart) != size)
        return false;
    std::vector<std::uint8_t> buffer(64 * 1024);
    uLong sum = crc32_z(0, nullptr, 0);
    std::uint64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0)
            return false;
        sum = crc32_z(sum, buffer.data(), got);
        done += got;
    }
    return done == size && static_cast<std::uint32_t>(sum) == crc;
}

std::vector<std::wstring> ServiceProgramsOf(const std::string& folder)
{
    std::vector<std::wstring> programs;
    for (const char* program : kServerServicePrograms)
        programs.push_back(AnsiToWide(folder + "\\" + kServerTree + "\\" + program));
    return programs;
}

// Where a program of kServerServicePrograms comes in their order.
size_t StopRank(const std::wstring& program, const std::vector<std::wstring>& programs)
{
    for (size_t i = 0; i < programs.size(); ++i)
        if (SamePath(program, programs[i]))
            return i;
    return programs.size();
}

std::string Described(const ServiceEntry& service)
{
    return WideToUtf8(service.name) + " (" + WideToUtf8(service.displayName) + ")";
}

} // namespace

void CheckDatabaseServerArchive(TCustomZipPilot& zip, TArchiveCopy& archive)
{
    // The bytes the build made decode whole: decoding them here too would
    // double the work of the extraction that follows.
    if (archive.AsBuilt())
        return;
    // Other bytes: every entry decoded and its check compared, nothing
    // written (the component's test extraction), so that the component
    // says what is damaged. Damaged or not, they are not the archive this
    // setup was made with.
    zip.Clear();
    zip.SetZipFileName(archive.Path());
    zip.FSpecArgs().clear();
    const ExtrOpts options = zip.GetExtrOptions();
    zip.SetExtrOptions(options | ExtrBit(ExtrTest));
    zip.Extract();
    zip.SetExtrOptions(options);
    const std::int32_t files = zip.GetCount() - zip.GetDirOnlyCount();
    Log(Format("Database server archive: not as built; %d of %d files whole", static_cast<int>(zip.GetSuccessCnt()),
               static_cast<int>(files)));
    zip.Clear();
    throw EDamagedDownload("database server archive");
}

// ------------------------------------------------------------ the folders

TMadeFolders::~TMadeFolders()
{
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
        RemoveDirectoryA(folder->c_str());
}

void TMadeFolders::Make(const std::string& base, const std::string& path)
{
    // One level at a time from base down, so that each folder this makes
    // is known, and only those are taken away again.
    for (size_t at = base.size() + 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '\\')
            continue;
        const std::string folder = path.substr(0, at);
        if (IsFolderPath(folder))
            continue;
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            Log("Cannot create the folder " + AnsiToUtf8(folder) + ": " + SystemErrorUtf8(GetLastError()));
            throw Exception(Format("Cannot create file %s", folder.c_str()));
        }
        made_.push_back(folder);
    }
}

// ------------------------------------------------------------ the tree

std::vector<ServerTreeFile> ServerTreeChanges(TCustomZipPilot& zip, TArchiveCopy& archive, const std::string& folder,
                                              TMadeFolders& folders)
{
    zip.Clear();
    zip.SetZipFileName(archive.Path());
    std::vector<ServerTreeFile> changed;
    std::string kept, names;
    int files = 0;
    for (std::int32_t i = 0; i < zip.GetCount(); ++i) {
        const ZipDirEntry* entry = zip.GetDirEntry(i);
        if (!entry)
            continue;
        std::string name = entry->EntryName;
        const bool isFolder = !name.empty() && name.back() == '\\';
        if (isFolder)
            name.pop_back();
        if (!StaysBelow(name))
            throw EDamagedDownload("database server archive: " + entry->EntryName);
        const std::string target = folder + "\\" + name;
        if (isFolder) {
            folders.Make(folder, target);
            continue;
        }
        ++files;
        folders.Make(folder, target.substr(0, target.find_last_of('\\')));
        // The customer's (or the server's) own version of it stays.
        if (IsKeptFile(name) && Exists(target)) {
            kept += (kept.empty() ? "" : ", ") + name;
            continue;
        }
        if (HoldsEntry(target, entry->UnpackedSize, entry->Crc))
            continue;
        changed.push_back({name, target});
        names += (names.empty() ? "" : ", ") + name;
    }
    if (!kept.empty())
        Log("Database server tree: kept as they are: " + AnsiToUtf8(kept));
    if (changed.empty())
        Log("Database server tree unchanged: nothing of it is written");
    else
        Log(Format("Database server tree: %zu of %d files to write: ", changed.size(), files) + AnsiToUtf8(names));
    return changed;
}

// ------------------------------------------------------------ the services

TServerServicesStopped::TServerServicesStopped(const std::string& folder, ProcedureReport& report) : report_(report)
{
    const std::vector<std::wstring> programs = ServiceProgramsOf(folder);
    DWORD error = 0;
    std::vector<ServiceEntry> services = ServicesRunningPrograms(programs, error);
    if (error) {
        // Nothing is known to hold the files; a file that is held all the
        // same is named by the commit, and nothing changes.
        Log("Database server services: the service manager cannot be asked: " + SystemErrorUtf8(error));
        return;
    }
    std::stable_sort(services.begin(), services.end(), [&](const ServiceEntry& a, const ServiceEntry& b) {
        return StopRank(a.program, programs) < StopRank(b.program, programs);
    });
    if (services.empty())
        Log("Database server services: none runs from this tree");
    for (const ServiceEntry& service : services)
        Log("Database server service " + Described(service) + ": " + ServiceStateName(service.state));
    bool told = false;
    for (const ServiceEntry& service : services) {
        if (service.state == SERVICE_STOPPED)
            continue;
        if (!told) {
            report_.Status(Utf8ToWide(texts::StoppingServer));
            told = true;
        }
        Log("Stopping " + Described(service));
        const DWORD result = StopServiceAndWait(service.name, kServiceStopMs, [this](DWORD ms) { report_.Wait(ms); });
        if (result != 0) {
            Log("Not stopped: " + Described(service) + ": " + SystemErrorUtf8(result) + "; now " +
                ServiceStateName(ServiceStateNow(service.name)));
            Restart();
            throw EServerNotStopped(Format("The database server's service %s did not stop",
                                           WideToUtf8(service.name).c_str()),
                                    service.displayName);
        }
        Log("Stopped " + Described(service));
        stopped_.push_back(service);
    }
}

TServerServicesStopped::~TServerServicesStopped() { Restart(); }

void TServerServicesStopped::Restart() noexcept
{
    if (stopped_.empty())
        return;
    try {
        report_.Status(Utf8ToWide(texts::RestartingServer));
        // In the order they were stopped: the guardian first, which starts
        // the server itself; a server it has started already counts as
        // started.
        for (const ServiceEntry& service : stopped_) {
            Log("Starting again " + Described(service));
            const DWORD result =
                StartServiceAndWait(service.name, kServiceStartMs, [this](DWORD ms) { report_.Wait(ms); });
            Log((result == 0 ? "Running again " : "Not started again: ") + Described(service) +
                (result == 0 ? std::string() : ": " + SystemErrorUtf8(result)) + "; now " +
                ServiceStateName(ServiceStateNow(service.name)));
        }
    } catch (...) {
        // Whatever is left stopped is started by the server's script that
        // follows, or by the next start of Windows.
    }
    stopped_.clear();
}

// ------------------------------------------------------------ its setup

void StartDatabaseServerSetup(const std::string& folder)
{
    // The script calls the server's tools without a path: it must start in
    // its own folder. The shell hands it to the command interpreter and the
    // package to the Windows installer.
    const std::string server = folder + "\\" + kServerTree;
    const std::string bin = server + "\\" + kServerScriptFolder + "\\";
    for (const std::string& program : {bin + kServerInstallScript, server + "\\" + kServerRuntimePackage}) {
        const auto started = reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, nullptr, program.c_str(), nullptr, bin.c_str(), SW_HIDE));
        Log(started > 32 ? "Started " + AnsiToUtf8(program)
                         : Format("Could not start %s (%d)", AnsiToUtf8(program).c_str(), static_cast<int>(started)));
    }
}
