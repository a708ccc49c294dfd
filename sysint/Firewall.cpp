#include "sysint/Firewall.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/Com.h"
#include "base/Text.h"

namespace {

unsigned long Code(HRESULT hr) noexcept { return static_cast<unsigned long>(hr); }

FirewallLineSink g_sink = nullptr;

// One diagnostic line: on standard output, and to the sink when there is one.
void FirewallPrint(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void FirewallPrint(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stdout);
    if (g_sink)
        g_sink(line);
}

// "%lS" is a wide string to both the Microsoft and the MinGW printf; GCC's
// checker only objects that the l adds nothing to the S.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
// A line naming a program: on standard output as the C runtime writes it;
// to the sink in UTF-8, whole, since the runtime's locale cannot spell
// every letter a folder's name may have.
void PrintNamed(const char* before, const wchar_t* imagePath, const char* after)
{
    std::printf("%s%lS%s", before, imagePath, after);
    if (g_sink)
        g_sink((before + WideToUtf8(imagePath) + after).c_str());
}
#pragma GCC diagnostic pop

void PrintEnabled(const wchar_t* imagePath)
{
    PrintNamed("Authorized application ", imagePath, " is enabled in the firewall.\n");
}
void PrintDisabled(const wchar_t* imagePath)
{
    PrintNamed("Authorized application ", imagePath, " is disabled in the firewall.\n");
}
void PrintNowEnabled(const wchar_t* imagePath)
{
    PrintNamed("Authorized application ", imagePath, " is now enabled in the firewall.\n");
}

// COM for the length of one registration. S_OK and S_FALSE both count a
// reference that must be paired. RPC_E_CHANGED_MODE means this thread
// already lives in the multithreaded apartment: the firewall objects work
// there just as well, but that initialization is not ours to undo.
class Apartment {
public:
    explicit Apartment(const FirewallCom& com) noexcept
        : com_(com), result_(com.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {
    }
    ~Apartment()
    {
        if (SUCCEEDED(result_))
            com_.coUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    HRESULT result() const noexcept { return result_; }
    bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    const FirewallCom& com_;
    HRESULT result_;
};

}  // namespace

void SetFirewallLineSink(FirewallLineSink sink) noexcept { g_sink = sink; }

const FirewallCom& NativeFirewallCom() noexcept
{
    static const FirewallCom com = {::CoInitializeEx, ::CoUninitialize, ::CoCreateInstance};
    return com;
}

void RegisterFirewallExceptions(const std::wstring& folder, const std::vector<FirewallProgram>& programs,
                                const FirewallCom& com)
{
    const Apartment apartment(com);
    if (!apartment.usable()) {
        FirewallPrint("CoInitializeEx failed: 0x%08lx\n", Code(apartment.result()));
        return;
    }
    // Declared after the apartment, so it is released before COM goes.
    ComPtr<INetFwProfile> profile;
    const HRESULT hr = WindowsFirewallInitialize(profile.put(), com);
    if (FAILED(hr)) {
        FirewallPrint("WindowsFirewallInitialize failed: 0x%08lx\n", Code(hr));
        return;
    }
    // Each program is tried even when an earlier one failed; the routine
    // has printed what went wrong. The file names are widened only here,
    // where the image path is formed.
    for (const FirewallProgram& program : programs) {
        const std::wstring imagePath = folder + L"\\" + AnsiToWide(program.fileName);
        WindowsFirewallAddApp(profile.get(), imagePath.c_str(), program.ruleName, com);
    }
}

HRESULT WindowsFirewallInitialize(INetFwProfile** profile, const FirewallCom& com) noexcept
{
    *profile = nullptr;
    ComPtr<INetFwMgr> manager;
    ComPtr<INetFwPolicy> policy;
    ComPtr<INetFwProfile> current;

    HRESULT hr = com.coCreateInstance(__uuidof(NetFwMgr), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwMgr),
                                      manager.put_void());
    if (FAILED(hr)) {
        FirewallPrint("CoCreateInstance failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    hr = manager->get_LocalPolicy(policy.put());
    if (FAILED(hr)) {
        FirewallPrint("get_LocalPolicy failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    hr = policy->get_CurrentProfile(current.put());
    if (FAILED(hr)) {
        FirewallPrint("get_CurrentProfile failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    *profile = current.detach();
    return hr;
}

HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const wchar_t* imagePath, bool* enabled) noexcept
{
    *enabled = false;
    // Declared in reverse order of release: the string, the entry, the list.
    ComPtr<INetFwAuthorizedApplications> applications;
    ComPtr<INetFwAuthorizedApplication> application;
    Bstr path;

    HRESULT hr = profile->get_AuthorizedApplications(applications.put());
    if (FAILED(hr)) {
        FirewallPrint("get_AuthorizedApplications failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    path = Bstr(imagePath);
    if (!path) {
        hr = E_OUTOFMEMORY;
        FirewallPrint("SysAllocString failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    // Item fails for an image path the list does not hold; that is an
    // answer, not an error.
    if (FAILED(applications->Item(path.get(), application.put()))) {
        PrintDisabled(imagePath);
        return S_OK;
    }
    VARIANT_BOOL value = VARIANT_FALSE;
    hr = application->get_Enabled(&value);
    if (FAILED(hr)) {
        FirewallPrint("get_Enabled failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    if (value != VARIANT_FALSE) {
        *enabled = true;
        PrintEnabled(imagePath);
    } else {
        PrintDisabled(imagePath);
    }
    return hr;
}

HRESULT WindowsFirewallAddApp(INetFwProfile* profile, const wchar_t* imagePath, const wchar_t* ruleName,
                              const FirewallCom& com) noexcept
{
    bool enabled = false;
    HRESULT hr = WindowsFirewallAppIsEnabled(profile, imagePath, &enabled);
    if (FAILED(hr)) {
        FirewallPrint("WindowsFirewallAppIsEnabled failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    if (enabled)
        return hr;

    // Declared in reverse order of release: the two strings, the new
    // entry, the list.
    ComPtr<INetFwAuthorizedApplications> applications;
    ComPtr<INetFwAuthorizedApplication> application;
    Bstr path;
    Bstr name;

    hr = profile->get_AuthorizedApplications(applications.put());
    if (FAILED(hr)) {
        FirewallPrint("get_AuthorizedApplications failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    hr = com.coCreateInstance(__uuidof(NetFwAuthorizedApplication), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(INetFwAuthorizedApplication), application.put_void());
    if (FAILED(hr)) {
        FirewallPrint("CoCreateInstance failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    path = Bstr(imagePath);
    if (!path) {
        hr = E_OUTOFMEMORY;
        FirewallPrint("SysAllocString failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    hr = application->put_ProcessImageFileName(path.get());
    if (FAILED(hr)) {
        FirewallPrint("put_ProcessImageFileName failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    // An empty rule name is refused as if it could not be allocated: the
    // firewall would show a nameless entry.
    name = Bstr(ruleName);
    if (SysStringLen(name.get()) == 0) {
        hr = E_OUTOFMEMORY;
        FirewallPrint("SysAllocString failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    hr = application->put_Name(name.get());
    if (FAILED(hr)) {
        FirewallPrint("put_Name failed: 0x%08lx\n", Code(hr));
        return hr;
    }
    // Scope, IP version, remote addresses and the enabled flag keep the
    // new object's defaults.
    hr = applications->Add(application.get());
    if (FAILED(hr))
        FirewallPrint("Add failed: 0x%08lx\n", Code(hr));
    else
        PrintNowEnabled(imagePath);
    return hr;
}
