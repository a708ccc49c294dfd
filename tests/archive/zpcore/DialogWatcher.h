// Watches for the component's message box on this thread and answers it,
// so that tests of the reporting layer can show real dialogs unattended.
// A computer-based-training hook sees the box become active after its
// controls exist; the answer is posted, so the box's own modal loop
// handles it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/Text.h"
#include "archive/messages/Zpdlg.h"

class DialogWatcher {
public:
    enum class Answer { Close, TypeAndOK };

    struct Seen {
        std::string title;
        std::string text;
        bool hasEdit;
    };

    explicit DialogWatcher(Answer answer = Answer::Close, std::string typed = {})
        : answer_(answer), typed_(std::move(typed))
    {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, &DialogWatcher::Hook, nullptr, GetCurrentThreadId());
    }
    ~DialogWatcher()
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    bool Installed() const { return hook_ != nullptr; }
    const std::vector<Seen>& Dialogs() const { return seen_; }

private:
    static std::string Text(HWND window)
    {
        wchar_t buffer[1024] = {};
        GetWindowTextW(window, buffer, 1024);
        return WideToAnsi(buffer);
    }

    static HWND Child(HWND dialog, const char* name)
    {
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (TZipDialogBox::ControlName(c) == name)
                return c;
        return nullptr;
    }

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        DialogWatcher* self = current_;
        // A handle may come back for the next box once this one is gone.
        if (code == HCBT_DESTROYWND && self)
            self->forget(reinterpret_cast<HWND>(wParam));
        if (code == HCBT_ACTIVATE && self) {
            HWND window = reinterpret_cast<HWND>(wParam);
            HWND text = Child(window, "zpdText");
            // Only the component's box: it carries a named text control.
            if (text && !self->answered(window)) {
                HWND edit = Child(window, "zpdEdit");
                self->seen_.push_back({Text(window), Text(text), edit != nullptr});
                self->handled_.push_back(window);
                if (self->answer_ == Answer::TypeAndOK && edit) {
                    SetWindowTextW(edit, AnsiToWide(self->typed_).c_str());
                    PostMessageW(Child(window, "zpdlg3"), BM_CLICK, 0, 0);
                } else {
                    PostMessageW(window, WM_CLOSE, 0, 0);
                }
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void forget(HWND window)
    {
        for (auto it = handled_.begin(); it != handled_.end(); ++it)
            if (*it == window) {
                handled_.erase(it);
                return;
            }
    }

    bool answered(HWND window) const
    {
        for (HWND w : handled_)
            if (w == window)
                return true;
        return false;
    }

    static inline DialogWatcher* current_ = nullptr;
    Answer answer_;
    std::string typed_;
    HHOOK hook_ = nullptr;
    std::vector<Seen> seen_;
    std::vector<HWND> handled_;
};
