#include "sysint/DesktopShell.h"

#include <windows.h>
#include <objbase.h>
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
// After the shell's interfaces, and its ShellExecute macro undone: the
// dispatch object has a method of that name. The plain start below names
// ShellExecuteW itself.
#include <shellapi.h>
#undef ShellExecute

#include "base/Com.h"

namespace {

// A step that answered success without the object it was asked for.
HRESULT Refusal(HRESULT hr) { return FAILED(hr) ? hr : E_NOINTERFACE; }

VARIANT Empty()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

VARIANT Int(LONG value)
{
    VARIANT v = Empty();
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Borrows the string: the owner frees it, not the variant.
VARIANT Text(const Bstr& text)
{
    VARIANT v = Empty();
    v.vt = VT_BSTR;
    v.bstrVal = text.get();
    return v;
}

} // namespace

const DesktopShellCom& NativeDesktopShellCom() noexcept
{
    static const DesktopShellCom com = {::CoInitializeEx, ::CoUninitialize, ::CoCreateInstance};
    return com;
}

DesktopShell::Answer SystemDesktopShell::Open(const std::wstring& file, const std::wstring& folder, int show) const
{
    // The shell's objects live in single-threaded apartments. A thread that
    // already runs in the multithreaded apartment (RPC_E_CHANGED_MODE)
    // reaches them through proxies just the same, and owes no uninitialize.
    const ComScope apartment(com_.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                             com_.coUninitialize);
    if (!apartment.usable())
        return {false, apartment.result()};

    // Everything below is released before the apartment goes.
    // The shell windows live in Explorer's process; without Explorer (a
    // service, a session without a desktop) there is nothing to ask.
    ComPtr<IShellWindows> windows;
    HRESULT hr = com_.coCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                       windows.put_void());
    if (FAILED(hr) || !windows)
        return {true, Refusal(hr)};
    VARIANT desktopLocation = Int(CSIDL_DESKTOP);
    VARIANT noRoot = Empty();
    long desktopWindow = 0;
    ComPtr<IDispatch> desktop;
    hr = windows->FindWindowSW(&desktopLocation, &noRoot, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                               desktop.put());
    // S_FALSE: the shell windows hold no desktop.
    if (hr != S_OK || !desktop)
        return {true, FAILED(hr) ? hr : S_FALSE};

    // From here on the desktop is there; a step that fails is its answer.
    ComPtr<IServiceProvider> services;
    if (FAILED(hr = desktop.As(services)) || !services)
        return {false, Refusal(hr)};
    ComPtr<IShellBrowser> browser;
    hr = services->QueryService(SID_STopLevelBrowser, __uuidof(IShellBrowser), browser.put_void());
    if (FAILED(hr) || !browser)
        return {false, Refusal(hr)};
    ComPtr<IShellView> view;
    if (FAILED(hr = browser->QueryActiveShellView(view.put())) || !view)
        return {false, Refusal(hr)};
    ComPtr<IDispatch> background;
    hr = view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), background.put_void());
    if (FAILED(hr) || !background)
        return {false, Refusal(hr)};
    ComPtr<IShellFolderViewDual> folderView;
    if (FAILED(hr = background.As(folderView)) || !folderView)
        return {false, Refusal(hr)};
    ComPtr<IDispatch> application;
    if (FAILED(hr = folderView->get_Application(application.put())) || !application)
        return {false, Refusal(hr)};
    ComPtr<IShellDispatch2> shell;
    if (FAILED(hr = application.As(shell)) || !shell)
        return {false, Refusal(hr)};

    // The program the shell starts may come to the front: the setup has
    // the foreground and hands that right to the shell's process.
    DWORD shellProcess = 0;
    if (GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(desktopWindow)), &shellProcess))
        AllowSetForegroundWindow(shellProcess);

    const Bstr path(file.c_str());
    const Bstr workingFolder(folder.c_str());
    if (!path || !workingFolder)
        return {false, E_OUTOFMEMORY};
    // No parameters, the default verb.
    return {false, shell->ShellExecute(path.get(), Empty(), Text(workingFolder), Empty(), Int(show))};
}

const DesktopShell& TheDesktopShell()
{
    static const SystemDesktopShell shell;
    return shell;
}

UserStart StartAsDesktopUser(const std::wstring& file, const std::wstring& folder, int show,
                             const DesktopShell& shell)
{
    const DesktopShell::Answer answer = shell.Open(file, folder, show);
    UserStart start;
    start.shell = answer.result;
    if (!answer.noDesktop) {
        // A desktop that refused is not overruled with the caller's rights.
        start.throughDesktop = true;
        start.started = answer.result == S_OK;
        return start;
    }
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, file.c_str(), nullptr, folder.c_str(), show);
    start.started = reinterpret_cast<INT_PTR>(result) > 32;
    return start;
}
