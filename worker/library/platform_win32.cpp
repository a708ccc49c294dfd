#include "worker/library/win32_platform.h"

#include <shlobj.h>

#include <atomic>

#include "base/ExactText.h"
#include "base/Handles.h"
#include "core/zip/ZipRecords.h"
#include "worker/engine/temporary_name.h"

namespace {

class FileSource final : public ArchiveSource {
public:
    FileSource(UniqueFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override
    {
        if (offset > size_ || size > size_ - offset)
            return false;
        // Plain reads from the file pointer, which moves only when a read is
        // not where the last one ended: data is read front to back, and a
        // read at an OVERLAPPED position costs Wine a server round trip
        // (a hundred times the read itself).
        if (offset != position_) {
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(offset);
            if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN))
                return false;
            position_ = offset;
        }
        auto* p = static_cast<std::uint8_t*>(buffer);
        while (size > 0) {
            const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
            DWORD got = 0;
            const BOOL ok = ReadFile(file_.get(), p, want, &got, nullptr);
            position_ += got;
            if (!ok || got == 0)
                return false;
            p += got;
            size -= got;
        }
        return true;
    }

private:
    UniqueFile file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

class FileOutput final : public OutputFile {
public:
    explicit FileOutput(UniqueFile file) : file_(std::move(file)) {}
    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        while (size > 0) {
            const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(file_.get(), data, want, &written, nullptr) || written == 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }
    TimeResult SetModifiedTime(std::uint16_t dosDate, std::uint16_t dosTime) override
    {
        FILETIME local, utc;
        if (!DosDateTimeToFileTime(dosDate, dosTime, &local))
            return {TimeStep::DosDateTime, GetLastError()};
        if (!LocalFileTimeToFileTime(&local, &utc))
            return {TimeStep::LocalFileTime, GetLastError()};
        if (!SetFileTime(file_.get(), nullptr, nullptr, &utc))
            return {TimeStep::SetFileTime, GetLastError()};
        return {};
    }
    bool Flush(std::uint32_t& error) override
    {
        if (FlushFileBuffers(file_.get()))
            return true;
        error = GetLastError();
        return false;
    }
    void Close() override { file_.reset(); }

private:
    UniqueFile file_;
};

std::string Convert(const std::string& text, UINT from, UINT to)
{
    if (text.empty())
        return text;
    const int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0)
        return text;
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
    const int narrow = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0)
        return text;
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, &out[0], narrow, nullptr, nullptr);
    return out;
}

// A temporary name is longer than most entry names, so beside a file deep
// in a folder it may pass the 260 characters the plain file functions take.
// The wide functions take a longer path in its "\\?\" form (absolute, "\"
// only); the ANSI ones never do, so temporary files go through the wide ones,
// with the path converted as the ANSI file functions would convert it.
std::wstring WidePath(const std::string& path)
{
    std::string p = path;
    if (p.size() >= MAX_PATH) {
        for (char& c : p)
            if (c == '/')
                c = '\\';
        if (p.size() >= 3 && p[1] == ':' && p[2] == '\\')
            p = "\\\\?\\" + p;
        else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\' && p.compare(0, 4, "\\\\?\\") != 0)
            p = "\\\\?\\UNC\\" + p.substr(2);
    }
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int n = MultiByteToWideChar(codePage, 0, p.data(), static_cast<int>(p.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, p.data(), static_cast<int>(p.size()), &wide[0], n);
    return wide;
}

class Win32HeldFolder final : public HeldFolder {
public:
    explicit Win32HeldFolder(UniqueFile folder) : folder_(std::move(folder)) {}
    // The attributes of what is held, 0 when they cannot be read.
    DWORD Attributes()
    {
        BY_HANDLE_FILE_INFORMATION info;
        return GetFileInformationByHandle(folder_.get(), &info) ? info.dwFileAttributes : 0;
    }
    bool StillPlain() override
    {
        const DWORD attributes = Attributes();
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }

private:
    UniqueFile folder_;
};

} // namespace

PathState Win32FileSystem::Query(const std::string& path)
{
    PathState state;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return state;
    state.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathState::Folder : PathState::File;
    // The attributes of a link or junction are its own, not its target's.
    state.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FILETIME local;
    SYSTEMTIME t;
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &t))
        state.modified = zipfmt::CalendarSeconds(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return state;
}

bool Win32FileSystem::CreateFolder(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

std::unique_ptr<HeldFolder> Win32FileSystem::HoldFolder(const std::string& path, HoldRefusal& refusal)
{
    // As itself (a link is opened, not followed), with read access so that
    // the hold counts against others' opens, and shared for reading only:
    // while it is held nobody can open it to rename or remove it (so no
    // link can take its place), nor to write to it.
    const std::wstring wide = WidePath(path);
    UniqueFile folder(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        refusal = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                      ? HoldRefusal::Link
                      : HoldRefusal::Failed;
        return nullptr;
    }
    auto held = std::make_unique<Win32HeldFolder>(std::move(folder));
    // The handle says what was opened; the name says it too where the
    // system opens what a link leads to even so (Wine, for a link made on
    // its Unix side). Held now, the name cannot change any more.
    const DWORD byName = GetFileAttributesW(wide.c_str());
    const DWORD byHandle = held->Attributes();
    const DWORD either = (byName == INVALID_FILE_ATTRIBUTES ? 0 : byName) | byHandle;
    if ((either & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = HoldRefusal::Link;
        return nullptr;
    }
    if (byName == INVALID_FILE_ATTRIBUTES || (byHandle & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = HoldRefusal::Failed;
        return nullptr;
    }
    return held;
}

std::unique_ptr<ArchiveSource> Win32FileSystem::OpenArchive(const std::string& path, std::uint32_t& error)
{
    UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
        error = GetLastError();
        return nullptr;
    }
    return std::make_unique<FileSource>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

std::unique_ptr<OutputFile> Win32FileSystem::CreateTemporary(const std::string& target, std::string& temporary,
                                                             std::uint32_t& error)
{
    static std::atomic<std::uint32_t> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const std::uint32_t random = MixRandom(static_cast<std::uint64_t>(now.QuadPart),
                                               (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) |
                                                   GetCurrentThreadId(),
                                               (static_cast<std::uint64_t>(counter.fetch_add(1)) << 32) |
                                                   GetTickCount());
        const std::string name = TemporaryNameBeside(target, random);
        // CREATE_NEW: never a file (or link) someone else put there, and
        // the file made is the name's own, never where a link leads.
        UniqueFile file(CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            temporary = name;
            return std::make_unique<FileOutput>(std::move(file));
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return nullptr;
}

bool Win32FileSystem::ReplaceWith(const std::string& temporary, const std::string& target, std::uint32_t& error)
{
    // A read-only file is replaced as it always was; it keeps its attribute
    // when it stays. A link is neither replaced nor has its attributes
    // changed (they might be those of what it leads to).
    const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ERROR_CANT_ACCESS_FILE;
        return false;
    }
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
        SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(WidePath(temporary).c_str(), WidePath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        if (readOnly)
            SetFileAttributesA(target.c_str(), attributes);
        return false;
    }
    return true;
}

void Win32FileSystem::RemoveTemporary(const std::string& temporary)
{
    DeleteFileW(WidePath(temporary).c_str());
}

bool Win32FileSystem::SetAttributes(const std::string& path, std::uint32_t attributes, std::uint32_t& error)
{
    if (!SetFileAttributesA(path.c_str(), attributes)) {
        error = GetLastError();
        return false;
    }
    SHChangeNotify(SHCNE_ATTRIBUTES, SHCNF_PATHA, path.c_str(), nullptr);
    return true;
}

std::string Win32FileSystem::FullPath(const std::string& path)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (n == 0 || n >= sizeof buffer)
        return path;
    return std::string(buffer, n);
}

std::string Win32FileSystem::ErrorText(std::uint32_t error)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string Win32CodePages::OemToAnsi(const std::string& text)
{
    return Convert(text, CP_OEMCP, CP_ACP);
}

std::string Win32CodePages::AnsiToOem(const std::string& text)
{
    return Convert(text, CP_ACP, CP_OEMCP);
}

std::optional<std::string> Win32CodePages::Utf8ToAnsi(const std::string& text)
{
    // Exactly or not at all, as the setup decides it.
    return Utf8ToAnsiExact(text);
}

std::string ModulePath(HMODULE module)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer)
        return std::string();
    return std::string(buffer, n);
}

std::string Win32Platform::LibraryPath()
{
    return ModulePath(library_);
}
