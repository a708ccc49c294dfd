// The firewall routines against fake firewall objects of the tests' own
// (real COM objects that count their references and record what is added),
// and against Wine's own firewall objects. Standard output is captured and
// compared line by line: the printed lines are the routines' only report.
#include <gtest/gtest.h>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Com.h"
#include "setup/procedures/Product.h"
#include "sysint/Firewall.h"
#include "base/Text.h"

namespace {

// Redirects the C runtime's standard output into a temporary file until
// Lines() is called.
class StdoutCapture {
public:
    // Points descriptor 1 at a fresh temporary file. GetTempFileNameA with a zero number creates
    // the file, so _open without _O_CREAT finds it. The old descriptor is duplicated first so that
    // Lines() can put it back.
    StdoutCapture()
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, "out", 0, path_);
        // Text the C runtime still holds in its buffer belongs to the real output; flushing before
        // the swap keeps it out of the capture.
        std::fflush(stdout);
        file_ = _open(path_, _O_RDWR | _O_BINARY | _O_TRUNC);
        saved_ = _dup(1);
        _dup2(file_, 1);
    }
    // Restores the output and deletes the file even when a test stops early on an ASSERT. After an
    // explicit Lines() call this does nothing more, because saved_ is already -1.
    ~StdoutCapture() { Lines(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // The lines written; a last line without its line feed is marked.
    std::vector<std::string> Lines()
    {
        // A second call finds saved_ at -1 and returns the lines already split, without touching
        // any descriptor.
        if (saved_ < 0)
            return lines_;
        // Whatever the routine printed through stdio must reach the file before descriptor 1 stops
        // pointing at it.
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        saved_ = -1;
        std::string text;
        char buffer[4096];
        // The writes through descriptor 1 moved the file's shared position to its end, so reading
        // starts again from the front.
        _lseek(file_, 0, SEEK_SET);
        for (int n; (n = _read(file_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        _close(file_);
        DeleteFileA(path_);
        // Splits at each '\n' and drops it. For example "a\nb" gives "a" and "b<no line feed>",
        // "a\n" gives only "a", and an empty file gives no lines.
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines_.push_back(text.substr(start, end - start));
        if (start < text.size())
            lines_.push_back(text.substr(start) + "<no line feed>");
        return lines_;
    }

private:
    // Filled by GetTempFileNameA. A file_ or saved_ of -1 means no descriptor is open.
    char path_[MAX_PATH] = {};
    int file_ = -1;
    int saved_ = -1;
    std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Fake firewall objects. They live on the test's stack with one reference
// held by the test; after a routine returns, each must be back at one.

template <class Interface>
class FakeDispatch : public Interface {
public:
    // Hands out the same pointer for IUnknown, IDispatch and the template's interface, each time
    // with a new reference. Any other interface gets a null pointer and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(Interface)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts only move up and down; nothing is ever freed, since the test owns the storage. A
    // routine that releases once too often leaves the count below one, and ExpectAllReleased
    // catches that.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
    // The routines never call through IDispatch, so these members only refuse.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // Hands out a new reference, as a COM getter does.
    template <class Out>
    HRESULT Give(Out** out)
    {
        // The reference is added before the pointer is handed out, so the caller owns one
        // reference and must release it. Out lets a call site pass a pointer to the interface type
        // it holds.
        AddRef();
        *out = this;
        return S_OK;
    }

    // Starts at one, the reference held by the test itself.
    long refs = 1;
};

// The caller owns and frees the copy. Only a failed allocation gives E_OUTOFMEMORY.
HRESULT CopyOut(const std::wstring& text, BSTR* out)
{
    *out = SysAllocString(text.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Keeps what the routine sets and answers the getters from it. The HRESULT fields let a test make
// one getter or setter fail, and a failing setter leaves the stored value unchanged.
class FakeApplication : public FakeDispatch<INetFwAuthorizedApplication> {
public:
    std::wstring name;
    std::wstring imagePath;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    HRESULT getEnabledResult = S_OK;
    HRESULT putImageResult = S_OK;
    HRESULT putNameResult = S_OK;

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return CopyOut(name, out); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override
    {
        if (FAILED(putNameResult))
            return putNameResult;
        // The length comes from the BSTR itself, so a null BSTR is stored as an empty string.
        name.assign(value, SysStringLen(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* out) override { return CopyOut(imagePath, out); }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR value) override
    {
        if (FAILED(putImageResult))
            return putImageResult;
        imagePath.assign(value, SysStringLen(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    // On the configured failure *out is left as the caller passed it.
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* out) override
    {
        if (FAILED(getEnabledResult))
            return getEnabledResult;
        *out = enabled;
        return S_OK;
    }
    // Never fails. The routines under test only read this flag from listed entries.
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override
    {
        enabled = value;
        return S_OK;
    }
};

// One call of Add, kept by value so that a test can compare all calls at once. The operator<<
// below lets gtest print a mismatch.
struct Added {
    std::wstring imagePath;
    std::wstring name;
    bool operator==(const Added& o) const { return imagePath == o.imagePath && name == o.name; }
};
std::ostream& operator<<(std::ostream& os, const Added& a)
{
    return os << "{" << WideToUtf8(a.imagePath) << ", " << WideToUtf8(a.name) << "}";
}

// listed answers Item by exact image path. addResults and addCalls shape and record Add.
class FakeApplications : public FakeDispatch<INetFwAuthorizedApplications> {
public:
    std::map<std::wstring, FakeApplication*> listed;
    // Add's answer for an image path; S_OK for any other.
    std::map<std::wstring, HRESULT> addResults;
    std::vector<Added> addCalls;

    HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
    // Reads the path and name back from the object it is given, so it records what the routine
    // actually set on the new entry. The getters' results are not checked, and the entry is never
    // added to listed.
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override
    {
        Bstr path, name;
        app->get_ProcessImageFileName(path.put());
        app->get_Name(name.put());
        addCalls.push_back({path.get(), name.get()});
        // A path absent from addResults is accepted with S_OK.
        auto it = addResults.find(path.get());
        return it == addResults.end() ? S_OK : it->second;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR) override { return E_NOTIMPL; }
    // A path that is not listed gives a null pointer and the not-found HRESULT. The NotListed case
    // shows the routine reads that as "disabled" rather than as an error.
    HRESULT STDMETHODCALLTYPE Item(BSTR path, INetFwAuthorizedApplication** out) override
    {
        auto it = listed.find(path);
        if (it == listed.end()) {
            *out = nullptr;
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        return it->second->Give(out);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

// failingListCall picks which get_AuthorizedApplications call fails. The AddApp cases rely on the
// first call being the enabled check and the second being the one used for adding.
class FakeProfile : public FakeDispatch<INetFwProfile> {
public:
    FakeApplications* applications = nullptr;
    // Which call of get_AuthorizedApplications fails (1 = the first), and how.
    int failingListCall = 0;
    HRESULT listFailure = E_UNEXPECTED;
    int listCalls = 0;

    HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** out) override
    {
        // listCalls counts failing calls too. With failingListCall at 0 the test never matches,
        // since the count is at least 1.
        if (++listCalls == failingListCall) {
            *out = nullptr;
            return listFailure;
        }
        return applications->Give(out);
    }
    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
};

class FakePolicy : public FakeDispatch<INetFwPolicy> {
public:
    FakeProfile* profile = nullptr;
    HRESULT result = S_OK;

    // A set failure result gives a null pointer and that HRESULT; otherwise the caller gets a new
    // reference to the profile.
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** out) override
    {
        if (FAILED(result)) {
            *out = nullptr;
            return result;
        }
        return profile->Give(out);
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override { return E_NOTIMPL; }
};

class FakeManager : public FakeDispatch<INetFwMgr> {
public:
    FakePolicy* policy = nullptr;
    HRESULT result = S_OK;

    // Works the same way as the policy's getter, one level up the chain.
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** out) override
    {
        if (FAILED(result)) {
            *out = nullptr;
            return result;
        }
        return policy->Give(out);
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*,
                                            VARIANT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*) override
    {
        return E_NOTIMPL;
    }
};

// The whole fake firewall, and the fake COM runtime that hands it out.
class FakeFirewall {
public:
    // The four objects form the chain manager, policy, profile, authorized applications, wired by
    // the constructor.
    FakeManager manager;
    FakePolicy policy;
    FakeProfile profile;
    FakeApplications applications;
    // A deque, so that adding an entry never moves the objects already handed out as pointers.
    std::deque<FakeApplication> created;

    // Returned by the fake CoInitializeEx whatever flags it is given. S_FALSE or
    // RPC_E_CHANGED_MODE stand for an apartment the caller already has.
    HRESULT initializeResult = S_OK;
    HRESULT managerResult = S_OK;
    HRESULT applicationResult = S_OK;
    // How the next new authorized-application objects answer their setters.
    HRESULT newPutImageResult = S_OK;
    HRESULT newPutNameResult = S_OK;

    // One element per CoInitializeEx call, in order.
    std::vector<DWORD> initializeFlags;
    int uninitializeCalls = 0;
    // Texts for calls with arguments the fake does not expect. ExpectAllReleased requires this
    // list to be empty.
    std::vector<std::string> misuse;

    // The static COM functions take no context, so they reach this instance through current_. Only
    // one FakeFirewall can be alive at a time, because a second one would take current_ over.
    FakeFirewall()
    {
        manager.policy = &policy;
        policy.profile = &profile;
        profile.applications = &applications;
        current_ = this;
    }
    ~FakeFirewall() { current_ = nullptr; }

    // The order is initialize, uninitialize, create, as FirewallCom's initializer list takes them.
    static FirewallCom Com() { return {CoInitializeEx, CoUninitialize, CoCreateInstance}; }

    // The entry lives in listedStore_ at a stable address. Listing the same path twice replaces
    // the map's pointer, but the first entry is still checked for its reference count.
    FakeApplication& List(const std::wstring& imagePath, VARIANT_BOOL enabled)
    {
        FakeApplication& app = listedStore_.emplace_back();
        app.enabled = enabled;
        applications.listed[imagePath] = &app;
        return app;
    }

    // Every reference the routines obtained was released.
    void ExpectAllReleased() const
    {
        // Each object is back at the single reference the test holds.
        EXPECT_EQ(manager.refs, 1) << "manager";
        EXPECT_EQ(policy.refs, 1) << "policy";
        EXPECT_EQ(profile.refs, 1) << "profile";
        EXPECT_EQ(applications.refs, 1) << "authorized applications";
        for (const FakeApplication& a : listedStore_)
            EXPECT_EQ(a.refs, 1) << "listed application";
        for (const FakeApplication& a : created)
            EXPECT_EQ(a.refs, 1) << "new application";
        EXPECT_EQ(misuse, std::vector<std::string>());
    }

private:
    // Records the flags and answers with initializeResult. A non-null reserved pointer is noted as
    // misuse.
    static HRESULT WINAPI CoInitializeEx(void* reserved, DWORD flags)
    {
        if (reserved)
            current_->misuse.push_back("CoInitializeEx reserved pointer");
        current_->initializeFlags.push_back(flags);
        return current_->initializeResult;
    }
    // Only counted, so a test can check that the uninitialize calls pair with the successful
    // initialize calls.
    static void WINAPI CoUninitialize() { ++current_->uninitializeCalls; }
    // Clears *out first, so every failure leaves a null pointer. Only an in-process server without
    // an outer object is expected; anything else is recorded as misuse.
    static HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
    {
        FakeFirewall& me = *current_;
        *out = nullptr;
        if (outer || context != CLSCTX_INPROC_SERVER)
            me.misuse.push_back("CoCreateInstance outer object or context");
        if (clsid == __uuidof(NetFwMgr) && iid == __uuidof(INetFwMgr)) {
            if (FAILED(me.managerResult))
                return me.managerResult;
            return me.manager.Give(reinterpret_cast<INetFwMgr**>(out));
        }
        if (clsid == __uuidof(NetFwAuthorizedApplication) && iid == __uuidof(INetFwAuthorizedApplication)) {
            if (FAILED(me.applicationResult))
                return me.applicationResult;
            // The setters' answers are copied when the entry is created, so a test has to set
            // newPutImageResult and newPutNameResult before the routine runs.
            FakeApplication& app = me.created.emplace_back();
            app.putImageResult = me.newPutImageResult;
            app.putNameResult = me.newPutNameResult;
            return app.Give(reinterpret_cast<INetFwAuthorizedApplication**>(out));
        }
        // Any other class or interface pair is refused with REGDB_E_CLASSNOTREG and noted as
        // misuse.
        me.misuse.push_back("CoCreateInstance of another class or interface");
        return REGDB_E_CLASSNOTREG;
    }

    // Set by the constructor and cleared by the destructor.
    static FakeFirewall* current_;
    std::deque<FakeApplication> listedStore_;
};

FakeFirewall* FakeFirewall::current_ = nullptr;

// The expected lines below spell this same path, so the two must change together.
const wchar_t kVelkor[] = L"C:\\Corvenna\\velkor.exe";
const char kEnabled[] = "Authorized application C:\\Corvenna\\velkor.exe is enabled in the firewall.";
const char kDisabled[] = "Authorized application C:\\Corvenna\\velkor.exe is disabled in the firewall.";
const char kNowEnabled[] = "Authorized application C:\\Corvenna\\velkor.exe is now enabled in the firewall.";

// ---------------------------------------------------------------------------
// WindowsFirewallAddApp (and through it WindowsFirewallAppIsEnabled)

struct AddCase {
    // arrange prepares the fake before the call. lines is the whole expected output. addCalled
    // expects exactly one Add with this path and the case's rule name.
    const char* label;
    std::function<void(FakeFirewall&)> arrange;
    const wchar_t* ruleName;
    HRESULT expected;
    Lines lines;
    bool addCalled;
};

std::ostream& operator<<(std::ostream& os, const AddCase& c)
{
    return os << c.label;
}

class AddApp : public ::testing::TestWithParam<AddCase> {};

// The fake profile is passed in directly, so of the COM functions only the creation of a new entry
// is used.
TEST_P(AddApp, PrintsItsLinesAndReleasesEverything)
{
    const AddCase& c = GetParam();
    FakeFirewall firewall;
    c.arrange(firewall);

    StdoutCapture out;
    const HRESULT hr = WindowsFirewallAddApp(&firewall.profile, kVelkor, c.ruleName, FakeFirewall::Com());
    // Lines() is called before any EXPECT, so the output is restored before a failure message
    // could be printed into the capture.
    EXPECT_EQ(out.Lines(), c.lines);
    EXPECT_EQ(hr, c.expected);

    const std::vector<Added> expectedAdds =
        c.addCalled ? std::vector<Added>{{kVelkor, c.ruleName}} : std::vector<Added>{};
    EXPECT_EQ(firewall.applications.addCalls, expectedAdds);
    firewall.ExpectAllReleased();
}

// VARIANT_TRUE is -1, so the flag 1 checks that any non-zero value counts as enabled. In
// ListUnavailableForAdding, the first list call succeeds and finds nothing (printing the
// "disabled" line), and the second one, which is needed for adding, fails. The hex values are the
// HRESULTs in the order they are named in each case.
INSTANTIATE_TEST_SUITE_P(
    Firewall, AddApp,
    ::testing::Values(
        AddCase{"AlreadyEnabled", [](FakeFirewall& f) { f.List(kVelkor, VARIANT_TRUE); }, L"Rule", S_OK, {kEnabled},
                false},
        AddCase{"AnyFlagButFalseCountsAsEnabled", [](FakeFirewall& f) { f.List(kVelkor, 1); }, L"Rule", S_OK,
                {kEnabled}, false},
        AddCase{"ListedButDisabled", [](FakeFirewall& f) { f.List(kVelkor, VARIANT_FALSE); }, L"Rule", S_OK,
                {kDisabled, kNowEnabled}, true},
        AddCase{"NotListed", [](FakeFirewall&) {}, L"Rule", S_OK, {kDisabled, kNowEnabled}, true},
        AddCase{"AddFails", [](FakeFirewall& f) { f.applications.addResults[kVelkor] = E_ACCESSDENIED; }, L"Rule",
                E_ACCESSDENIED, {kDisabled, "Add failed: 0x80070005"}, true},
        AddCase{"EmptyRuleName", [](FakeFirewall&) {}, L"", E_OUTOFMEMORY,
                {kDisabled, "SysAllocString failed: 0x8007000e"}, false},
        AddCase{"EnabledFlagUnreadable",
                [](FakeFirewall& f) { f.List(kVelkor, VARIANT_TRUE).getEnabledResult = E_FAIL; }, L"Rule", E_FAIL,
                {"get_Enabled failed: 0x80004005", "WindowsFirewallAppIsEnabled failed: 0x80004005"}, false},
        AddCase{"ListUnavailable", [](FakeFirewall& f) { f.profile.failingListCall = 1; }, L"Rule", E_UNEXPECTED,
                {"get_AuthorizedApplications failed: 0x8000ffff", "WindowsFirewallAppIsEnabled failed: 0x8000ffff"},
                false},
        AddCase{"ListUnavailableForAdding", [](FakeFirewall& f) { f.profile.failingListCall = 2; }, L"Rule",
                E_UNEXPECTED, {kDisabled, "get_AuthorizedApplications failed: 0x8000ffff"}, false},
        AddCase{"NewEntryNotCreated", [](FakeFirewall& f) { f.applicationResult = REGDB_E_CLASSNOTREG; }, L"Rule",
                REGDB_E_CLASSNOTREG, {kDisabled, "CoCreateInstance failed: 0x80040154"}, false},
        AddCase{"ImagePathRefused", [](FakeFirewall& f) { f.newPutImageResult = E_INVALIDARG; }, L"Rule",
                E_INVALIDARG, {kDisabled, "put_ProcessImageFileName failed: 0x80070057"}, false},
        AddCase{"NameRefused", [](FakeFirewall& f) { f.newPutNameResult = E_INVALIDARG; }, L"Rule", E_INVALIDARG,
                {kDisabled, "put_Name failed: 0x80070057"}, false}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// WindowsFirewallInitialize

struct InitializeCase {
    // A case for WindowsFirewallInitialize, which gets its COM functions from the fake firewall.
    const char* label;
    std::function<void(FakeFirewall&)> arrange;
    HRESULT expected;
    Lines lines;
};

std::ostream& operator<<(std::ostream& os, const InitializeCase& c)
{
    return os << c.label;
}

class Initialize : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(Initialize, HandsOverTheProfileOnlyOnSuccess)
{
    const InitializeCase& c = GetParam();
    FakeFirewall firewall;
    c.arrange(firewall);

    // A non-null, never-valid pointer shows whether the routine overwrites the out parameter on
    // every path.
    INetFwProfile* profile = reinterpret_cast<INetFwProfile*>(1);  // must be cleared
    StdoutCapture out;
    const HRESULT hr = WindowsFirewallInitialize(&profile, FakeFirewall::Com());
    EXPECT_EQ(out.Lines(), c.lines);
    EXPECT_EQ(hr, c.expected);
    if (SUCCEEDED(c.expected)) {
        EXPECT_EQ(profile, &firewall.profile);
        // Two references: the test's own and the one handed to the caller. Releasing the caller's
        // one brings the count back to 1 for ExpectAllReleased.
        EXPECT_EQ(firewall.profile.refs, 2) << "the caller owns one reference";
        firewall.profile.Release();
    } else {
        EXPECT_EQ(profile, nullptr);
    }
    firewall.ExpectAllReleased();
}

// Each case fails one step further down the manager, policy, profile chain, and expects the line
// naming the call that failed.
INSTANTIATE_TEST_SUITE_P(
    Firewall, Initialize,
    ::testing::Values(
        InitializeCase{"Success", [](FakeFirewall&) {}, S_OK, {}},
        InitializeCase{"ManagerNotCreated", [](FakeFirewall& f) { f.managerResult = REGDB_E_CLASSNOTREG; },
                       REGDB_E_CLASSNOTREG, {"CoCreateInstance failed: 0x80040154"}},
        InitializeCase{"NoLocalPolicy", [](FakeFirewall& f) { f.manager.result = E_ACCESSDENIED; }, E_ACCESSDENIED,
                       {"get_LocalPolicy failed: 0x80070005"}},
        InitializeCase{"NoCurrentProfile", [](FakeFirewall& f) { f.policy.result = E_FAIL; }, E_FAIL,
                       {"get_CurrentProfile failed: 0x80004005"}}),
    [](const ::testing::TestParamInfo<InitializeCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// RegisterFirewallExceptions

// The programs the setup authorizes.
const std::vector<FirewallProgram> kPrograms = FirewallPrograms();

// The lines of one row that is not yet listed and is added.
Lines AddedLines(const std::string& imagePath)
{
    // Built in narrow text, so it suits only ASCII paths.
    return {"Authorized application " + imagePath + " is disabled in the firewall.",
            "Authorized application " + imagePath + " is now enabled in the firewall."};
}

// Joins the parts in the order given.
Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(RegisterFirewallExceptions, AuthorizesTheThreeExecutablesInOrder)
{
    FakeFirewall firewall;
    StdoutCapture out;
    // Nothing is listed, so each of the three programs is reported disabled and then added, in the
    // order FirewallPrograms gives them.
    RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms, FakeFirewall::Com());
    EXPECT_EQ(out.Lines(), Concat({AddedLines("C:\\Corvenna\\velkor.exe"), AddedLines("C:\\Corvenna\\plovres.exe"),
                                   AddedLines("C:\\Corvenna\\plovrec.exe")}));
    EXPECT_EQ(firewall.applications.addCalls,
              (std::vector<Added>{{L"C:\\Corvenna\\velkor.exe", L"Ostrakine Corvenna Accounting"},
                                  {L"C:\\Corvenna\\plovres.exe", L"Corvenna Server"},
                                  {L"C:\\Corvenna\\plovrec.exe", L"Corvenna Quick Report"}}));
    // Exactly one initialization. The fake answers S_OK, so exactly one uninitialization must pair
    // with it.
    EXPECT_EQ(firewall.initializeFlags, std::vector<DWORD>{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE});
    EXPECT_EQ(firewall.uninitializeCalls, 1);
    firewall.ExpectAllReleased();
}

// The log takes each line in UTF-8, a folder of Vietnamese letters whole
// (outside every code page the C runtime's locale may have).
std::vector<std::string> g_sunk;
// Stores each line as passed. The expected lines show that the sink receives the trailing '\n'
// that the captured stdout lines lose.
void Sink(const char* line) { g_sunk.emplace_back(line); }

TEST(RegisterFirewallExceptions, TheLogReceivesTheFolderWhole)
{
    FakeFirewall firewall;
    // Listed as enabled, so only the other two programs are added, which gives five lines in all.
    firewall.List(L"C:\\K\u1EBF to\u00E1n\\\u0110\u01A1n v\u1ECB\\velkor.exe", VARIANT_TRUE);
    g_sunk.clear();
    // The sink is reset after the call, so later tests only print. The capture sits in its own
    // block, and its destructor restores stdout before the sink is checked.
    SetFirewallLineSink(Sink);
    {
        StdoutCapture out;
        RegisterFirewallExceptions(L"C:\\K\u1EBF to\u00E1n\\\u0110\u01A1n v\u1ECB", kPrograms, FakeFirewall::Com());
    }
    SetFirewallLineSink(nullptr);
    const std::string folder = u8"C:\\Kế toán\\Đơn vị";
    EXPECT_EQ(g_sunk, (std::vector<std::string>{
                          "Authorized application " + folder + "\\velkor.exe is enabled in the firewall.\n",
                          "Authorized application " + folder + "\\plovres.exe is disabled in the firewall.\n",
                          "Authorized application " + folder + "\\plovres.exe is now enabled in the firewall.\n",
                          "Authorized application " + folder + "\\plovrec.exe is disabled in the firewall.\n",
                          "Authorized application " + folder + "\\plovrec.exe is now enabled in the firewall.\n"}));
    firewall.ExpectAllReleased();
}

TEST(RegisterFirewallExceptions, UsesTheFolderTextAsItIs)
{
    FakeFirewall firewall;
    firewall.List(L"D:\\Apps\\velkor.exe", VARIANT_TRUE);
    StdoutCapture out;
    // The folder is joined to each file name with a separator of its own, so the trailing one here
    // makes a double backslash.
    RegisterFirewallExceptions(L"D:\\Apps\\", kPrograms, FakeFirewall::Com());
    EXPECT_EQ(out.Lines(), Concat({AddedLines("D:\\Apps\\\\velkor.exe"), AddedLines("D:\\Apps\\\\plovres.exe"),
                                   AddedLines("D:\\Apps\\\\plovrec.exe")}))
        << "a trailing separator is doubled, not removed";
    ASSERT_EQ(firewall.applications.addCalls.size(), 3u);
    EXPECT_EQ(firewall.applications.addCalls[0].imagePath, L"D:\\Apps\\\\velkor.exe");
    firewall.ExpectAllReleased();
}

TEST(RegisterFirewallExceptions, AFailedRowDoesNotStopTheNext)
{
    FakeFirewall firewall;
    firewall.List(L"C:\\Corvenna\\plovrec.exe", VARIANT_TRUE);
    // Traced: velkor's Add fails, plovres is added, and plovrec is listed as enabled, so there are
    // two Add calls and five lines.
    firewall.applications.addResults[L"C:\\Corvenna\\velkor.exe"] = E_ACCESSDENIED;
    StdoutCapture out;
    RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms, FakeFirewall::Com());
    EXPECT_EQ(out.Lines(),
              (Lines{"Authorized application C:\\Corvenna\\velkor.exe is disabled in the firewall.",
                     "Add failed: 0x80070005",
                     "Authorized application C:\\Corvenna\\plovres.exe is disabled in the firewall.",
                     "Authorized application C:\\Corvenna\\plovres.exe is now enabled in the firewall.",
                     "Authorized application C:\\Corvenna\\plovrec.exe is enabled in the firewall."}));
    EXPECT_EQ(firewall.applications.addCalls.size(), 2u);
    firewall.ExpectAllReleased();
}

TEST(RegisterFirewallExceptions, NoManagerMeansNoAuthorization)
{
    FakeFirewall firewall;
    firewall.managerResult = REGDB_E_CLASSNOTREG;
    StdoutCapture out;
    // The fake CoInitializeEx still answers S_OK, so one uninitialization is expected even though
    // no list call is made and no entry is created.
    RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms, FakeFirewall::Com());
    EXPECT_EQ(out.Lines(),
              (Lines{"CoCreateInstance failed: 0x80040154", "WindowsFirewallInitialize failed: 0x80040154"}));
    EXPECT_TRUE(firewall.created.empty());
    EXPECT_EQ(firewall.profile.listCalls, 0);
    EXPECT_EQ(firewall.uninitializeCalls, 1);
    firewall.ExpectAllReleased();
}

// What CoInitializeEx answers decides whether the work is done and whether
// COM is uninitialized afterwards.
struct ApartmentCase {
    // works expects the full three-program run. uninitializeCalls is how many times COM must be
    // uninitialized afterwards.
    const char* label;
    HRESULT initialize;
    bool works;
    int uninitializeCalls;
};

std::ostream& operator<<(std::ostream& os, const ApartmentCase& c)
{
    return os << c.label;
}

class Apartment : public ::testing::TestWithParam<ApartmentCase> {};

TEST_P(Apartment, UninitializesOnlyWhatItInitialized)
{
    const ApartmentCase& c = GetParam();
    FakeFirewall firewall;
    firewall.initializeResult = c.initialize;
    StdoutCapture out;
    RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms, FakeFirewall::Com());
    const Lines lines = out.Lines();
    if (c.works) {
        // Two lines for each of the three programs, none of which is listed.
        EXPECT_EQ(lines.size(), 6u);
        EXPECT_EQ(firewall.applications.addCalls.size(), 3u);
    } else {
        EXPECT_EQ(lines, Lines{"CoInitializeEx failed: 0x8000ffff"});
        EXPECT_EQ(firewall.manager.refs, 1);
        EXPECT_TRUE(firewall.created.empty());
    }
    EXPECT_EQ(firewall.uninitializeCalls, c.uninitializeCalls);
    firewall.ExpectAllReleased();
}

// S_OK and S_FALSE both count as an initialization that must be paired. RPC_E_CHANGED_MODE lets
// the work go on in the caller's apartment without pairing anything. E_UNEXPECTED stops the
// routine before any firewall object is made.
INSTANTIATE_TEST_SUITE_P(Firewall, Apartment,
                         ::testing::Values(ApartmentCase{"NewApartment", S_OK, true, 1},
                                           ApartmentCase{"AlreadySingleThreaded", S_FALSE, true, 1},
                                           ApartmentCase{"AlreadyMultithreaded", RPC_E_CHANGED_MODE, true, 0},
                                           ApartmentCase{"Failed", E_UNEXPECTED, false, 0}),
                         [](const ::testing::TestParamInfo<ApartmentCase>& info) {
                             return std::string(info.param.label);
                         });

// ---------------------------------------------------------------------------
// Against Wine's own firewall objects. Wine lists every image path, as
// disabled, and accepts every Add without keeping it, so each row reads as
// disabled and is then added.

const Lines kWineLines = Concat({AddedLines("C:\\Corvenna\\velkor.exe"), AddedLines("C:\\Corvenna\\plovres.exe"),
                                 AddedLines("C:\\Corvenna\\plovrec.exe")});

// Runs on a thread of its own, so each case starts without COM.
template <class Fn>
void OnFreshThread(Fn fn)
{
    // Joined before returning, so the lambda's references to the caller's locals stay valid.
    std::thread(fn).join();
}

// The thread's COM state as a further initialization reveals it: S_OK when
// COM was not initialized, S_FALSE when it was (in that apartment), and
// RPC_E_CHANGED_MODE when it runs the other apartment. Leaves it as it was.
HRESULT Probe(DWORD model)
{
    // Undoes only a successful initialization, so the thread's COM state is the same before and
    // after.
    const HRESULT hr = CoInitializeEx(nullptr, model);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr;
}

// The system's COM, with the manager creation failing or observed.
FirewallCom ObservedCom(decltype(FirewallCom::coCreateInstance) create)
{
    // Keeps the system's initialize and uninitialize and replaces only the creation of objects.
    FirewallCom com = NativeFirewallCom();
    com.coCreateInstance = create;
    return com;
}

// An extra reference to the manager the routine made. The count its Release returns shows whether
// the routine released its own reference.
INetFwMgr* gManager = nullptr;
HRESULT WINAPI KeepManager(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    // Passes everything through to the system, and holds on only to a successfully created
    // manager.
    const HRESULT hr = ::CoCreateInstance(clsid, outer, context, iid, out);
    if (SUCCEEDED(hr) && clsid == __uuidof(NetFwMgr)) {
        gManager = static_cast<INetFwMgr*>(*out);
        gManager->AddRef();
    }
    return hr;
}
// Refuses only the manager, the way a system without the firewall class does; any other class is
// created as usual.
HRESULT WINAPI NoManager(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (clsid == __uuidof(NetFwMgr)) {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return ::CoCreateInstance(clsid, outer, context, iid, out);
}

TEST(WineFirewall, InitializeHandsOverTheCurrentProfileAndKeepsNothing)
{
    HRESULT hr = E_FAIL;
    // The value 99 stays if a Release is never reached, so the checks below fail instead of
    // passing by chance.
    ULONG profileLeft = 99, managerLeft = 99;
    StdoutCapture out;
    OnFreshThread([&] {
        // The routine under test is given no initialization of its own here, so the thread needs
        // an apartment for the system's objects.
        ComScope com(COINIT_APARTMENTTHREADED);
        INetFwProfile* profile = nullptr;
        hr = WindowsFirewallInitialize(&profile, ObservedCom(KeepManager));
        if (profile)
            profileLeft = profile->Release();
        if (gManager)
            managerLeft = std::exchange(gManager, nullptr)->Release();
    });
    EXPECT_EQ(out.Lines(), Lines{});
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(profileLeft, 0u) << "the caller's was the only reference";
    EXPECT_EQ(managerLeft, 0u) << "the manager was released";
}

TEST(WineFirewall, RegistersFromAThreadWithoutCom)
{
    HRESULT after = E_FAIL;
    StdoutCapture out;
    OnFreshThread([&] {
        // Called with the system's COM. The probe then checks that the thread has no COM left,
        // which means the routine paired its own initialization.
        RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms);
        after = Probe(COINIT_MULTITHREADED);
    });
    EXPECT_EQ(out.Lines(), kWineLines);
    EXPECT_EQ(after, S_OK) << "COM is left uninitialized";
}

TEST(WineFirewall, RegistersInsideASingleThreadedApartment)
{
    HRESULT during = E_FAIL, after = E_FAIL;
    StdoutCapture out;
    OnFreshThread([&] {
        {
            ComScope outer(COINIT_APARTMENTTHREADED);
            RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms);
            // Probed inside the caller's scope, where the apartment must still exist after the
            // routine has returned.
            during = Probe(COINIT_APARTMENTTHREADED);
        }
        after = Probe(COINIT_APARTMENTTHREADED);
    });
    EXPECT_EQ(out.Lines(), kWineLines);
    EXPECT_EQ(during, S_FALSE) << "the caller's apartment is still there";
    EXPECT_EQ(after, S_OK) << "the routine paired its own initialization";
}

TEST(WineFirewall, RegistersInsideTheMultithreadedApartment)
{
    HRESULT during = E_FAIL, after = E_FAIL;
    StdoutCapture out;
    OnFreshThread([&] {
        {
            ComScope outer(COINIT_MULTITHREADED);
            // The caller holds the multithreaded apartment, and the routine still registers every
            // program. The probe shows that the caller's apartment outlives the call.
            RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms);
            during = Probe(COINIT_MULTITHREADED);
        }
        after = Probe(COINIT_MULTITHREADED);
    });
    EXPECT_EQ(out.Lines(), kWineLines);
    EXPECT_EQ(during, S_FALSE) << "the routine did not uninitialize the caller's apartment";
    EXPECT_EQ(after, S_OK);
}

TEST(WineFirewall, ManagerCreationFailing)
{
    HRESULT after = E_FAIL;
    StdoutCapture out;
    OnFreshThread([&] {
        // Only the manager is refused, so the routine stops after its first failure, and the probe
        // shows that its COM initialization was still undone.
        RegisterFirewallExceptions(L"C:\\Corvenna", kPrograms, ObservedCom(NoManager));
        after = Probe(COINIT_MULTITHREADED);
    });
    EXPECT_EQ(out.Lines(),
              (Lines{"CoCreateInstance failed: 0x80040154", "WindowsFirewallInitialize failed: 0x80040154"}));
    EXPECT_EQ(after, S_OK) << "COM is left uninitialized";
}

}  // namespace
