// TZipDialogBox: the archive component's own modal message box, built by
// code on the system's message font. Its context (the reporting layer's
// dialog context) carries the kind in bits 16 to 20: the kind picks the
// icon and sound, and kind 0x14 adds a password field. Button captions are
// messages 10220 to 10229 of the component's table.
//
// Controls carry names ("zpdText", "zpdEdit", "Image", "zpdlg1" to
// "zpdlg10" by the button's place in the table) as a window property
// holding a global atom, so tests and accessibility tools in any process
// can find them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/Handles.h"

// The button set: one bit per button, in table order.
enum ZipDialogButton : unsigned {
    zdbYes = 1u << 0,
    zdbNo = 1u << 1,
    zdbOK = 1u << 2,
    zdbCancel = 1u << 3,
    zdbAbort = 1u << 4,
    zdbRetry = 1u << 5,
    zdbIgnore = 1u << 6,
    zdbCancelAll = 1u << 7,
    zdbNoToAll = 1u << 8,
    zdbYesToAll = 1u << 9,
};

// What ShowModal returns: the pressed button's result, or none.
enum ZipModalResult : int {
    zmrNone = 0,
    zmrOK = 1,
    zmrCancel = 2,
    zmrAbort = 3,
    zmrRetry = 4,
    zmrIgnore = 5,
    zmrYes = 6,
    zmrNo = 7,
    zmrCancelAll = 8,
    zmrNoToAll = 9,
    zmrYesToAll = 10,
};

// Bits 16 to 20 of a dialog context; 0x14 there is the text-entry kind.
constexpr unsigned kZipDialogKindMask = 0x1F0000;
constexpr unsigned kZipDialogTextEntry = 0x140000;

class TZipDialogBox {
public:
    // owner: the window the box is modal to (may be null).
    TZipDialogBox(HWND owner, int context);
    ~TZipDialogBox();
    TZipDialogBox(const TZipDialogBox&) = delete;
    TZipDialogBox& operator=(const TZipDialogBox&) = delete;

    // Texts are 8-bit in the ANSI code page, as the component's are. An
    // empty title becomes the application's title.
    void Build(std::string_view title, std::string_view message, unsigned buttons);

    // Plays the kind's sound, shows the box and waits for an answer: the
    // pressed button's result (1 to 10), Escape giving the cancel button's.
    // Closing the box by its caption gives the cancel button's result, or
    // zmrCancel when it has none. zmrNone when the box could not be shown.
    int ShowModal();

    // The password typed, in the ANSI code page; empty for other kinds.
    const std::string& EditText() const noexcept { return editText_; }

    bool IsTextEntry() const noexcept { return textEntry_; }
    // 0 exclamation, 1 hand, 2 asterisk, 3 question, 4 none.
    int KindIndex() const noexcept { return kindIndex_; }

    // While the box is shown: its window and its controls by name.
    HWND Handle() const noexcept { return window_; }
    HWND FindControl(std::string_view name) const;
    // The name a control of such a box carries; empty for other windows.
    static std::string ControlName(HWND control);

private:
    struct Control {
        HWND window;
        ATOM name;
    };

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND AddControl(const char* name, DWORD exStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                    RECT place, int id);
    void Finish(int result);
    void ForgetControls();

    HWND owner_;
    int kindIndex_;
    bool textEntry_;
    std::wstring title_;
    std::wstring message_;
    unsigned buttons_ = 0;
    int defaultButton_ = -1; // table index, or -1
    int cancelButton_ = -1;
    std::string editText_;

    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    UniqueGdiObject font_;
    std::vector<Control> controls_;
};
