#include "base/PrivateFolder.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>
#include <utility>
#include <vector>

#include "base/Security.h"
#include "base/SystemError.h"
#include "base/SystemLibrary.h"
#include "base/TempFolder.h"
#include "base/Text.h"

namespace {

std::string WithBackslash(std::string folder)
{
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

} // namespace

std::string FolderProblem::Text() const
{
    return folder + ": " + SystemErrorText(error);
}

// ------------------------------------------------------------ randomness

namespace {

// bcrypt is not one of the libraries Windows protects, so it is bound from
// the system folder at run time like any other.
class Crypto {
public:
    Crypto() noexcept
        : openProvider_(library_.Function<decltype(&BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider")),
          closeProvider_(library_.Function<decltype(&BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider")),
          createHash_(library_.Function<decltype(&BCryptCreateHash)>("BCryptCreateHash")),
          hashData_(library_.Function<decltype(&BCryptHashData)>("BCryptHashData")),
          finishHash_(library_.Function<decltype(&BCryptFinishHash)>("BCryptFinishHash")),
          destroyHash_(library_.Function<decltype(&BCryptDestroyHash)>("BCryptDestroyHash")),
          genRandom_(library_.Function<decltype(&BCryptGenRandom)>("BCryptGenRandom"))
    {
    }

    // Bytes from the system's generator.
    bool Random(std::uint8_t* out, ULONG count) const noexcept
    {
        return genRandom_ && BCRYPT_SUCCESS(genRandom_(nullptr, out, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    }

    // SHA-256 fed in pieces by read(buffer, size) -> bytes given, 0 at the
    // end, -1 on failure.
    template <class Read>
    std::optional<std::array<std::uint8_t, 32>> Sha256(Read&& read) const noexcept
    {
        if (!openProvider_ || !closeProvider_ || !createHash_ || !hashData_ || !finishHash_ || !destroyHash_)
            return std::nullopt;
        BCRYPT_ALG_HANDLE provider = nullptr;
        if (!BCRYPT_SUCCESS(openProvider_(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return std::nullopt;
        std::optional<std::array<std::uint8_t, 32>> result;
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCRYPT_SUCCESS(createHash_(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
            std::vector<std::uint8_t> buffer(64 * 1024);
            bool ok = true;
            for (;;) {
                const long got = read(buffer.data(), buffer.size());
                if (got <= 0) {
                    ok = got == 0;
                    break;
                }
                if (!BCRYPT_SUCCESS(hashData_(hash, buffer.data(), static_cast<ULONG>(got), 0))) {
                    ok = false;
                    break;
                }
            }
            std::array<std::uint8_t, 32> digest{};
            if (ok && BCRYPT_SUCCESS(finishHash_(hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
                result = digest;
            destroyHash_(hash);
        }
        closeProvider_(provider, 0);
        return result;
    }

private:
    SystemLibrary library_{L"bcrypt.dll"};
    decltype(&BCryptOpenAlgorithmProvider) openProvider_;
    decltype(&BCryptCloseAlgorithmProvider) closeProvider_;
    decltype(&BCryptCreateHash) createHash_;
    decltype(&BCryptHashData) hashData_;
    decltype(&BCryptFinishHash) finishHash_;
    decltype(&BCryptDestroyHash) destroyHash_;
    decltype(&BCryptGenRandom) genRandom_;
};

} // namespace

std::string RandomHex(std::size_t count)
{
    std::vector<std::uint8_t> random(count);
    if (!Crypto().Random(random.data(), static_cast<ULONG>(count)))
        return {};
    std::string text;
    for (std::uint8_t byte : random) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

// --------------------------------------- the setup's place, a file's identity

std::string ElevatedParentFolder()
{
    const std::wstring windows = SystemWindowsFolder();
    return windows.empty() ? std::string() : WideToAnsi(windows + L"\\CorvennaSetup");
}

bool IdentityOf(HANDLE file, FileIdentity& identity) noexcept
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// ------------------------------------------------------- removing safely

namespace {

DWORD AttributesOf(HANDLE file) noexcept
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// The attributes a folder's listing gives a name: a link shows there as a
// reparse point even where opening it would lead through it.
DWORD ListedAttributes(const std::wstring& path) noexcept
{
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW(path.c_str(), &found));
    return find ? found.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool DeleteThrough(HANDLE file) noexcept
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Opens a name as itself: a link is not followed where the system can help it.
UniqueFile OpenAsItself(const std::wstring& path, DWORD access, DWORD share) noexcept
{
    return UniqueFile(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Removes a link itself, when the handle is on the link; a system that
// opens the link's target instead (Wine) gets nothing removed.
void RemoveLink(const std::wstring& path) noexcept
{
    UniqueFile link = OpenAsItself(path, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!link)
        return;
    const DWORD attributes = AttributesOf(link.get());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        DeleteThrough(link.get());
}

// Deletes a plain file through a handle to itself; when expected is given,
// only when it is that file.
void RemoveFile(const std::wstring& path, const FileIdentity* expected) noexcept
{
    UniqueFile file = OpenAsItself(path, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!file)
        return;
    const DWORD attributes = AttributesOf(file.get());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        DeleteThrough(file.get()); // the link itself
        return;
    }
    FileIdentity identity;
    if (expected && (!IdentityOf(file.get(), identity) || identity != *expected))
        return;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    }
    DeleteThrough(file.get());
}

// Calls fn(name, attributes) for each entry of a folder, listed through a
// handle to it that has FILE_LIST_DIRECTORY: a folder held against
// deletion cannot be opened again to be listed by name.
template <class Fn>
void ForEachEntry(HANDLE folder, Fn&& fn)
{
    std::vector<LONGLONG> buffer(16 * 1024); // aligned for the records
    while (GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
        auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());
        for (;;) {
            fn(std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t)), entry->FileAttributes);
            if (entry->NextEntryOffset == 0)
                break;
            entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const std::uint8_t*>(entry) +
                                                                    entry->NextEntryOffset);
        }
    }
}

// Removes what a private folder (held through handle) holds: plain files
// go, links go as links (or stay), folders in it are not ours and stay.
void RemoveContents(const std::wstring& folder, HANDLE handle) noexcept
{
    ForEachEntry(handle, [&](const std::wstring& name, DWORD attributes) {
        if (name == L"." || name == L"..")
            return;
        const std::wstring path = folder + L"\\" + name;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            RemoveLink(path);
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            RemoveFile(path, nullptr);
    });
}

bool IsPrivateFolderName(const std::wstring& name)
{
    const std::wstring prefix = AnsiToWide(TPrivateFolder::kPrefix);
    if (name.size() != prefix.size() + 32 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](wchar_t c) { return iswxdigit(c) != 0; });
}

// Access to a folder that is held: listing, and deleting it at the end.
// Others may read and write in it, never delete or rename it.
constexpr DWORD kHeldFolderAccess = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool IsPlainFolder(HANDLE folder) noexcept
{
    const DWORD attributes = AttributesOf(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

UniqueFile OpenAdministratorsFolder(const std::wstring& path, const std::wstring& security, FolderProblem& problem)
{
    problem = FolderProblem{WideToAnsi(path), 0};
    SecurityDescriptor wanted(security);
    if (!wanted.Get()) {
        problem.error = GetLastError() ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
        return {};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted.Get(), FALSE};
    const bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        problem.error = GetLastError();
        return {};
    }
    // A link found under the name is not the setup's folder; nobody but an
    // administrator can put one there, and it is not followed.
    const DWORD listed = ListedAttributes(path);
    UniqueFile folder = OpenAsItself(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_LIST_DIRECTORY |
                                               FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     kHeldFolderShare);
    if (!folder) {
        problem.error = GetLastError();
        return {};
    }
    if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT) || !IsPlainFolder(folder.get())) {
        problem.error = ERROR_CANT_ACCESS_FILE;
        return {};
    }
    if (made)
        return folder;
    PSECURITY_DESCRIPTOR found = nullptr;
    const DWORD read = GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &found);
    const bool isPrivate = read == ERROR_SUCCESS && SecurityIsPrivate(found);
    LocalFree(found);
    if (isPrivate)
        return folder;
    // Not as the setup made it: made so again, through the handle that was
    // checked, before anything is made in it.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorOwner(wanted.Get(), &owner, &defaulted);
    GetSecurityDescriptorDacl(wanted.Get(), &present, &dacl, &defaulted);
    const DWORD set = SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                      owner, nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) {
        problem.error = set;
        return {};
    }
    return folder;
}

void RemoveAbandonedFolders(const std::string& parent) noexcept
{
    const std::wstring wideParent = AnsiToWide(WithBackslash(parent));
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW((wideParent + AnsiToWide(TPrivateFolder::kPrefix) + L"*").c_str(), &found));
    if (!find)
        return;
    do {
        if (!IsPrivateFolderName(found.cFileName))
            continue;
        const std::wstring path = wideParent + found.cFileName;
        // Somebody's link under the name of a private folder: it goes as a
        // link, and nothing it leads to is listed or touched.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            RemoveLink(path);
            continue;
        }
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // A live run holds its folder without sharing deletion: asking for
        // deletion fails then, and the folder is left to its owner. So it
        // does for a folder of another user's run that this one may not
        // touch.
        UniqueFile folder = OpenAsItself(path, kHeldFolderAccess, kHeldFolderShare);
        if (!folder || !IsPlainFolder(folder.get()))
            continue;
        // Swapped for a link since it was listed: left alone.
        const DWORD listed = ListedAttributes(path);
        if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        RemoveContents(path, folder.get());
        DeleteThrough(folder.get());
    } while (FindNextFileW(find.get(), &found));
}

// ------------------------------------------------------- the private folder

FolderProblem TPrivateFolder::Make(const std::string& parent)
{
    Remove();
    parent_ = parent;
    const bool elevated = ProcessIsElevated();
    std::string below;
    if (!parent.empty()) {
        below = WithBackslash(parent);
    } else if (elevated) {
        const std::string own = ElevatedParentFolder();
        FolderProblem problem;
        parentHandle_ = OpenAdministratorsFolder(AnsiToWide(own), PrivateSecurity(true), problem);
        if (!parentHandle_)
            return problem;
        below = own + "\\";
    } else {
        below = AnsiTempFolder();
        if (below.empty())
            return FolderProblem{WideToAnsi(SystemTempFolder()), ERROR_NO_UNICODE_TRANSLATION};
    }
    FolderProblem problem{below.substr(0, below.size() - 1), 0};
    RemoveAbandonedFolders(below);

    SecurityDescriptor wanted(PrivateSecurity(elevated));
    if (!wanted.Get()) {
        problem.error = ERROR_INVALID_SECURITY_DESCR;
        parentHandle_.reset();
        return problem;
    }
    attributes_.lpSecurityDescriptor = wanted.Get();
    // A name that exists already, or a folder that is not the one made by
    // the time it is opened, gets a new name.
    for (int attempt = 0; attempt < 3 && !folder_; ++attempt) {
        const std::string digits = RandomHex(16);
        if (digits.empty()) {
            problem.error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        const std::string path = below + kPrefix + digits;
        const std::wstring wide = AnsiToWide(path);
        if (!CreateDirectoryW(wide.c_str(), &attributes_)) {
            problem.error = GetLastError();
            if (problem.error == ERROR_ALREADY_EXISTS)
                continue;
            break;
        }
        UniqueFile folder = OpenAsItself(wide, kHeldFolderAccess, kHeldFolderShare);
        if (!folder || !IsPlainFolder(folder.get())) {
            problem.error = folder ? ERROR_CANT_ACCESS_FILE : GetLastError();
            continue;
        }
        folder_ = std::move(folder);
        path_ = path;
        problem.error = 0;
    }
    if (!folder_) {
        attributes_.lpSecurityDescriptor = nullptr;
        parentHandle_.reset();
        return problem;
    }
    descriptor_ = wanted.Release();
    return {};
}

std::string TPrivateFolder::FreshName(const std::string& prefix, const std::string& extension) const
{
    if (path_.empty())
        return {};
    const std::string digits = RandomHex(8);
    if (digits.empty())
        return {};
    return path_ + "\\" + prefix.substr(0, 3) + digits + extension;
}

SECURITY_ATTRIBUTES* TPrivateFolder::Attributes() noexcept
{
    return descriptor_ ? &attributes_ : nullptr;
}

void TPrivateFolder::Remove() noexcept
{
    if (folder_) {
        RemoveContents(AnsiToWide(path_), folder_.get());
        DeleteThrough(folder_.get());
        folder_.reset();
    }
    if (parentHandle_) {
        // The setup's own folder goes too once nothing is in it and no
        // other run holds it; it is the one that was checked, or it stays.
        FileIdentity held;
        const bool known = IdentityOf(parentHandle_.get(), held);
        parentHandle_.reset();
        const std::wstring parent = AnsiToWide(ElevatedParentFolder());
        UniqueFile again = OpenAsItself(parent, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kHeldFolderShare);
        FileIdentity now;
        if (known && again && IsPlainFolder(again.get()) && IdentityOf(again.get(), now) && now == held)
            DeleteThrough(again.get());
    }
    LocalFree(descriptor_);
    descriptor_ = nullptr;
    attributes_.lpSecurityDescriptor = nullptr;
    path_.clear();
    parent_.clear();
}

void TPrivateFolder::Keep() noexcept
{
    folder_.reset();
    // The elevated parent stays too: it is not empty.
    parentHandle_.reset();
    LocalFree(descriptor_);
    descriptor_ = nullptr;
    attributes_.lpSecurityDescriptor = nullptr;
    path_.clear();
    parent_.clear();
}

// --------------------------------------------------------- a private file

namespace {
// The pieces a file is written and checked in.
constexpr std::uint64_t kCheckPiece = 256 * 1024;
} // namespace

DWORD TPrivateFile::Write(TPrivateFolder& folder, const std::string& name, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t digested = 0;
    const auto digest = Crypto().Sha256([&](std::uint8_t* buffer, std::size_t room) {
        const std::size_t count = std::min(room, size - digested);
        std::copy(bytes + digested, bytes + digested + count, buffer);
        digested += count;
        return static_cast<long>(count);
    });
    if (!digest)
        return ERROR_INVALID_FUNCTION;
    const DWORD error = Create(folder, name, size, [bytes](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        std::copy(bytes + offset, bytes + offset + count, buffer);
        return DWORD{0};
    });
    if (error != 0)
        return error;
    digest_ = *digest;
    return HoldWritten();
}

DWORD TPrivateFile::Write(TPrivateFolder& folder, const std::string& name, std::uint64_t size, Source source)
{
    const DWORD error = Create(folder, name, size, source);
    if (error != 0)
        return error;
    source_ = std::move(source);
    return HoldWritten();
}

DWORD TPrivateFile::Create(TPrivateFolder& folder, const std::string& name, std::uint64_t size, const Source& source)
{
    Remove();
    if (!folder.Made() || !folder.Attributes())
        return ERROR_PATH_NOT_FOUND;
    const std::string path = folder.Path() + "\\" + name;
    // New, never over a file that is there; nobody else may open it while
    // it is written. It gets the folder's list itself rather than by
    // inheritance, which not every file system applies.
    UniqueFile file(CreateFileW(AnsiToWide(path).c_str(), GENERIC_WRITE, 0, folder.Attributes(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return GetLastError();
    path_ = path;
    size_ = size;
    DWORD error = IdentityOf(file.get(), identity_) ? 0 : GetLastError();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCheckPiece)));
    for (std::uint64_t offset = 0; error == 0 && offset < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
        error = source(offset, buffer.data(), count);
        DWORD done = 0;
        if (error == 0 && !WriteFile(file.get(), buffer.data(), static_cast<DWORD>(count), &done, nullptr))
            error = GetLastError();
        else if (error == 0 && done != count)
            error = ERROR_WRITE_FAULT;
        offset += count;
    }
    file.reset();
    if (error != 0)
        Remove();
    return error;
}

DWORD TPrivateFile::HoldWritten()
{
    // Read back as its readers will read it.
    if (Hold())
        return 0;
    Remove();
    return ERROR_FILE_INVALID;
}

bool TPrivateFile::Hold()
{
    held_.reset();
    if (path_.empty())
        return false;
    // For reading, as its readers open it: no writer, no deleting or
    // renaming while it is held.
    UniqueFile file(CreateFileW(AnsiToWide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FileIdentity identity;
    LARGE_INTEGER size{};
    if (!file || !IdentityOf(file.get(), identity) || identity != identity_ ||
        (AttributesOf(file.get()) & FILE_ATTRIBUTE_REPARSE_POINT) || !GetFileSizeEx(file.get(), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != size_)
        return false;
    const auto read = [&file](std::uint8_t* buffer, std::size_t count) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, static_cast<DWORD>(count), &got, nullptr))
            return -1L;
        return static_cast<long>(got);
    };
    if (source_) {
        std::vector<std::uint8_t> held(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kCheckPiece)));
        std::vector<std::uint8_t> given(held.size());
        for (std::uint64_t offset = 0; offset < size_;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, held.size()));
            std::size_t got = 0;
            while (got < count) {
                const long piece = read(held.data() + got, count - got);
                if (piece <= 0)
                    return false;
                got += static_cast<std::size_t>(piece);
            }
            if (source_(offset, given.data(), count) != 0 || std::memcmp(held.data(), given.data(), count) != 0)
                return false;
            offset += count;
        }
    } else {
        const auto digest = Crypto().Sha256(read);
        if (!digest || *digest != digest_)
            return false;
    }
    LARGE_INTEGER start{};
    SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
    held_ = std::move(file);
    return true;
}

void TPrivateFile::Remove() noexcept
{
    held_.reset();
    if (!path_.empty())
        RemoveFile(AnsiToWide(path_), &identity_);
    path_.clear();
    identity_ = {};
    size_ = 0;
    source_ = nullptr;
    digest_ = {};
}

void TPrivateFile::Keep() noexcept
{
    held_.reset();
    path_.clear();
    identity_ = {};
    size_ = 0;
    source_ = nullptr;
    digest_ = {};
}
