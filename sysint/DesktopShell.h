// Starting a program as the user who owns the desktop.
//
// The setup runs as administrator, and a program it starts with a plain
// shell open inherits that token: it would not see the drives the user
// mapped, its files would belong to Administrators, and it would handle
// documents from the network with full rights. The desktop's own shell
// (Explorer) runs with the user's token, so asking it to open the file
// starts the program as that user, unelevated, as a double click on the
// desktop would. That is done through the shell's dispatch object: the
// desktop's entry among the shell windows, its top-level browser, the active
// view's background object, and that object's application, whose
// ShellExecute opens the file in the shell's process.
//
// Only when no desktop shell answers at all (a setup run from a service, or
// in a session without Explorer) is the program started the plain way.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

// The desktop shell's open, as the start needs it. Tests hand in a fake
// that records the request or reports that there is no desktop shell.
class DesktopShell {
public:
    struct Answer {
        // True only when the shell windows have no desktop to ask (or cannot
        // be reached at all); a desktop that was found but failed a step is
        // not absent.
        bool noDesktop = false;
        // S_OK when the shell took the request; otherwise the failure of
        // the step that stopped it.
        HRESULT result = E_FAIL;
    };
    virtual ~DesktopShell() = default;
    // Asks the desktop's shell to open file with its default verb, without
    // parameters, in folder, with the show mode (SW_...).
    virtual Answer Open(const std::wstring& file, const std::wstring& folder, int show) const = 0;
};

// The COM calls that start an apartment and reach the shell windows. Tests
// hand in their own to count the apartment's pairing or to make a step fail.
struct DesktopShellCom {
    decltype(&::CoInitializeEx) coInitializeEx;
    decltype(&::CoUninitialize) coUninitialize;
    decltype(&::CoCreateInstance) coCreateInstance;
};

// The COM runtime of the system the program runs on.
const DesktopShellCom& NativeDesktopShellCom() noexcept;

// The shell of the user's desktop on this machine. Each Open initialises
// COM on the calling thread for itself and undoes that on every way out;
// every interface it obtains is released before it returns.
class SystemDesktopShell : public DesktopShell {
public:
    explicit SystemDesktopShell(const DesktopShellCom& com = NativeDesktopShellCom()) : com_(com) {}
    Answer Open(const std::wstring& file, const std::wstring& folder, int show) const override;

private:
    const DesktopShellCom& com_;
};

// The one the program uses.
const DesktopShell& TheDesktopShell();

// How a start went, for a caller that reports it.
struct UserStart {
    // False: no desktop shell answered, and the program was started the
    // plain way, with the caller's own rights.
    bool throughDesktop = false;
    // What the desktop shell answered, or why none could be asked.
    HRESULT shell = E_FAIL;
    // The start was handed over: the shell took it, or the plain start
    // found the file and its program. A desktop shell that refused is not
    // followed by a plain start, so then this is false.
    bool started = false;
};

// Starts file (its default verb, no parameters) in folder with the show
// mode, as the desktop's user when there is a desktop shell; otherwise with
// a plain shell open. Neither waits for the program.
UserStart StartAsDesktopUser(const std::wstring& file, const std::wstring& folder, int show,
                             const DesktopShell& shell = TheDesktopShell());
