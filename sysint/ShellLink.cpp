#include "sysint/ShellLink.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/Com.h"
#include "core/base/Exception.h"
#include "base/Text.h"

namespace {

// COM for the length of one call. S_OK and S_FALSE both count a reference
// that must be paired. RPC_E_CHANGED_MODE means the caller already runs this
// thread in the multithreaded apartment: the shell-link object works there
// as well, but that initialisation is the caller's, and uninitialising it
// here would pull COM from under the caller.
class Apartment {
public:
    explicit Apartment(const ShellLinkCom& com) noexcept : com_(com), result_(com.coInitialize(nullptr)) {}
    ~Apartment()
    {
        if (SUCCEEDED(result_))
            com_.coUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

private:
    const ShellLinkCom& com_;
    HRESULT result_;
};

// An item-id list the shell allocated, freed through the shell's allocator.
class IdList {
public:
    explicit IdList(ComPtr<IMalloc> allocator) noexcept : allocator_(std::move(allocator)) {}
    ~IdList() { reset(); }
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;

    LPITEMIDLIST get() const noexcept { return list_; }
    LPITEMIDLIST* put() noexcept
    {
        reset();
        return &list_;
    }
    explicit operator bool() const noexcept { return list_ != nullptr; }

    void reset() noexcept
    {
        if (list_)
            allocator_->Free(list_);
        list_ = nullptr;
    }

private:
    ComPtr<IMalloc> allocator_;
    LPITEMIDLIST list_ = nullptr;
};

// Memory the system allocated with LocalAlloc (FormatMessage's buffer).
class LocalText {
public:
    LocalText() noexcept = default;
    ~LocalText() { LocalFree(text_); }
    LocalText(const LocalText&) = delete;
    LocalText& operator=(const LocalText&) = delete;
    char* get() const noexcept { return text_; }
    // FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER writes the buffer's
    // address where the text would go.
    LPSTR put() noexcept { return reinterpret_cast<LPSTR>(&text_); }

private:
    char* text_ = nullptr;
};

// Bytes of an id list, terminator excluded.
size_t IdListSize(LPCITEMIDLIST list) noexcept
{
    size_t size = 0;
    for (auto* p = reinterpret_cast<const BYTE*>(list); list && reinterpret_cast<const SHITEMID*>(p)->cb != 0;) {
        const USHORT cb = reinterpret_cast<const SHITEMID*>(p)->cb;
        size += cb;
        p += cb;
    }
    return size;
}

// Where and under what name the shortcut lives, as the caller gave it.
struct Request {
    HWND owner;
    std::string targetPath;
    std::string arguments;
    std::string iconFile;
    int32_t iconIndex;
    std::string linkName;
    bool createIfMissing;
    bool wantLinkObject;
};

// Finds the folder for the search: its id list (null when it has none) and
// its file-system path (empty when it has none).
struct LinkFolder {
    explicit LinkFolder(const ComPtr<IMalloc>& allocator) : idList(allocator) {}
    IdList idList;
    std::wstring path;
    bool hasPath = false;
};

struct Outcome {
    ComPtr<IShellLinkA> link; // only when the caller asked for it
    std::string shortcutPath;
};

[[noreturn]] void ThrowCreationFailure(HRESULT hr, IShellLinkA* link, DWORD lastError)
{
    // The pointer value is printed as the 32-bit program prints it.
    char head[160];
    std::snprintf(head, sizeof head, "Couldn't get IShellLink to existing file. hres=%lx %lu. psl=%lx. ",
                  static_cast<unsigned long>(hr), static_cast<unsigned long>(hr),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(link)));
    LocalText systemText;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, lastError,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), systemText.put(), 0, nullptr);
    // No system text for the code: the message simply ends after ": ".
    throw Exception(std::string(head) + ": " + (systemText.get() ? systemText.get() : ""));
}

// The folder as a shell folder to enumerate: the desktop itself when the id
// list is empty (binding the desktop to an empty list is refused, yet that
// is how the desktop's own id list comes), else the desktop bound to it.
ComPtr<IShellFolder> BindFolder(IShellFolder* desktop, LPCITEMIDLIST folder)
{
    ComPtr<IShellFolder> bound;
    if (folder->mkid.cb == 0) {
        bound = ComPtr<IShellFolder>::Attach(desktop);
        desktop->AddRef();
        return bound;
    }
    if (FAILED(desktop->BindToObject(folder, nullptr, IID_IShellFolder, bound.put_void())))
        bound.reset();
    return bound;
}

// The parsing name of the last non-folder item of the folder whose in-folder
// display name is the wanted name, or an empty text. A folder that cannot be
// bound or enumerated holds nothing.
std::wstring FindExisting(HWND owner, IShellFolder* desktop, const IdList& folderIdList,
                          const ComPtr<IMalloc>& allocator, const std::wstring& wanted)
{
    std::wstring existing;
    ComPtr<IShellFolder> folder = BindFolder(desktop, folderIdList.get());
    if (!folder)
        return existing;
    ComPtr<IEnumIDList> items;
    if (FAILED(folder->EnumObjects(owner, SHCONTF_NONFOLDERS, items.put())) || !items)
        return existing;
    for (;;) {
        IdList item(allocator);
        // Only S_OK delivers an item; S_FALSE is the end, anything else an
        // error that ends the search just the same.
        if (items->Next(1, item.put(), nullptr) != S_OK || !item)
            break;
        STRRET name{};
        if (FAILED(folder->GetDisplayNameOf(item.get(), SHGDN_INFOLDER, &name)))
            break;
        if (TakeStrRetText(name, item.get()) != wanted)
            continue;
        STRRET parsing{};
        if (SUCCEEDED(folder->GetDisplayNameOf(item.get(), SHGDN_FORPARSING, &parsing))) {
            std::wstring path = TakeStrRetText(parsing, item.get());
            // A later match replaces an earlier one; a match without a
            // parsing name leaves the earlier one standing.
            if (!path.empty())
                existing = std::move(path);
        }
    }
    return existing;
}

ComPtr<IShellLinkA> NewLinkObject(const ShellLinkCom& com, HRESULT& hr)
{
    ComPtr<IShellLinkA> link;
    hr = com.coCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void());
    return link;
}

Outcome LoadExisting(const ShellLinkCom& com, const std::wstring& existing, bool wantLinkObject)
{
    HRESULT hr;
    ComPtr<IShellLinkA> link = NewLinkObject(com, hr);
    if (FAILED(hr) || !link) {
        // The thread's last error, before anything else can change it.
        const DWORD lastError = GetLastError();
        ThrowCreationFailure(hr, link.get(), lastError);
    }
    ComPtr<IPersistFile> file;
    if (FAILED(link.As(file)) || !file)
        throw Exception("Couldn't get a persist-file interface to the IShellLink for existing file");
    // Deny writers while it is read, so no half-written shortcut is loaded.
    if (FAILED(file->Load(existing.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE)))
        throw Exception("Error loading the existing IShellLink");
    Outcome outcome;
    if (wantLinkObject)
        outcome.link = std::move(link);
    outcome.shortcutPath = WideToAnsi(existing);
    return outcome;
}

// The target's folder, cut at its last backslash (C:\App\velkor.exe gives
// C:\App, C:\velkor.exe gives C:). The cut is made on the wide text: in a
// double-byte code page a backslash byte can be the second half of a
// character.
std::string WorkingDirectoryOf(const std::string& targetPath)
{
    const std::wstring wide = AnsiToWide(targetPath);
    const size_t cut = wide.rfind(L'\\');
    if (cut == std::wstring::npos)
        return {};
    return WideToAnsi(wide.substr(0, cut));
}

Outcome CreateNew(const ShellLinkCom& com, const Request& r, const LinkFolder& folder)
{
    // Without a folder path there is nowhere to write; a path the shell
    // cannot save to is refused here rather than cut to another name.
    const std::wstring shortcutPath = folder.path + L"\\" + AnsiToWide(r.linkName) + L".lnk";
    if (!folder.hasPath || shortcutPath.size() >= MAX_PATH)
        throw Exception("Unable to create shortcut file");
    const std::string workingDirectory = WorkingDirectoryOf(r.targetPath);

    HRESULT hr;
    ComPtr<IShellLinkA> link = NewLinkObject(com, hr);
    if (FAILED(hr) || !link)
        throw Exception("Unable to create shortcut file");
    // The setters' results are not examined: a shortcut with a property
    // missing is still better than none. Show command and hot key keep the
    // link object's defaults.
    if (!r.targetPath.empty())
        link->SetPath(r.targetPath.c_str());
    link->SetDescription("");
    if (!r.arguments.empty())
        link->SetArguments(r.arguments.c_str());
    if (!r.iconFile.empty())
        link->SetIconLocation(r.iconFile.c_str(), r.iconIndex);
    if (!workingDirectory.empty())
        link->SetWorkingDirectory(workingDirectory.c_str());

    ComPtr<IPersistFile> file;
    if (FAILED(link.As(file)) || !file)
        throw Exception("Unable to get IPersistFile interface on shortcut just created");
    Outcome outcome;
    // A failed save is not thrown (the installation goes on without that
    // shortcut), but no path is reported for a file that was not written.
    if (SUCCEEDED(file->Save(shortcutPath.c_str(), FALSE)))
        outcome.shortcutPath = WideToAnsi(shortcutPath);
    if (r.wantLinkObject)
        outcome.link = std::move(link);
    return outcome;
}

// Both makers: locate gives the folder, then the search, then loading or
// creating. Everything COM hands out is released inside the apartment; the
// link object the caller asked for leaves it as the caller's reference.
template <class Locate>
Outcome MakeShortcut(const ShellLinkCom& com, const Request& r, Locate locate)
{
    const Apartment apartment(com);
    // Without the shell's allocator no id list could be freed, and a search
    // that cannot run must not lead to overwriting a shortcut it would have
    // found: the call gives up.
    ComPtr<IMalloc> allocator;
    if (FAILED(SHGetMalloc(allocator.put())) || !allocator)
        throw Exception("Unable to create shortcut file");

    std::wstring existing;
    {
        ComPtr<IShellFolder> desktop;
        if (FAILED(SHGetDesktopFolder(desktop.put())))
            desktop.reset();
        LinkFolder folder(allocator);
        locate(desktop.get(), folder);
        if (desktop && folder.idList && folder.hasPath)
            existing = FindExisting(r.owner, desktop.get(), folder.idList, allocator, AnsiToWide(r.linkName));
        if (existing.empty()) {
            if (!r.createIfMissing)
                return {};
            return CreateNew(com, r, folder);
        }
    }
    return LoadExisting(com, existing, r.wantLinkObject);
}

void Deliver(Outcome outcome, IShellLinkA** linkObject, std::string& shortcutPath)
{
    if (linkObject)
        *linkObject = outcome.link.detach();
    shortcutPath = std::move(outcome.shortcutPath);
}

} // namespace

const ShellLinkCom& NativeShellLinkCom() noexcept
{
    static const ShellLinkCom com = {::CoInitialize, ::CoUninitialize, ::CoCreateInstance};
    return com;
}

std::wstring TakeStrRetText(STRRET& value, LPCITEMIDLIST item)
{
    switch (value.uType) {
    case STRRET_WSTR: {
        // The shell allocated the string with the COM task allocator.
        CoTaskMem<wchar_t> text;
        *text.put() = std::exchange(value.pOleStr, nullptr);
        return text.get() ? std::wstring(text.get()) : std::wstring();
    }
    case STRRET_OFFSET: {
        // ANSI text inside the item's own id list.
        const size_t size = IdListSize(item);
        if (value.uOffset >= size)
            return {};
        const char* text = reinterpret_cast<const char*>(item) + value.uOffset;
        return AnsiToWide(std::string_view(text, strnlen(text, size - value.uOffset)));
    }
    case STRRET_CSTR:
        return AnsiToWide(std::string_view(value.cStr, strnlen(value.cStr, sizeof value.cStr)));
    default:
        return {};
    }
}

void CreateShortcutInSpecialFolder(HWND ownerWindow, std::string targetPath, std::string arguments,
                                   std::string iconFile, int32_t iconIndex, std::string linkName, int32_t folderId,
                                   bool createIfMissing, IShellLinkA** linkObject, std::string& shortcutPath,
                                   const ShellLinkCom& com)
{
    if (linkObject)
        *linkObject = nullptr;
    const Request r{ownerWindow,   std::move(targetPath), std::move(arguments), std::move(iconFile),
                    iconIndex,     std::move(linkName),   createIfMissing,      linkObject != nullptr};
    Deliver(MakeShortcut(com, r,
                         [folderId](IShellFolder*, LinkFolder& folder) {
                             if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, folder.idList.put())))
                                 return;
                             // Virtual folders (the computer, the network)
                             // have an id list but no path.
                             // Wide: the ANSI path of a folder below a user
                             // name the code page cannot spell names nothing.
                             wchar_t path[MAX_PATH] = {};
                             if (folder.idList && SHGetPathFromIDListW(folder.idList.get(), path)) {
                                 folder.path = path;
                                 folder.hasPath = true;
                             }
                         }),
            linkObject, shortcutPath);
}

void CreateShortcutInDirectory(HWND ownerWindow, std::string targetPath, std::string arguments, std::string iconFile,
                               int32_t iconIndex, std::string linkName, std::string folderPath,
                               bool createIfMissing, IShellLinkA** linkObject, std::string& shortcutPath,
                               const ShellLinkCom& com)
{
    if (linkObject)
        *linkObject = nullptr;
    const Request r{ownerWindow,   std::move(targetPath), std::move(arguments), std::move(iconFile),
                    iconIndex,     std::move(linkName),   createIfMissing,      linkObject != nullptr};
    Deliver(MakeShortcut(com, r,
                         [&](IShellFolder* desktop, LinkFolder& folder) {
                             folder.path = AnsiToWide(folderPath);
                             folder.hasPath = true;
                             // The folder's id list for the search comes from
                             // its path; a path the shell cannot parse (a
                             // folder that does not exist) is searched as an
                             // empty folder.
                             if (!desktop || folder.path.empty())
                                 return;
                             std::wstring parsed = folder.path;
                             if (FAILED(desktop->ParseDisplayName(ownerWindow, nullptr, &parsed[0], nullptr,
                                                                  folder.idList.put(), nullptr)))
                                 folder.idList.reset();
                         }),
            linkObject, shortcutPath);
}

std::string SpecialFolderPath(int folderId)
{
    CoTaskMem<ITEMIDLIST> idList;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, idList.put())) || !idList.get())
        return {};
    // The desktop and the Start menu lie below the user's folder, whose
    // name the ANSI code page may not spell ("Nguyễn" at code page 1258):
    // then the folder's short name is its ANSI path.
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(idList.get(), path))
        return {};
    return AnsiPathOf(path);
}
