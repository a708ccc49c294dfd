// The shortcut makers on Wine's shell: shortcuts written and read back
// through IShellLinkA, finding before creating, every failure with its
// message, and COM paired on every way out.
//
// Each test works in a folder of its own below the temporary folder; the
// desktop test removes the one shortcut it makes.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "base/Com.h"
#include "sysint/ShellLink.h"
#include "base/Text.h"
#include "tests/support/Folders.h"

namespace {

// ------------------------------------------------------------ files

bool FileExists(const std::string& path)
{
    // Counts only files. A missing path gives INVALID_FILE_ATTRIBUTES and a directory is excluded,
    // so a sub-folder named like a shortcut never reads as that shortcut existing.
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the bytes exactly as stored, so comparing two reads shows whether a
    // shortcut was rewritten.
    std::ifstream f(path, std::ios::binary);
    // The whole file is read through the stream buffer. A file that cannot be opened gives an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary, so the file holds exactly the given bytes; the tests use it to put a plain file
    // where a shortcut could be.
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Names of everything in a folder (hidden items too), sorted.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    // The pattern folder\* matches every entry, hidden ones included.
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
    // A missing folder gives an empty listing rather than a failure.
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string n = d.cFileName;
        // The two directory pseudo-entries are not contents and are left out.
        if (n != "." && n != "..")
            names.push_back(n);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    // Sorting makes the result comparable with a literal vector, whatever order the file system
    // enumerates in.
    std::sort(names.begin(), names.end());
    return names;
}

using testfs::RemoveTree;

// ------------------------------------------------------- reading links

struct LinkFields {
    std::string target, arguments, iconFile;
    // Stays -1 unless GetIconLocation writes it, as when ReadLink fails and returns a default
    // LinkFields.
    int iconIndex = -1;
    std::string workingDirectory, description;
};

LinkFields FieldsOf(IShellLinkA* link)
{
    LinkFields f;
    // One buffer is shared by every getter. Each call passes its full size, so no getter can
    // overrun it.
    char buf[MAX_PATH * 2];
    // Clearing the first character before each call means a getter that fails without writing
    // yields an empty string, not the previous field's text.
    auto get = [&](auto&& call) -> std::string {
        buf[0] = '\0';
        call();
        return buf;
    };
    // SLGP_RAWPATH asks for the target as stored, without expanding environment variables.
    f.target = get([&] { link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH); });
    f.arguments = get([&] { link->GetArguments(buf, sizeof buf); });
    // The icon index is written straight into the result through its pointer, beside the icon file
    // text.
    f.iconFile = get([&] { link->GetIconLocation(buf, sizeof buf, &f.iconIndex); });
    f.workingDirectory = get([&] { link->GetWorkingDirectory(buf, sizeof buf); });
    f.description = get([&] { link->GetDescription(buf, sizeof buf); });
    return f;
}

// A shortcut file read back through a link object of its own.
LinkFields ReadLink(const std::string& path)
{
    // Declared before the two ComPtrs, so they are destroyed first and both interfaces are
    // released while this scope still holds COM.
    ComScope com;
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> file;
    // The chain stops at the first failure: create a link object, ask it for IPersistFile, then
    // load the path converted to wide text.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())) ||
        FAILED(link.As(file)) || FAILED(file->Load(AnsiToWide(path).c_str(), STGM_READ))) {
        // A failed load is reported and returns empty fields, so the caller's comparisons then
        // fail visibly.
        ADD_FAILURE() << "cannot load " << path;
        return {};
    }
    return FieldsOf(link.get());
}

// ------------------------------------------------------- the COM seam

// Wraps a real link object: records the property setters in their order
// and can refuse IPersistFile.
class RecordingLink : public IShellLinkA {
public:
    // inner_ owns the real object's reference. calls_ points at a vector it does not own
    // (CountingCom::calls). persistable_ decides whether IPersistFile is handed out.
    RecordingLink(ComPtr<IShellLinkA> inner, std::vector<std::string>* calls, bool persistable)
        : inner_(std::move(inner)), calls_(calls), persistable_(persistable)
    {
    }

    // The out pointer is cleared first, so every refused interface leaves a null behind.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Only IUnknown and IShellLinkA return the wrapper itself, with a reference added for the
        // caller.
        if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
            *out = static_cast<IShellLinkA*>(this);
            AddRef();
            return S_OK;
        }
        // IPersistFile comes from the inner object, so Save and Load act on the real link that
        // received the forwarded setters.
        if (iid == IID_IPersistFile && persistable_)
            return inner_->QueryInterface(iid, out);
        // Every other interface is refused, and so is IPersistFile when persistable_ is false;
        // that produces the "no IPersistFile" cases.
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the pointer CountingCom::Create hands out. The tests check Release
    // returns 0, meaning the caller held the only reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        // Deleting the wrapper destroys inner_, which releases the real link object as well.
        if (left == 0)
            delete this;
        return left;
    }

    // Getters are forwarded unrecorded; only setters are recorded, since the tests compare the
    // order in which the shortcut code sets properties.
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR a, int b, WIN32_FIND_DATAA* c, DWORD d) override
    {
        return inner_->GetPath(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* a) override { return inner_->GetIDList(a); }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE a) override { return Record("SetIDList()", inner_->SetIDList(a)); }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR a, int b) override { return inner_->GetDescription(a, b); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR a) override
    {
        // The text is recorded as passed, so an empty description is recorded as
        // "SetDescription()".
        return Record("SetDescription(" + std::string(a) + ")", inner_->SetDescription(a));
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR a, int b) override { return inner_->GetWorkingDirectory(a, b); }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR a) override
    {
        return Record("SetWorkingDirectory(" + std::string(a) + ")", inner_->SetWorkingDirectory(a));
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR a, int b) override { return inner_->GetArguments(a, b); }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR a) override
    {
        return Record("SetArguments(" + std::string(a) + ")", inner_->SetArguments(a));
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* a) override { return inner_->GetHotkey(a); }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD a) override { return Record("SetHotkey()", inner_->SetHotkey(a)); }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* a) override { return inner_->GetShowCmd(a); }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int a) override { return Record("SetShowCmd()", inner_->SetShowCmd(a)); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR a, int b, int* c) override
    {
        return inner_->GetIconLocation(a, b, c);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR a, int b) override
    {
        // With a file and an index, e.g. "C:\App\velkor.exe" and 0, this records
        // "SetIconLocation(C:\App\velkor.exe,0)".
        return Record("SetIconLocation(" + std::string(a) + "," + std::to_string(b) + ")",
                      inner_->SetIconLocation(a, b));
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR a, DWORD b) override
    {
        return Record("SetRelativePath()", inner_->SetRelativePath(a, b));
    }
    HRESULT STDMETHODCALLTYPE Resolve(HWND a, DWORD b) override { return inner_->Resolve(a, b); }
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR a) override
    {
        return Record("SetPath(" + std::string(a) + ")", inner_->SetPath(a));
    }

private:
    // Private, so only Release can destroy the object.
    virtual ~RecordingLink() = default;
    // The inner call has already run as an argument. The call is recorded whether it succeeded or
    // not, and its HRESULT is returned unchanged.
    HRESULT Record(std::string call, HRESULT hr)
    {
        calls_->push_back(std::move(call));
        return hr;
    }

    ComPtr<IShellLinkA> inner_;
    std::vector<std::string>* calls_;
    bool persistable_;
    ULONG refs_ = 1;
};

// How the link object comes about in one case.
enum class Creation { Real, Recorded, WithoutPersistFile, Refused };

// The apartment calls counted, and CoCreateInstance as the case wants it.
struct CountingCom {
    // Only successful calls count, because only those must be matched by CoUninitialize;
    // RPC_E_CHANGED_MODE is a failure and is not counted.
    static inline int inits = 0;   // CoInitialize calls that succeeded
    // Every call counts, so a CoUninitialize without a matching successful CoInitialize shows up
    // as a mismatch.
    static inline int uninits = 0;
    static inline Creation creation = Creation::Real;
    // The recorded setters, filled by RecordingLink through its calls_ pointer.
    static inline std::vector<std::string> calls;

    static HRESULT WINAPI CoInit(LPVOID reserved)
    {
        const HRESULT hr = ::CoInitialize(reserved);
        if (SUCCEEDED(hr))
            ++inits;
        return hr;
    }
    static void WINAPI CoUninit()
    {
        ++uninits;
        ::CoUninitialize();
    }
    static HRESULT WINAPI Create(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out)
    {
        // The refusal sets a last-error code of its own, so the expected message can check that
        // this code, not a later one, reaches the text.
        if (creation == Creation::Refused) {
            // What the message must carry: this code, not one a later call
            // leaves behind.
            SetLastError(ERROR_FILE_NOT_FOUND);
            *out = nullptr;
            // REGDB_E_CLASSNOTREG is 0x80040154, the value kRefusedCreation prints as hres.
            return REGDB_E_CLASSNOTREG;
        }
        const HRESULT hr = ::CoCreateInstance(clsid, outer, context, iid, out);
        // Failures and the Real case pass through untouched; only Recorded and WithoutPersistFile
        // wrap the object.
        if (FAILED(hr) || creation == Creation::Real)
            return hr;
        // The new object's one reference is attached without AddRef and moved into the wrapper.
        // The wrapper then replaces *out, so the caller still holds exactly one reference.
        auto inner = ComPtr<IShellLinkA>::Attach(static_cast<IShellLinkA*>(*out));
        *out = static_cast<IShellLinkA*>(
            new RecordingLink(std::move(inner), &calls, creation == Creation::Recorded));
        return hr;
    }

    // The counters, the creation mode and the recorded calls are static and shared by every test.
    // Each test must call this before its counted call, and the returned hooks read them.
    static ShellLinkCom Com(Creation how)
    {
        inits = uninits = 0;
        creation = how;
        calls.clear();
        // The hooks in the order ShellLinkCom takes them: initialise, uninitialise, create.
        return {CoInit, CoUninit, Create};
    }
};

// Whether this thread is left in a COM apartment.
bool ThreadInApartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // CoGetApartmentType answers CO_E_NOTINITIALIZED only when the thread is in no apartment; any
    // other result counts as inside one.
    return CoGetApartmentType(&type, &qualifier) != CO_E_NOTINITIALIZED;
}

std::string SystemText(DWORD code)
{
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // through the cast pointer.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // No message for the code gives an empty string. Otherwise the text is kept as the system
    // formats it, line ending included.
    std::string s = text ? text : "";
    // The system allocated the buffer, so it is freed with LocalFree.
    LocalFree(text);
    return s;
}

// ------------------------------------------------------------- fixture

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // Each test gets its own folder named after the test, so tests never see each other's
        // shortcuts.
        folder_ = std::string(temp) + "zp-lnk-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised test names contain '/', e.g. "HoldsTheGivenPropertiesSetInOrder/0", which
        // a folder name cannot hold.
        for (char& c : folder_)
            if (c == '/')
                c = '-';
        // Leftovers from an earlier run are removed first; otherwise CreateDirectoryA would fail
        // on an existing folder.
        RemoveTree(folder_);
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    }
    void TearDown() override { RemoveTree(folder_); }

    // A shortcut made the plain way, for the tests that need one to find.
    std::string Make(const std::string& linkName, const std::string& target, const std::string& arguments = "")
    {
        std::string path;
        // Made with the default COM hooks and createIfMissing set, with the target also as its
        // icon, index 0.
        CreateShortcutInDirectory(nullptr, target, arguments, target, 0, linkName, folder_, true, nullptr, path);
        EXPECT_TRUE(FileExists(path)) << linkName;
        return path;
    }

    std::string folder_;
};

// -------------------------------------------------- what a new one holds

struct Properties {
    const char* name;
    const char* target;
    const char* arguments;
    const char* iconFile;
    int iconIndex;
    std::vector<std::string> calls; // the setters, in their order
    // Optional because a relative target such as "velkor.exe" reads back made absolute by the
    // shell.
    const char* readTarget;         // null: not compared (made absolute by the shell)
    const char* workingDirectory;
};

std::ostream& operator<<(std::ostream& os, const Properties& p) { return os << p.name; }

class NewShortcut : public Shortcuts, public ::testing::WithParamInterface<Properties> {};

TEST_P(NewShortcut, HoldsTheGivenPropertiesSetInOrder)
{
    const Properties& p = GetParam();
    std::string path;
    // The hooks are built from CountingCom in the argument list, so the counters and the recorded
    // calls are fresh for this call.
    CreateShortcutInDirectory(nullptr, p.target, p.arguments, p.iconFile, p.iconIndex, "Velkor", folder_, true,
                              nullptr, path, CountingCom::Com(Creation::Recorded));
    // The link name gains the .lnk extension in the given folder.
    EXPECT_EQ(path, folder_ + "\\Velkor.lnk");
    EXPECT_EQ(CountingCom::calls, p.calls);
    ASSERT_TRUE(FileExists(path));
    const LinkFields f = ReadLink(path);
    if (p.readTarget) {
        EXPECT_EQ(f.target, p.readTarget);
    }
    EXPECT_EQ(f.arguments, p.arguments);
    EXPECT_EQ(f.iconFile, p.iconFile);
    // The index is compared only when an icon file was given, since no SetIconLocation call is
    // made otherwise.
    if (*p.iconFile) {
        EXPECT_EQ(f.iconIndex, p.iconIndex);
    }
    EXPECT_EQ(f.workingDirectory, p.workingDirectory);
    // Every case records SetDescription() with empty text, so the read-back description is always
    // empty.
    EXPECT_EQ(f.description, "");
}

// The working directory is the target's folder. "C:\App\velkor.exe" gives "C:\App", and a target
// in a drive root gives "C:" with no backslash. A target without a folder sets no working
// directory, an empty target is never set, and SetArguments and SetIconLocation appear only for
// non-empty text.
const Properties kProperties[] = {
    {"target in a folder",
     "C:\\App\\velkor.exe",
     "",
     "C:\\App\\velkor.exe",
     0,
     {"SetPath(C:\\App\\velkor.exe)", "SetDescription()", "SetIconLocation(C:\\App\\velkor.exe,0)",
      "SetWorkingDirectory(C:\\App)"},
     "C:\\App\\velkor.exe",
     "C:\\App"},
    {"target in a drive's root",
     "C:\\velkor.exe",
     "",
     "C:\\velkor.exe",
     0,
     {"SetPath(C:\\velkor.exe)", "SetDescription()", "SetIconLocation(C:\\velkor.exe,0)", "SetWorkingDirectory(C:)"},
     "C:\\velkor.exe",
     "C:"},
    {"arguments and another icon",
     "C:\\Tools\\Sub\\velkor.exe",
     "/s -x \"two words\"",
     "C:\\Tools\\icons.dll",
     3,
     {"SetPath(C:\\Tools\\Sub\\velkor.exe)", "SetDescription()", "SetArguments(/s -x \"two words\")",
      "SetIconLocation(C:\\Tools\\icons.dll,3)", "SetWorkingDirectory(C:\\Tools\\Sub)"},
     "C:\\Tools\\Sub\\velkor.exe",
     "C:\\Tools\\Sub"},
    {"target without a folder, no icon", "velkor.exe", "", "", 0, {"SetPath(velkor.exe)", "SetDescription()"},
     nullptr, ""},
    {"no target at all", "", "", "", 0, {"SetDescription()"}, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, NewShortcut, ::testing::ValuesIn(kProperties));

// --------------------------------------------------- finding, not writing

TEST_F(Shortcuts, ExistingShortcutIsReportedAndLeftAsItIs)
{
    const std::string made = Make("Velkor", "C:\\Old\\velkor.exe");
    // A byte snapshot, so any rewrite by the next call shows even if the fields read the same.
    const std::string bytes = ReadBytes(made);

    ComScope com; // the caller keeps COM to use the link object it asked for
    IShellLinkA* link = nullptr;
    std::string path;
    // Target, arguments and icon all differ from the existing shortcut, so any of them being
    // applied would change the file.
    CreateShortcutInDirectory(nullptr, "C:\\New\\velkor.exe", "/upgrade", "C:\\New\\other.ico", 4, "Velkor", folder_,
                              true, &link, path);
    EXPECT_EQ(path, made);
    EXPECT_TRUE(ReadBytes(made) == bytes) << "the existing shortcut was rewritten";
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Velkor.lnk"});
    ASSERT_NE(link, nullptr);
    const LinkFields f = FieldsOf(link);
    EXPECT_EQ(f.target, "C:\\Old\\velkor.exe") << "the loaded object is the existing shortcut";
    EXPECT_EQ(f.arguments, "");
    // A result of 0 means the returned object had exactly one reference, the caller's.
    EXPECT_EQ(link->Release(), 0u) << "the caller holds the only reference";
}

TEST_F(Shortcuts, OnlyTheExactDisplayNameMatches)
{
    const std::string made = Make("Velkor Link", "C:\\App\\velkor.exe");
    // Each name differs from the made one only by case, a trailing blank, a missing word or an
    // added extension. None may match, and createIfMissing is false.
    for (const char* name : {"velkor link", "VELKOR LINK", "Velkor", "Velkor Link ", "Velkor Link.lnk"}) {
        SCOPED_TRACE(name);
        // The sentinel shows the path is set to empty on no match rather than left alone.
        std::string path = "(untouched)";
        CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, name, folder_, false, nullptr, path);
        EXPECT_EQ(path, "") << "no match, nothing created";
    }
    std::string path;
    CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Velkor Link", folder_, false, nullptr, path);
    EXPECT_EQ(path, made);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Velkor Link.lnk"});
}

TEST_F(Shortcuts, FileThatIsNoShortcutUnderTheLinkNameIsNotLoadable)
{
    // A plain file whose display name is the link name.
    WriteBytes(folder_ + "\\Velkor", "not a shortcut");
    std::string path = "(untouched)";
    // A non-null sentinel shows the out pointer is cleared to null when the call throws.
    IShellLinkA* link = reinterpret_cast<IShellLinkA*>(1);
    try {
        CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Velkor", folder_, true, &link, path);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error loading the existing IShellLink");
    }
    // On a throw the path keeps the caller's value; only success writes it.
    EXPECT_EQ(path, "(untouched)");
    EXPECT_EQ(link, nullptr);
    // The unloadable file is neither overwritten nor joined by a new shortcut.
    EXPECT_EQ(ReadBytes(folder_ + "\\Velkor"), "not a shortcut");
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Velkor"});
}

// Sub-folders and hidden items are not looked at: a new shortcut is made
// beside them.
TEST_F(Shortcuts, FoldersAndHiddenItemsAreNeverTakenForTheShortcut)
{
    // A folder named Velkor and a hidden file named Hidden; each must be skipped and a new .lnk
    // made beside it.
    ASSERT_TRUE(CreateDirectoryA((folder_ + "\\Velkor").c_str(), nullptr));
    WriteBytes(folder_ + "\\Hidden", "not a shortcut");
    SetFileAttributesA((folder_ + "\\Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    for (const char* name : {"Velkor", "Hidden"}) {
        SCOPED_TRACE(name);
        std::string path;
        CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, name, folder_, true, nullptr, path);
        EXPECT_EQ(path, folder_ + "\\" + name + ".lnk");
        EXPECT_TRUE(FileExists(path));
    }
}

TEST_F(Shortcuts, LinkNameWithASubFolderWritesIntoItWhenItExists)
{
    ASSERT_TRUE(CreateDirectoryA((folder_ + "\\Maker").c_str(), nullptr));
    std::string path;
    CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Maker\\Velkor", folder_, true, nullptr, path);
    // The sub-folder in the link name is kept: "Maker\Velkor" becomes folder\Maker\Velkor.lnk.
    EXPECT_EQ(path, folder_ + "\\Maker\\Velkor.lnk");
    EXPECT_EQ(ReadLink(path).target, "C:\\App\\velkor.exe");

    // A missing sub-folder: the save fails, which is not an error, and no
    // path is reported for a file that does not exist.
    path = "(untouched)";
    CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Missing\\Velkor", folder_, true, nullptr,
                              path);
    EXPECT_EQ(path, "");
    // Only the sub-folder made at the start is there; the failed save left no file.
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Maker"});
}

TEST_F(Shortcuts, SpecialFolderShortcutIsMadeOnceAndThenFound)
{
    const std::string desktop = SpecialFolderPath(CSIDL_DESKTOP);
    ASSERT_FALSE(desktop.empty());
    const std::string expected = desktop + "\\zp shortcut test.lnk";
    // A shortcut left by an earlier run would be found instead of made.
    DeleteFileA(expected.c_str());
    // Deletes the desktop shortcut on every way out of the test, failed assertions included.
    struct Cleanup {
        std::string path;
        ~Cleanup() { DeleteFileA(path.c_str()); }
    } cleanup{expected};

    std::string path;
    CreateShortcutInSpecialFolder(nullptr, "C:\\App\\velkor.exe", "", "C:\\App\\velkor.exe", 0, "zp shortcut test",
                                  CSIDL_DESKTOP, true, nullptr, path);
    EXPECT_EQ(path, expected);
    const LinkFields f = ReadLink(expected);
    EXPECT_EQ(f.target, "C:\\App\\velkor.exe");
    EXPECT_EQ(f.arguments, "");
    EXPECT_EQ(f.iconFile, "C:\\App\\velkor.exe");
    EXPECT_EQ(f.iconIndex, 0);
    // Derived from the target's folder, as for a shortcut in an ordinary folder.
    EXPECT_EQ(f.workingDirectory, "C:\\App");
    EXPECT_EQ(f.description, "");

    const std::string bytes = ReadBytes(expected);
    path.clear();
    // A different target and arguments, with createIfMissing set, must still find the first
    // shortcut and leave it unchanged.
    CreateShortcutInSpecialFolder(nullptr, "D:\\Other\\velkor.exe", "/x", "", 0, "zp shortcut test", CSIDL_DESKTOP,
                                  true, nullptr, path);
    EXPECT_EQ(path, expected) << "found on the desktop";
    EXPECT_TRUE(ReadBytes(expected) == bytes) << "the desktop shortcut was rewritten";
    EXPECT_EQ(ReadLink(expected).target, "C:\\App\\velkor.exe");
}

// ------------------------------------------------- every way out, paired

struct WayOut {
    const char* name;
    // Fills the test folder before the call; null leaves it empty.
    std::function<void(const std::string& folder)> prepare;
    const char* linkName;
    bool createIfMissing;
    Creation creation;
    bool specialFolderWithoutPath; // the computer: an id list, no path
    const char* message;           // thrown, or null
    // Null where a message is expected, since nothing is reported then.
    const char* reportedFile;      // the path reported on success, in the folder ("" for none)
};

std::ostream& operator<<(std::ostream& os, const WayOut& w) { return os << w.name; }

void ExistingShortcut(const std::string& folder)
{
    std::string path;
    // Uses the default hooks, and runs before the counted hooks are built, so its own COM calls
    // never reach the counters.
    CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Velkor", folder, true, nullptr, path);
}

// The hres appears twice: in hex, then in decimal, where 0x80040154 is 2147746132. The system text
// of the code set by the refused creation follows the final colon.
const std::string kRefusedCreation = std::string("Couldn't get IShellLink to existing file. hres=80040154 ") +
                                     std::to_string(0x80040154ul) + ". psl=0. : ";

// A shortcut path longer than the shell can save to.
const std::string kLongName(300, 'v');

// "found" makes Velkor.lnk first and must report it. A plain file named Velkor cannot be loaded.
// CSIDL_DRIVES has no path, so making a shortcut there fails, while not creating reports an empty
// path.
const WayOut kWaysOut[] = {
    {"created", nullptr, "Velkor", true, Creation::Real, false, nullptr, "Velkor.lnk"},
    {"found", ExistingShortcut, "Velkor", true, Creation::Real, false, nullptr, "Velkor.lnk"},
    {"nothing found, nothing to create", nullptr, "Velkor", false, Creation::Real, false, nullptr, ""},
    {"existing: no link object", ExistingShortcut, "Velkor", true, Creation::Refused, false,
     "(composed with the system text)", nullptr},
    {"existing: no IPersistFile", ExistingShortcut, "Velkor", true, Creation::WithoutPersistFile, false,
     "Couldn't get a persist-file interface to the IShellLink for existing file", nullptr},
    {"existing: not a shortcut", [](const std::string& f) { WriteBytes(f + "\\Velkor", "text"); }, "Velkor", true,
     Creation::Real, false, "Error loading the existing IShellLink", nullptr},
    {"new: no link object", nullptr, "Velkor", true, Creation::Refused, false, "Unable to create shortcut file",
     nullptr},
    {"new: no IPersistFile", nullptr, "Velkor", true, Creation::WithoutPersistFile, false,
     "Unable to get IPersistFile interface on shortcut just created", nullptr},
    {"special folder without a path", nullptr, "Velkor", true, Creation::Real, true, "Unable to create shortcut file",
     nullptr},
    {"shortcut path too long", nullptr, kLongName.c_str(), true, Creation::Real, false,
     "Unable to create shortcut file", nullptr},
    {"special folder without a path, nothing to create", nullptr, "Velkor", false, Creation::Real, true, nullptr, ""},
};

class WaysOut : public Shortcuts, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WaysOut, ComIsPairedAndTheOutcomeReported)
{
    const WayOut& w = GetParam();
    // Preparation comes before the counters are reset at Com, so only the call under test is
    // counted.
    if (w.prepare)
        w.prepare(folder_);
    // Taken after preparing, so "nothing written" compares against the prepared folder.
    const std::vector<std::string> before = Listing(folder_);
    // The thread must start outside COM for "left as it found it" to mean outside COM afterwards.
    ASSERT_FALSE(ThreadInApartment());

    const ShellLinkCom com = CountingCom::Com(w.creation);
    std::string path = "(untouched)";
    // A non-null sentinel shows every way out sets the out pointer, to null on failure or when
    // nothing is found.
    IShellLinkA* link = reinterpret_cast<IShellLinkA*>(1);
    std::string message;
    bool thrown = false;
    try {
        if (w.specialFolderWithoutPath)
            CreateShortcutInSpecialFolder(nullptr, "C:\\App\\velkor.exe", "", "", 0, w.linkName, CSIDL_DRIVES,
                                          w.createIfMissing, &link, path, com);
        else
            CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, w.linkName, folder_,
                                      w.createIfMissing, &link, path, com);
    } catch (const Exception& e) {
        thrown = true;
        message = e.Message();
    }

    // Every path, the failing ones included, enters COM at least once.
    EXPECT_GE(CountingCom::inits, 1);
    // Each successful CoInitialize is matched by one CoUninitialize.
    EXPECT_EQ(CountingCom::uninits, CountingCom::inits);
    EXPECT_FALSE(ThreadInApartment()) << "the call left COM as it found it";
    if (w.message) {
        ASSERT_TRUE(thrown);
        // A message beginning with '(' marks the one case whose expected text is built from
        // kRefusedCreation and the system text.
        if (w.creation == Creation::Refused && std::string(w.message).front() == '(')
            EXPECT_EQ(message, kRefusedCreation + SystemText(ERROR_FILE_NOT_FOUND));
        else
            EXPECT_EQ(message, w.message);
        EXPECT_EQ(path, "(untouched)");
        EXPECT_EQ(link, nullptr);
        EXPECT_EQ(Listing(folder_), before) << "nothing written";
    } else {
        ASSERT_FALSE(thrown) << message;
        // An empty reportedFile means the call must clear the path to "" rather than leave the
        // sentinel.
        EXPECT_EQ(path, *w.reportedFile ? folder_ + "\\" + w.reportedFile : "");
        if (*w.reportedFile) {
            ASSERT_NE(link, nullptr);
            ComScope again; // releasing it needs COM on the thread
            // Confirms the returned object carries just the caller's reference.
            EXPECT_EQ(link->Release(), 0u) << "the caller holds the only reference";
        } else {
            EXPECT_EQ(link, nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaysOut, ::testing::ValuesIn(kWaysOut));

TEST_F(Shortcuts, CallersMultithreadedApartmentIsLeftAlone)
{
    // S_OK is required, so the thread was outside COM before and this test owns the MTA it enters.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::string path;
    CreateShortcutInDirectory(nullptr, "C:\\App\\velkor.exe", "", "", 0, "Velkor", folder_, true, nullptr, path,
                              CountingCom::Com(Creation::Real));
    EXPECT_EQ(path, folder_ + "\\Velkor.lnk");
    EXPECT_EQ(CountingCom::inits, 0) << "CoInitialize answers RPC_E_CHANGED_MODE";
    // CoInitialize failed, so no CoUninitialize may follow.
    EXPECT_EQ(CountingCom::uninits, 0);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    // The caller's apartment is still the multithreaded one after the call.
    EXPECT_EQ(type, APTTYPE_MTA);
    // Balances the CoInitializeEx above, leaving the thread outside COM for later tests.
    CoUninitialize();
}

// ------------------------------------------------------ display-name texts

TEST(StrRet, EveryKindGivesItsText)
{
    // STRRET_WSTR: the shell's string is taken over and freed.
    STRRET wide{};
    wide.uType = STRRET_WSTR;
    // Non-ASCII characters show that wide text passes through unchanged.
    const wchar_t name[] = L"K\u1EBF to\u00E1n";
    // Allocated with CoTaskMemAlloc because the function takes the string over and frees it.
    wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof name));
    memcpy(wide.pOleStr, name, sizeof name);
    EXPECT_EQ(TakeStrRetText(wide, nullptr), name);
    // Nulling the pointer after freeing keeps a second take from freeing it again.
    EXPECT_EQ(wide.pOleStr, nullptr);

    // STRRET_OFFSET: text inside the item's id list. An item of 12 bytes
    // (2 of size, 10 of data) holding "Velkor" at offset 4, then the
    // terminator.
    const unsigned char item[] = {12, 0, 0x31, 0, 'V', 'e', 'l', 'k', 'o', 'r', 0, 0, 0, 0};
    const auto* list = reinterpret_cast<LPCITEMIDLIST>(item);
    STRRET offset{};
    offset.uType = STRRET_OFFSET;
    offset.uOffset = 4;
    EXPECT_EQ(TakeStrRetText(offset, list), L"Velkor");
    // Offset 12 equals the item's size of 12 bytes, so it lands on the terminator instead of
    // inside the item.
    offset.uOffset = 12;
    EXPECT_EQ(TakeStrRetText(offset, list), L"") << "past the end of the id list";
    // Text that runs to the end of the list unterminated stops there.
    const unsigned char open[] = {8, 0, 0x31, 0, 'V', 'e', 'l', 'k', 0, 0};
    // In the 8-byte item, offset 4 leaves 4 bytes of text, so 4 characters come back.
    offset.uOffset = 4;
    EXPECT_EQ(TakeStrRetText(offset, reinterpret_cast<LPCITEMIDLIST>(open)), L"Velk");

    STRRET inPlace{};
    inPlace.uType = STRRET_CSTR;
    // STRRET_CSTR holds narrow text in the structure itself; it comes back as wide text.
    strcpy(inPlace.cStr, "Velkor.lnk");
    EXPECT_EQ(TakeStrRetText(inPlace, nullptr), L"Velkor.lnk");

    STRRET unknown{};
    // A uType that none of the kinds uses gives empty text.
    unknown.uType = 7;
    EXPECT_EQ(TakeStrRetText(unknown, nullptr), L"");
}

} // namespace
