// The archive component's own message box, as the tests meet it: its
// controls found by name, and a watcher that answers the box on this
// thread, so that tests of the reporting layer can show real dialogs
// unattended.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/messages/Zpdlg.h"
#include "base/Text.h"
#include "tests/support/Windows.h"

// The control of the component's box by its name ("zpdText", "zpdEdit",
// "zpdlg3" the OK button), or nullptr.
inline HWND NamedControl(HWND box, const char* name)
{
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (TZipDialogBox::ControlName(c) == name)
            return c;
    return nullptr;
}

class DialogWatcher {
public:
    enum class Answer { Close, TypeAndOK };

    struct Seen {
        std::string title;
        std::string text;
        bool hasEdit;
    };

    explicit DialogWatcher(Answer answer = Answer::Close, std::string typed = {})
        : answer_(answer), typed_(std::move(typed)), watcher_([this](HWND box) { return OnBox(box); })
    {
    }

    bool Installed() const { return watcher_.Installed(); }
    const std::vector<Seen>& Dialogs() const { return seen_; }

private:
    static std::string Text(HWND window) { return WideToAnsi(testwin::TextOf(window)); }

    bool OnBox(HWND window)
    {
        HWND text = NamedControl(window, "zpdText");
        // Only the component's box: it carries a named text control.
        if (!text)
            return false;
        HWND edit = NamedControl(window, "zpdEdit");
        seen_.push_back({Text(window), Text(text), edit != nullptr});
        if (answer_ == Answer::TypeAndOK && edit) {
            SetWindowTextW(edit, AnsiToWide(typed_).c_str());
            PostMessageW(NamedControl(window, "zpdlg3"), BM_CLICK, 0, 0);
        } else {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        return true;
    }

    Answer answer_;
    std::string typed_;
    std::vector<Seen> seen_;
    testwin::BoxWatcher watcher_;
};
