#include "archive/loader/CarriedCopy.h"

#include "base/Handles.h"
#include "base/SystemLibrary.h"
#include "base/Text.h"

bool TCarriedCopy::Write(TPrivateFolder& folder, const std::vector<std::uint8_t>& image)
{
    Remove();
    const std::string name = folder.FreshName("ZP_", ".dll");
    if (name.empty())
        return false;
    return file_.Write(folder, name.substr(name.find_last_of('\\') + 1), image.data(), image.size()) == 0;
}

namespace {

bool IdentityAt(const std::wstring& path, FileIdentity& identity) noexcept
{
    // Attributes only: no conflict with the holder or the loader.
    UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    return file && IdentityOf(file.get(), identity);
}

} // namespace

bool PathLeadsTo(const std::string& path, const FileIdentity& identity) noexcept
{
    FileIdentity found;
    return IdentityAt(AnsiToWide(path), found) && found == identity;
}

bool ModuleIsFile(HMODULE module, const FileIdentity& identity) noexcept
{
    if (!module)
        return false;
    // The file the system mapped the image from, by the name the system
    // gave it: "\Device\HarddiskVolume2\..." (opened through the global
    // root), or a DOS form "\??\C:\...".
    using MappedNameFn = DWORD(WINAPI*)(HANDLE, LPVOID, LPWSTR, DWORD);
    const auto mappedName = BoundFunction<MappedNameFn>(GetModuleHandleW(L"kernel32.dll"), "K32GetMappedFileNameW");
    std::wstring path;
    if (mappedName) {
        std::wstring name(32768, L'\0');
        const DWORD length = mappedName(GetCurrentProcess(), module, &name[0], static_cast<DWORD>(name.size()));
        if (length > 0 && length < name.size()) {
            name.resize(length);
            if (name.compare(0, 4, L"\\??\\") == 0)
                path = L"\\\\?\\" + name.substr(4);
            else if (name.compare(0, 1, L"\\") == 0)
                path = L"\\\\?\\GLOBALROOT" + name;
        }
    }
    if (path.empty()) {
        // Older systems: the name the module was loaded by.
        std::wstring name(32768, L'\0');
        const DWORD length = GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0 || length >= name.size())
            return false;
        name.resize(length);
        path = name;
    }
    FileIdentity found;
    return IdentityAt(path, found) && found == identity;
}
