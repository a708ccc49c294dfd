// Window and message-box helpers of the tests under Wine: waiting for a
// window, finding a control by its text, reading a message box, answering
// boxes as they appear, and a program started for a test and ended after.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testwin {

// Asks fn every 50 ms until it gives something (a window, a true), for at
// most the given seconds; then gives what fn gave last.
template <class Fn>
auto WaitFor(Fn fn, int seconds = 30) -> decltype(fn())
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (auto r = fn())
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Whether the condition became true within the given seconds.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A window's text through WM_GETTEXT, which reaches an edit's current text
// across processes too. A window busy for longer than the timeout (or
// hung, with SMTO_ABORTIFHUNG) gives an empty text.
inline std::wstring TextOf(HWND window, UINT timeoutMs = 60000, UINT flags = SMTO_NORMAL)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, flags, timeoutMs, &length))
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), flags, timeoutMs,
                             &got))
        return {};
    text.resize(static_cast<std::size_t>(got) < text.size() ? static_cast<std::size_t>(got) : text.size() - 1);
    return text;
}

// The first child whose text is the given one.
inline HWND ChildWithText(HWND parent, const std::wstring& text)
{
    struct Search {
        std::wstring text;
        HWND found = nullptr;
    } s{text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM p) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (TextOf(h, 5000, SMTO_ABORTIFHUNG) == s->text) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The top-level window of that class and title, once it is shown.
inline HWND ShownWindow(const wchar_t* windowClass, const wchar_t* title)
{
    HWND w = FindWindowW(windowClass, title);
    return w && IsWindowVisible(w) ? w : nullptr;
}

inline bool IsDialogBox(HWND window)
{
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    return std::wstring(cls) == L"#32770";
}

// The first visible dialog box of a thread.
inline HWND VisibleBoxOf(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) CALLBACK -> BOOL {
            if (IsDialogBox(w) && IsWindowVisible(w)) {
                *reinterpret_cast<HWND*>(p) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The first visible dialog box of a process (a program a test started).
inline HWND VisibleBoxOfProcess(DWORD pid)
{
    struct Search {
        DWORD pid;
        HWND found = nullptr;
    } s{pid, nullptr};
    EnumWindows(
        [](HWND h, LPARAM p) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner == s->pid && IsWindowVisible(h) && IsDialogBox(h)) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The text of a standard message box (its static text control).
inline std::wstring BoxText(HWND box)
{
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

enum class BoxIcon { None, Information, Error, Other };

// The icon a standard message box shows.
inline BoxIcon IconOf(HWND box)
{
    HICON icon = nullptr;
    EnumChildWindows(
        box,
        [](HWND w, LPARAM p) CALLBACK -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (lstrcmpiW(cls, L"Static") == 0 && (GetWindowLongW(w, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                *reinterpret_cast<HICON*>(p) = reinterpret_cast<HICON>(SendMessageW(w, STM_GETICON, 0, 0));
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&icon));
    if (!icon)
        return BoxIcon::None;
    // IDI_INFORMATION and IDI_ERROR, as wide resource ids.
    if (icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32516)))
        return BoxIcon::Information;
    if (icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32513)))
        return BoxIcon::Error;
    return BoxIcon::Other;
}

// Presses OK on every dialog box this process shows and gives their
// titles ("[one][two]"): a test that waited in vain for its box ends the
// others instead of hanging on them.
inline std::wstring CloseBoxesOfThisProcess()
{
    std::wstring titles;
    EnumWindows(
        [](HWND h, LPARAM p) CALLBACK -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (pid == GetCurrentProcessId() && IsDialogBox(h)) {
                wchar_t text[256] = {};
                GetWindowTextW(h, text, 256);
                *reinterpret_cast<std::wstring*>(p) += std::wstring(L"[") + text + L"]";
                PostMessageW(h, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&titles));
    return titles;
}

// Sees every window that becomes active on this thread, each once, while
// it lives: the callback reads the box and posts its answer, so that the
// box's own modal loop handles it. A computer-based-training hook sees a
// box become active once its controls exist. One watcher at a time.
class BoxWatcher {
public:
    // Returns whether the window was a box it answered; a window it
    // passes over is offered again when next activated.
    using OnBox = std::function<bool(HWND)>;

    explicit BoxWatcher(OnBox onBox) : onBox_(std::move(onBox))
    {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, &BoxWatcher::Hook, nullptr, GetCurrentThreadId());
    }
    ~BoxWatcher()
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    bool Installed() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        BoxWatcher* self = current_;
        const HWND window = reinterpret_cast<HWND>(wParam);
        // A handle may come back for the next box once this one is gone.
        if (code == HCBT_DESTROYWND && self)
            self->Forget(window);
        if (code == HCBT_ACTIVATE && self && !self->Answered(window) && self->onBox_(window))
            self->handled_.push_back(window);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void Forget(HWND window)
    {
        for (auto it = handled_.begin(); it != handled_.end(); ++it)
            if (*it == window) {
                handled_.erase(it);
                return;
            }
    }

    bool Answered(HWND window) const
    {
        for (HWND w : handled_)
            if (w == window)
                return true;
        return false;
    }

    static inline BoxWatcher* current_ = nullptr;
    OnBox onBox_;
    HHOOK hook_ = nullptr;
    std::vector<HWND> handled_;
};

// A program started for a test; ended at the end of the test if it still
// runs.
struct StartedProgram {
    explicit StartedProgram(std::wstring commandLine)
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~StartedProgram()
    {
        if (!started)
            return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    PROCESS_INFORMATION pi{};
    bool started = false;
};

} // namespace testwin
