/*
 * Shows a modal message box whose layout is computed in code rather than read from a resource. The
 * constructor decodes the kind from the context, Build stores the texts and picks the default and
 * cancel buttons, and ShowModal runs the dialog manager on an empty template. DialogProc routes
 * each message to HandleMessage, and its WM_INITDIALOG branch creates, measures and places the
 * controls. Each created control is recorded with a global atom holding its name, and the atoms
 * are deleted again at WM_DESTROY. Finish copies the password out before ending the dialog, so
 * EditText is still readable after the window is gone.
 */
#include "archive/messages/Zpdlg.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/Text.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "worker/protocol/ZpRecords.h"

namespace {

// One table entry: the message number of the caption, loaded through ZipLoadStr, and the ShowModal
// result that the button produces.
struct ButtonKind {
    int caption; // message number
    int result;
};

// In table order: bit n of a button set is kButtons[n].
constexpr ButtonKind kButtons[] = {
    {kMsgButtonYes, zmrYes},         {kMsgButtonNo, zmrNo},         {kMsgButtonOK, zmrOK},
    {kMsgButtonCancel, zmrCancel},   {kMsgButtonAbort, zmrAbort},   {kMsgButtonRetry, zmrRetry},
    {kMsgButtonIgnore, zmrIgnore},   {kMsgButtonCancelAll, zmrCancelAll}, {kMsgButtonNoToAll, zmrNoToAll},
    {kMsgButtonYesToAll, zmrYesToAll},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];
// Positions in kButtons used to choose the default and cancel buttons; they must match the table
// order and the bits of ZipDialogButton.
enum ButtonIndex { kYes = 0, kNo = 1, kOK = 2, kCancel = 3, kRetry = 5 };

// Control ids stay clear of IDOK and IDCANCEL, which the dialog manager
// sends for Enter (without a default button) and Escape.
constexpr int kEditId = 100;
constexpr int kTextId = 101;
constexpr int kImageId = 102;
// A button's id is 200 plus its table index, so the ids run from 200 to 209; WM_COMMAND maps an id
// back to its entry by subtracting 200.
constexpr int kFirstButtonId = 200;

// By kind index: the system icon and the message beep.
constexpr WORD kIcons[] = {32515 /* exclamation */, 32513 /* hand */, 32516 /* asterisk */, 32514 /* question */};
// Read only when kindIndex_ is below 4; index 4 means no icon and no beep.
constexpr UINT kSounds[] = {MB_ICONEXCLAMATION, MB_ICONHAND, MB_ICONASTERISK, MB_ICONQUESTION};
// Icons are loaded and shown at 32 by 32 pixels, and the text column starts after this width plus
// a gap.
constexpr int kIconSize = 32;

// 64 letters, digits and blanks: their width / 64 is the average character
// width that dialog units are made of.
constexpr wchar_t kWidthSample[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789";
constexpr int kWidthSampleLength = 64;
// Keeps the count in step with the literal: 64 characters plus the terminating null.
static_assert(sizeof kWidthSample / sizeof kWidthSample[0] == kWidthSampleLength + 1);

// AddControl sets this property, ControlName reads it, and ForgetControls removes it.
constexpr wchar_t kNameProperty[] = L"ZpControlName";

// The index is a kButtons position, so HasButton(zdbOK | zdbCancel, kOK) is true.
bool HasButton(unsigned set, int index) { return (set >> index) & 1u; }

// The program file's name without its folder and extension, as the
// application's title when the program has set no other.
std::wstring ApplicationTitle()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A zero length (failure) or a length of MAX_PATH (the path may be cut short) gives an empty
    // name rather than part of one.
    std::wstring name(path, length < MAX_PATH ? length : 0);
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind(L'.');
    // A dot at position 0 is kept, so the name never becomes empty this way. For example,
    // "C:\Tools\Setup.exe" becomes "Setup".
    if (dot != std::wstring::npos && dot != 0)
        name.erase(dot);
    return name;
}

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // One more character than the reported length, for the null that GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, &text[0], length + 1);
    // Drops the null and trims to what was actually copied, which can be less than the reported
    // length.
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// A device context of a window with a font selected, for measuring text.
class MeasuringDC {
public:
    // The initializers depend on the members being declared in this order: window_, then dc_, then
    // old_. The destructor reselects the old object before it releases the DC.
    MeasuringDC(HWND window, HFONT font) : window_(window), dc_(GetDC(window)), old_(SelectObject(dc_, font)) {}
    ~MeasuringDC()
    {
        SelectObject(dc_, old_);
        ReleaseDC(window_, dc_);
    }
    MeasuringDC(const MeasuringDC&) = delete;
    MeasuringDC& operator=(const MeasuringDC&) = delete;
    HDC get() const { return dc_; }

    SIZE Measure(const std::wstring& text, UINT format, int maxWidth) const
    {
        RECT r{0, 0, maxWidth, 0};
        // With DT_CALCRECT nothing is drawn and r is grown to fit. With DT_WORDBREAK the text
        // wraps at maxWidth and r grows in height; with DT_SINGLELINE and a width of 0 the right
        // edge grows to the width of the line.
        DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace

TZipDialogBox::TZipDialogBox(HWND owner, int context) : owner_(owner)
{
    // The kind is bits 16 to 20 of the context, so its value runs from 0 to 0x1F; 0 is treated as
    // 0x10.
    unsigned kind = (static_cast<unsigned>(context) & kZipDialogKindMask) >> 16;
    if (kind == 0)
        kind = 0x10;
    // Only the low three bits choose the icon, and the result is capped at 4 (no icon). For
    // example, 0x10 gives 0 (exclamation), 0x13 gives 3 (question), and 0x14 and 0x17 both give 4.
    kindIndex_ = std::min(static_cast<int>(kind & 7), 4);
    // The whole masked field is compared, so only kind 0x14 gets the password field, even though
    // 0x1C has the same low three bits.
    textEntry_ = (static_cast<unsigned>(context) & kZipDialogKindMask) == kZipDialogTextEntry;
}

TZipDialogBox::~TZipDialogBox() = default;

void TZipDialogBox::Build(std::string_view title, std::string_view message, unsigned buttons)
{
    title_ = title.empty() ? ApplicationTitle() : AnsiToWide(title);
    message_ = AnsiToWide(message);
    // Bits above the ten table entries are dropped, so a set of 0x400 shows no buttons.
    buttons_ = buttons & ((1u << kButtonCount) - 1);
    // Yes|No|Cancel defaults to Yes and cancels with Cancel, while Yes|No cancels with No. A set
    // that has none of the candidates keeps -1: it has no default button, and Escape does nothing.
    defaultButton_ = HasButton(buttons_, kOK) ? kOK : HasButton(buttons_, kYes) ? kYes : HasButton(buttons_, kRetry) ? kRetry : -1;
    cancelButton_ = HasButton(buttons_, kCancel) ? kCancel : HasButton(buttons_, kNo) ? kNo : HasButton(buttons_, kOK) ? kOK : -1;
}

int TZipDialogBox::ShowModal()
{
    // Cleared first so that a box shown again does not return an earlier password.
    editText_.clear();
    if (kindIndex_ < 4)
        MessageBeep(kSounds[kindIndex_]);

    // An empty in-memory template (no controls, no font): the controls are
    // made and placed in WM_INITDIALOG, in pixels of the message font. The
    // dialog manager still gives Tab, Enter and Escape their usual meaning.
    alignas(4) WORD dialogTemplate[12] = {};
    // The 12 zeroed words form a DLGTEMPLATE: style, extended style, control count, x, y, width
    // and height, then zero words for no menu, the default class and an empty title. Only the two
    // styles are filled in.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = WS_EX_DLGMODALFRAME;
    // Read in the application's direction: mirrored when its window is.
    if (owner_ && (GetWindowLongPtrW(owner_, GWL_EXSTYLE) & WS_EX_LAYOUTRTL))
        exStyle |= WS_EX_LAYOUTRTL;
    // The DWORD styles are copied byte by byte into the WORD array, which is aligned to 4 as a
    // template must be.
    std::memcpy(&dialogTemplate[0], &style, sizeof style);
    std::memcpy(&dialogTemplate[2], &exStyle, sizeof exStyle);

    // this travels as the lParam of WM_INITDIALOG, where DialogProc stores it for the messages
    // that follow.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                   reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate), owner_,
                                                   &TZipDialogBox::DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogBoxIndirectParamW gives -1 on failure and 0 for an invalid owner; button results run
    // from 1 to 10, so any value that is not positive becomes zmrNone.
    return result > 0 ? static_cast<int>(result) : zmrNone;
}

INT_PTR CALLBACK TZipDialogBox::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TZipDialogBox* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<TZipDialogBox*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    } else {
        // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero and get FALSE below.
        self = reinterpret_cast<TZipDialogBox*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!self)
        return FALSE;
    // No exception may unwind through the dialog manager.
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // If building the controls threw, the box ends at once with zmrNone instead of being shown
        // half made.
        if (message == WM_INITDIALOG)
            EndDialog(window, zmrNone);
        return FALSE;
    }
}

INT_PTR TZipDialogBox::HandleMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CreateControls();
        if (edit_) {
            SetFocus(edit_);
            // FALSE tells the dialog manager not to move the focus again.
            return FALSE; // focus set here
        }
        if (defaultButton_ >= 0) {
            SetFocus(GetDlgItem(window_, kFirstButtonId + defaultButton_));
            return FALSE;
        }
        // With neither an edit nor a default button, TRUE lets the dialog manager focus the first
        // WS_TABSTOP control.
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // For example, id 205 is kButtons[5], so the box returns zmrRetry.
        if (id >= kFirstButtonId && id < kFirstButtonId + kButtonCount && HIWORD(wParam) == BN_CLICKED) {
            Finish(kButtons[id - kFirstButtonId].result);
            return TRUE;
        }
        // Escape; without a cancel button it does nothing.
        if (id == IDCANCEL) {
            if (cancelButton_ >= 0)
                Finish(kButtons[cancelButton_].result);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        // The caption's close button always ends the box, with zmrCancel when there is no cancel
        // button.
        Finish(cancelButton_ >= 0 ? kButtons[cancelButton_].result : zmrCancel);
        return TRUE;
    case WM_DESTROY:
        // Props and atoms are removed here, while the child controls still exist.
        ForgetControls();
        return FALSE;
    case WM_NCDESTROY:
        // From here on, Handle returns null.
        window_ = nullptr;
        edit_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void TZipDialogBox::Finish(int result)
{
    // Read before EndDialog so the password outlives the window; it is converted to the ANSI code
    // page.
    if (edit_)
        editText_ = WideToAnsi(WindowText(edit_));
    EndDialog(window_, result);
}

void TZipDialogBox::CreateControls()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font_.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    HFONT font = font_ ? static_cast<HFONT>(font_.get()) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const bool hasIcon = kindIndex_ < 4;
    const UINT textFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

    std::wstring captions[kButtonCount];
    int buttonCount = 0;
    int widestCaption = 0;
    SIZE text{};
    int sampleWidth = kWidthSampleLength;
    // Fallbacks in case the DC calls fill nothing in; the max calls below keep these at 64 or more
    // and at 1 or more.
    int charHeight = 1;
    {
        // Scoped to this block so the DC is released before any control is created.
        MeasuringDC dc(window_, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc.get(), &tm);
        SIZE sample{};
        GetTextExtentPoint32W(dc.get(), kWidthSample, kWidthSampleLength, &sample);
        sampleWidth = std::max<int>(sample.cx, kWidthSampleLength);
        charHeight = std::max<int>(tm.tmHeight, 1);
        for (int i = 0; i < kButtonCount; ++i) {
            if (!HasButton(buttons_, i))
                continue;
            captions[i] = AnsiToWide(ZipLoadStr(kButtons[i].caption));
            // The widest caption present sets the width of every button.
            widestCaption = std::max<int>(widestCaption, dc.Measure(captions[i], DT_SINGLELINE, 0).cx);
            ++buttonCount;
        }
        text = dc.Measure(message_, textFormat, screenWidth / 2);
        // Wrapped at half the screen width; a single word longer than that would otherwise make
        // the box wider.
        text.cx = std::min<int>(text.cx, screenWidth / 2);
    }

    // Dialog units: a quarter of the average character width across, an
    // eighth of the character height down.
    auto dluX = [&](int units) { return MulDiv(units, sampleWidth, kWidthSampleLength * 4); };
    auto dluY = [&](int units) { return MulDiv(units, charHeight, 8); };
    const int marginX = dluX(8), marginY = dluY(8);
    const int spaceX = dluX(10), spaceY = dluY(10);
    const int buttonHeight = dluY(14), buttonGap = dluX(4);
    // At least 50 dialog units, or the widest caption plus 8 pixels of padding.
    const int buttonWidth = std::max(dluX(50), widestCaption + 8);
    const int editHeight = dluY(14);

    const int textX = marginX + (hasIcon ? kIconSize + spaceX : 0);
    const int textY = marginY;
    // With an icon, the text row is at least as tall as the icon, so the edit and the buttons sit
    // below both.
    const int textHeight = hasIcon ? std::max<int>(text.cy, kIconSize) : text.cy;
    int contentBottom = textY + textHeight;
    const int editY = contentBottom + spaceY;
    if (textEntry_)
        contentBottom = editY + editHeight;
    // For example, three buttons 87 pixels wide with 7-pixel gaps need 3*87 + 2*7 = 275.
    const int rowWidth = buttonCount > 0 ? buttonCount * buttonWidth + (buttonCount - 1) * buttonGap : 0;
    int clientWidth = std::max<int>(textX + text.cx + marginX, 2 * marginX + rowWidth);
    if (textEntry_)
        clientWidth = std::max(clientWidth, MulDiv(80, sampleWidth, kWidthSampleLength));
    const int buttonsY = contentBottom + spaceY;
    // Without buttons no row height is reserved, only the gap and the bottom margin.
    const int clientHeight = buttonsY + (buttonCount > 0 ? buttonHeight : 0) + marginY;

    // Creation order is tab order: the password field first, then the
    // buttons; the image and the text take no focus.
    if (hasIcon) {
        HWND image = AddControl("Image", 0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON,
                                RECT{marginX, marginY, marginX + kIconSize, marginY + kIconSize}, kImageId);
        HANDLE icon = LoadImageW(nullptr, MAKEINTRESOURCEW(kIcons[kindIndex_]), IMAGE_ICON, kIconSize, kIconSize, LR_SHARED);
        // An icon loaded with LR_SHARED is owned by the system, so nothing here destroys it.
        SendMessageW(image, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    AddControl("zpdText", 0, L"STATIC", message_.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
               RECT{textX, textY, textX + text.cx, textY + text.cy}, kTextId);
    if (textEntry_) {
        const int editX = textX;
        edit_ = AddControl("zpdEdit", WS_EX_CLIENTEDGE, L"EDIT", L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_PASSWORD | ES_AUTOHSCROLL,
                           RECT{editX, editY, clientWidth - marginX, editY + editHeight}, kEditId);
        SendMessageW(edit_, EM_SETPASSWORDCHAR, L'*', 0);
        SendMessageW(edit_, EM_SETLIMITTEXT, ZP_MAX_PASSWORD, 0);
    }
    // Centres the row; x then advances by one button width plus one gap for each button present.
    int x = (clientWidth - rowWidth) / 2;
    bool first = true;
    for (int i = 0; i < kButtonCount; ++i) {
        if (!HasButton(buttons_, i))
            continue;
        // The name follows the table position, not the position on screen: Cancel alone is still
        // "zpdlg4".
        const std::string name = "zpdlg" + std::to_string(i + 1);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultButton_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // WS_GROUP starts the tab group: on the edit when there is one, otherwise on the first
        // button.
        if (first && !textEntry_)
            style |= WS_GROUP;
        first = false;
        AddControl(name.c_str(), 0, L"BUTTON", captions[i].c_str(), style,
                   RECT{x, buttonsY, x + buttonWidth, buttonsY + buttonHeight}, kFirstButtonId + i);
        x += buttonWidth + buttonGap;
    }
    if (defaultButton_ >= 0)
        SendMessageW(window_, DM_SETDEFID, kFirstButtonId + defaultButton_, 0);

    SetWindowTextW(window_, title_.c_str());
    RECT frame{0, 0, clientWidth, clientHeight};
    // Turns the wanted client size into a window size for the dialog's actual styles.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the primary screen, not on the owner.
    SetWindowPos(window_, nullptr, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND TZipDialogBox::AddControl(const char* name, DWORD exStyle, const wchar_t* windowClass, const wchar_t* text,
                               DWORD style, RECT place, int id)
{
    HWND control = CreateWindowExW(exStyle, windowClass, text, style, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    // A control that fails to be created is not recorded, so it gets no name and FindControl never
    // returns it.
    if (!control)
        return nullptr;
    HFONT font = font_ ? static_cast<HFONT>(font_.get()) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // If no atom can be added, the control is still recorded, with a name of 0 and no property.
    const ATOM atom = GlobalAddAtomA(name);
    if (atom)
        SetPropW(control, kNameProperty, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom)));
    controls_.push_back(Control{control, atom});
    return control;
}

void TZipDialogBox::ForgetControls()
{
    // Runs at WM_DESTROY, deleting once each atom that AddControl added.
    for (const Control& c : controls_) {
        RemovePropW(c.window, kNameProperty);
        if (c.name)
            GlobalDeleteAtom(c.name);
    }
    // Once the box is closed, FindControl finds nothing.
    controls_.clear();
}

HWND TZipDialogBox::FindControl(std::string_view name) const
{
    for (const Control& c : controls_) {
        // If two controls share a name, the one created first is returned.
        if (ControlName(c.window) == name)
            return c.window;
    }
    return nullptr;
}

std::string TZipDialogBox::ControlName(HWND control)
{
    // The atom was stored as the property's handle value; a window without the property gives 0
    // and so an empty name.
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(control, kNameProperty)));
    if (!atom)
        return {};
    char name[256];
    // A name longer than 255 characters is cut to fit the buffer; a result of 0 gives an empty
    // string.
    const UINT length = GlobalGetAtomNameA(atom, name, sizeof name);
    return std::string(name, length);
}
