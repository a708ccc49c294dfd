// Stand-in for the application's two companion executables (the same
// program under two names, as the product ships them). It runs without a
// visible window until it is told to stop: a hidden top-level window of the
// class "CorvennaOstrakineCompanion", titled with the program's own file
// name ("plovres.exe" or "plovrec.exe"), ends the process on WM_CLOSE.
// FindWindowW finds hidden top-level windows, which a message-only window
// would not be.

#include <windows.h>

namespace {

constexpr wchar_t kClassName[] = L"CorvennaOstrakineCompanion";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc))
        return 1;
    // Never shown: the companions run in the background.
    if (!CreateWindowExW(0, kClassName, name, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr))
        return 1;

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return static_cast<int>(msg.wParam);
}
