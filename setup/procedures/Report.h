// How a procedure tells whoever runs it what it is doing, and asks what it
// must. The window shows it with its controls; the silent run has no face
// and leaves the log alone to tell (every box goes to the log through
// SetupMessageBox, and silent, is answered with its default button).
//
// The log itself is no part of it: both runs write the same lines, which
// administrators and the tests read whatever the face.
#pragma once

#include <windows.h>

#include <string>

enum class BoxIcon { Information, Error };

class ProcedureReport {
public:
    virtual ~ProcedureReport() = default;

    // How far the procedure is: 0 at its start, 1 when done.
    virtual void Progress(double fraction) = 0;
    // What it is doing now, in a line.
    virtual void Status(const std::wstring& text) = 0;
    // A question answered yes or no; yes is the default answer.
    virtual bool Ask(const std::wstring& text, const std::wstring& caption) = 0;
    // A message the user acknowledges.
    virtual void Message(const std::wstring& text, const std::wstring& caption, BoxIcon icon) = 0;
    // Time passing while the procedure waits for something outside it (a
    // service stopping): the window goes on answering meanwhile; without
    // one it is a sleep.
    virtual void Wait(DWORD milliseconds) { Sleep(milliseconds); }
};

// Questions and messages as the setup's message boxes (SetupMessageBox):
// logged, shown modal to owner (null: to nobody), and in a silent run
// answered with the default button unseen. What both faces share.
class TMessageBoxReport : public ProcedureReport {
public:
    explicit TMessageBoxReport(HWND owner) : owner_(owner) {}

    bool Ask(const std::wstring& text, const std::wstring& caption) override;
    void Message(const std::wstring& text, const std::wstring& caption, BoxIcon icon) override;

private:
    HWND owner_;
};
