#include "ui/Application.h"

#include <commctrl.h>

#include "ui/Form.h"
#include "base/Text.h"

TApplication& Application()
{
    static TApplication application;
    return application;
}

std::wstring MessageToWide(const std::string& message)
{
    if (message.empty())
        return {};
    // Strict UTF-8 first: ANSI text with accented letters is almost never
    // valid UTF-8, so the check tells the two kinds apart.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, message.data(), static_cast<int>(message.size()),
                                      nullptr, 0);
    if (n > 0)
        return Utf8ToWide(message);
    return AnsiToWide(message);
}

void TApplication::Initialize()
{
    if (initialized_)
        return;
    initialized_ = true;
    // Positions and fonts are scaled by the system DPI, so the system must
    // not stretch the window's bitmap on top of that.
    SetProcessDPIAware();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    if (title_.empty()) {
        // The program's file name without folder and extension.
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name = path;
        const size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos)
            name.erase(0, slash + 1);
        const size_t dot = name.find_last_of(L'.');
        if (dot != std::wstring::npos)
            name.erase(dot);
        title_ = name;
    }
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::FormDestroyed(TForm* form)
{
    if (form == mainForm_)
        PostQuitMessage(0);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::Dispatch(MSG& msg)
{
    // Keyboard navigation of the form the message is for: Tab, the arrow
    // keys in radio groups, Enter for the default button.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && dynamic_cast<TForm*>(TControl::FromHandle(root)) && IsDialogMessageW(root, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

int TApplication::Run()
{
    if (mainForm_ && mainForm_->Handle()) {
        Guard([this] { mainForm_->Show(); });
        MSG msg;
        // Ends with the quit message posted when the main form's window is
        // destroyed (or by Terminate).
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            Guard([&] { Dispatch(msg); });
    }
    mainForm_ = nullptr;
    forms_.clear();
    return 0;
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to take: the loop in Run must see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        Guard([&] { Dispatch(msg); });
    }
}

void TApplication::HandleException(std::exception_ptr e) noexcept
{
    if (!e) {
        ShowException(Exception());
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const Exception& ex) {
        ShowException(ex);
    } catch (...) {
        // Anything else (a standard library error, ...) has no message of
        // the toolkit's kind to show.
        ShowException(Exception());
    }
}

void TApplication::ShowException(const Exception& e) noexcept
{
    try {
        if (display_)
            display_(e);
        else
            DefaultDisplay(e);
    } catch (...) {
        // A failing display has nowhere left to report to.
    }
}

TApplication::ExceptionDisplay TApplication::SetExceptionDisplay(ExceptionDisplay display)
{
    std::swap(display, display_);
    return display;
}

void TApplication::DefaultDisplay(const Exception& e)
{
    HWND owner = nullptr;
    if (mainForm_ && mainForm_->Handle() && IsWindowVisible(mainForm_->Handle()))
        owner = mainForm_->Handle();
    MessageBoxW(owner, MessageToWide(e.Message()).c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::PixelsPerInch() const
{
    if (dpiOverride_ > 0)
        return dpiOverride_;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}
