#include "archive/loader/CarriedCopy.h"

#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>

#include "base/SystemLibrary.h"
#include "base/Text.h"

namespace {

constexpr std::size_t kNameDigits = 32;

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

bool IsHexName(const std::wstring& name)
{
    const std::wstring prefix = AnsiToWide(TCarriedCopy::kFolderPrefix);
    if (name.size() != prefix.size() + kNameDigits || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!iswxdigit(name[i]))
            return false;
    return true;
}

// Deletes the files in a folder, then the folder; what cannot go stays.
void RemoveFolder(const std::wstring& folder) noexcept
{
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (find) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(find.get(), &found));
    }
    find.reset();
    RemoveDirectoryW(folder.c_str());
}

// The access list of a new private folder, inherited by what is made in it:
// full access for Administrators and SYSTEM when elevated, for the current
// user otherwise; protected, so nothing of the parent's list comes in.
std::wstring PrivateAccessList()
{
    if (ProcessIsElevated())
        return L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<std::uint8_t> buffer(needed);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed))
        return {};
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return {};
    const std::wstring list = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    return list;
}

// The private access list as creation attributes, freed on every path.
class PrivateAttributes {
public:
    PrivateAttributes()
    {
        const std::wstring list = PrivateAccessList();
        if (!list.empty() &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
            attributes_.lpSecurityDescriptor = descriptor_;
    }
    ~PrivateAttributes() { LocalFree(descriptor_); }
    PrivateAttributes(const PrivateAttributes&) = delete;
    PrivateAttributes& operator=(const PrivateAttributes&) = delete;

    bool Valid() const noexcept { return descriptor_ != nullptr; }
    SECURITY_ATTRIBUTES* Get() noexcept { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Makes a folder of a fresh random name below parent with the private
// access list, and opens it; its wide path, or empty.
std::wstring MakePrivateFolder(const Crypto& crypto, const std::wstring& parent, PrivateAttributes& attributes,
                               UniqueFile& handle)
{
    std::wstring made;
    // A name that exists already, or a folder gone before it could be
    // opened (taken for an abandoned one by another run), gets a new name.
    for (int attempt = 0; attempt < 3 && made.empty(); ++attempt) {
        std::uint8_t random[kNameDigits / 2];
        if (!crypto.Random(random, sizeof random))
            break;
        std::wstring name = AnsiToWide(TCarriedCopy::kFolderPrefix);
        for (std::uint8_t byte : random) {
            name += L"0123456789abcdef"[byte >> 4];
            name += L"0123456789abcdef"[byte & 15];
        }
        const std::wstring folder = parent + name;
        if (!CreateDirectoryW(folder.c_str(), attributes.Get()))
            continue;
        // Shared for reading and writing, never for deleting: the folder
        // cannot be renamed or removed while the copy lives.
        handle.reset(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (handle)
            made = folder;
        else
            RemoveDirectoryW(folder.c_str());
    }
    return made;
}

} // namespace

bool ProcessIsElevated() noexcept
{
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

void RemoveAbandonedCopies(const std::string& parent) noexcept
{
    const std::wstring wideParent = AnsiToWide(parent);
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW((wideParent + AnsiToWide(TCarriedCopy::kFolderPrefix) + L"*").c_str(), &found));
    if (!find)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsHexName(found.cFileName))
            continue;
        const std::wstring folder = wideParent + found.cFileName;
        // A live run holds its folder without sharing deletion: asking for
        // deletion fails then, and the folder is left to its owner. So it
        // does for a folder of another user's run that this one may not
        // touch.
        UniqueFile probe(CreateFileW(folder.c_str(), DELETE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!probe)
            continue;
        probe.reset();
        RemoveFolder(folder);
    } while (FindNextFileW(find.get(), &found));
}

bool TCarriedCopy::Write(const std::string& parent, const std::vector<std::uint8_t>& image, const char* fileName)
{
    Remove();
    const Crypto crypto;
    const auto digest = crypto.Sha256([&, offset = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable {
        const std::size_t n = std::min(size, image.size() - offset);
        std::memcpy(buffer, image.data() + offset, n);
        offset += n;
        return static_cast<long>(n);
    });
    if (!digest || parent.empty())
        return false;
    RemoveAbandonedCopies(parent);

    PrivateAttributes attributes;
    if (!attributes.Valid())
        return false;
    const std::wstring folder = MakePrivateFolder(crypto, AnsiToWide(parent), attributes, folderHandle_);
    if (folder.empty())
        return false;
    folder_ = WideToAnsi(folder);
    path_ = folder_ + "\\" + fileName;
    size_ = image.size();
    digest_ = *digest;

    bool written = false;
    {
        // Others may read while it is written, never write or delete. The
        // file gets the folder's list itself rather than by inheritance,
        // which not every file system applies.
        UniqueFile file(CreateFileW(AnsiToWide(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, attributes.Get(),
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        written = file.valid();
        for (std::size_t offset = 0; written && offset < image.size();) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(image.size() - offset, 1u << 20));
            DWORD done = 0;
            written = WriteFile(file.get(), image.data() + offset, chunk, &done, nullptr) && done == chunk;
            offset += done;
        }
    }
    // Read back as the loader will read it.
    if (written && Hold())
        return true;
    Remove();
    return false;
}

bool TCarriedCopy::Hold()
{
    held_.reset();
    if (path_.empty())
        return false;
    // Readers only, as the system's loader is: no writer, no deleting or
    // renaming while it is held.
    UniqueFile file(CreateFileW(AnsiToWide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != size_)
        return false;
    const auto digest = Crypto().Sha256([&](std::uint8_t* buffer, std::size_t count) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, static_cast<DWORD>(count), &got, nullptr))
            return -1L;
        return static_cast<long>(got);
    });
    if (!digest || *digest != digest_)
        return false;
    held_ = std::move(file);
    return true;
}

void TCarriedCopy::Release() noexcept
{
    held_.reset();
}

void TCarriedCopy::Remove() noexcept
{
    held_.reset();
    folderHandle_.reset();
    if (!folder_.empty())
        RemoveFolder(AnsiToWide(folder_));
    folder_.clear();
    path_.clear();
    size_ = 0;
    digest_ = {};
}

void TCarriedCopy::Keep() noexcept
{
    held_.reset();
    folderHandle_.reset();
    folder_.clear();
    path_.clear();
}
