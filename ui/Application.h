// The application object: start-up of the window system, the forms it owns,
// the message loop, and the standard exception display.
//
// Exceptions never unwind through Windows: every window procedure and every
// event the toolkit raises catches what escapes and hands it to
// HandleException, which shows it and lets the program go on.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Exception.h"

class TForm;

class TApplication {
public:
    // How an exception is shown. The default is an error box with the
    // application's title; tests put a recorder in its place.
    using ExceptionDisplay = std::function<void(const Exception&)>;

    // Makes the process aware of the system DPI and registers the common
    // controls. Call once before the first form is created.
    void Initialize();

    // Creates a form of class F from its description and keeps it until the
    // message loop ends. The first form created is the main form. An
    // exception while building the window leaves the caller's hands.
    template <class F, class... Args>
    F& CreateForm(Args&&... args)
    {
        auto form = std::make_unique<F>(std::forward<Args>(args)...);
        form->Create();
        F& ref = *form;
        AddForm(std::move(form));
        return ref;
    }

    // Shows the main form and processes messages until the main form's
    // window is destroyed; then frees the forms. Returns 0, the program's
    // exit code.
    int Run();
    // Processes the messages that are waiting, then returns. A quit
    // request is left in the queue for Run.
    void ProcessMessages();
    // Ends the message loop after the messages already waiting.
    void Terminate();

    TForm* MainForm() const { return mainForm_; }

    const std::wstring& Title() const { return title_; }
    void SetTitle(std::wstring title) { title_ = std::move(title); }

    // To be called inside a catch block or with a caught exception: shows
    // it through the display. Exceptions outside the toolkit's family are
    // shown as an Exception with an empty message. Never throws.
    void HandleException(std::exception_ptr e) noexcept;
    void ShowException(const Exception& e) noexcept;
    // Replaces the display; returns the previous one (empty for the box).
    ExceptionDisplay SetExceptionDisplay(ExceptionDisplay display);

    // Pixels per inch that forms are built for: the system's, unless set
    // (for tests of the scaling; 0 goes back to the system's).
    int PixelsPerInch() const;
    void SetPixelsPerInch(int dpi) { dpiOverride_ = dpi; }

    // Called by forms.
    void FormDestroyed(TForm* form);
    // Runs fn and shows what it throws; for the toolkit's own call sites.
    template <class Fn>
    void Guard(Fn&& fn) noexcept
    {
        try {
            fn();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }

private:
    void AddForm(std::unique_ptr<TForm> form);
    void Dispatch(MSG& msg);
    void DefaultDisplay(const Exception& e);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::wstring title_;
    ExceptionDisplay display_;
    int dpiOverride_ = 0;
    bool initialized_ = false;
};

// The program's one application object.
TApplication& Application();

// The text of an exception's message for the screen: messages are UTF-8
// (the program's own texts) or, when they are not valid UTF-8, ANSI (paths
// and texts that came from the system).
std::wstring MessageToWide(const std::string& message);
