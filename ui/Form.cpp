/*
 * Builds a top-level window and its child controls from a form description and gives it a dialog's
 * keyboard behaviour. Create reads the form's own properties, creates the hidden window, then
 * BuildChildren makes each control through MakeControl, creates their windows in tab order and
 * descends into containers, before Loaded and OnCreate run. The form is also the host its controls
 * call back into: it caches fonts and brushes, tracks the default button and the tab stop of each
 * radio group, and answers the dialog manager's messages in WindowProc. Close lets OnClose choose
 * an action, and Release defers destruction through a posted message.
 */
#include "ui/Form.h"

#include <algorithm>
#include <climits>

#include "ui/Application.h"
#include "base/Streams.h"
#include "base/Text.h"

namespace {

// Posted by Release: the window is destroyed when the message arrives, after
// the handler that asked for it has returned.
constexpr UINT kReleaseMessage = WM_APP + 0x3A1;

// Exact, case-sensitive match against the item names read from the description, such as the
// entries of BorderIcons.
bool Has(const std::vector<std::string>& items, const char* item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

// The form is its own host, and its colour is the system button face marked as a system colour
// index rather than one taken from a parent, since a form has none.
TForm::TForm(std::string resourceName) : resourceName_(std::move(resourceName))
{
    host_ = this;
    parentColor_ = false;
    color_ = form::kSystemColorFlag | COLOR_BTNFACE;
}

TForm::~TForm()
{
    // No event may reach a derived form whose part of the object is gone.
    destroying_ = true;
    if (handle_)
        DestroyWindow(handle_);
}

void TForm::Create(HMODULE module)
{
    // A null module means the program itself; the description is the RCDATA resource named at
    // construction, decoded before it is built.
    ResourceStream resource(module ? module : GetModuleHandleW(nullptr), resourceName_.c_str(), RT_RCDATA);
    Create(form::Decode(resource.Memory(), resource.Length()));
}

void TForm::Create(const form::Object& description)
{
    // A second Create throws instead of building a second window and a second set of controls.
    if (handle_)
        throw EFormError(Format("Form %s is already created", name_.c_str()));
    form::Validate(description);
    className_ = description.className;
    name_ = description.name;
    // The DPI is taken before any window or font exists, because ScaleValue and therefore FontFor
    // scale with it.
    dpi_ = Application().PixelsPerInch();
    // Properties come first because the window's style, size and position in CreateHandle depend
    // on them; any property neither the form nor TControl knows stops the build.
    for (const form::Property& p : description.properties)
        if (!ReadProperty(p))
            throw EFormError(Format("Form %s: property %s is not supported", name_.c_str(), p.name.c_str()));
    CreateHandle(nullptr, 0);
    BuildChildren(description, this);
    // Loaded runs once every control and window exists, so a form class can look its controls up;
    // OnCreate runs after it inside Application().Guard, which keeps an exception there from
    // escaping Create.
    Loaded();
    Application().Guard([this] { Raise(OnCreate); });
}

// Handler properties are resolved through handlers_, so the form class must have entered them
// before Create; a missing name or a handler of the wrong type throws from Get. Any BorderStyle
// other than "Sizeable" gives a fixed border.
bool TForm::ReadProperty(const form::Property& p)
{
    const form::Value& v = p.value;
    if (p.name == "BorderStyle")
        sizeable_ = v.text == "Sizeable";
    else if (p.name == "BorderIcons")
        borderIcons_ = v.items;
    else if (p.name == "Position")
        centred_ = v.text == "ScreenCenter";
    else if (p.name == "ClientWidth")
        clientWidth_ = v.integer;
    else if (p.name == "ClientHeight")
        clientHeight_ = v.integer;
    else if (p.name == "OnCreate")
        OnCreate = handlers_.Get<TNotifyEvent>(v.text);
    else if (p.name == "OnClose")
        OnClose = handlers_.Get<TCloseEvent>(v.text);
    else
        return TControl::ReadProperty(p);
    return true;
}

void TForm::CreateHandle(HWND, int)
{
    // The window class is named after the description's class, so forms of one class share it; it
    // is registered only when GetClassInfoExW finds no class of that name for this module.
    const std::wstring windowClass = Utf8ToWide(className_);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(instance, windowClass.c_str(), &wc)) {
        // The structure is reset so nothing written by the failed lookup is carried into the
        // registration.
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnClassProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // The taskbar and the task switcher show the program's icon.
        wc.hIcon = LoadIconW(instance, L"MAINICON");
        // The class name points into windowClass, which lives until after RegisterClassExW has
        // copied it.
        wc.lpszClassName = windowClass.c_str();
        if (!RegisterClassExW(&wc))
            throw EFormError(Format("Cannot register the window class %s", className_.c_str()));
    }

    // Without WS_SYSMENU the caption bar still shows the title, only no
    // icon and no buttons.
    DWORD style = WS_CAPTION | WS_CLIPCHILDREN | (sizeable_ ? WS_THICKFRAME : 0);
    // Minimize and Maximize are honoured only together with SystemMenu; without it neither box is
    // added.
    if (Has(borderIcons_, "SystemMenu")) {
        style |= WS_SYSMENU;
        if (Has(borderIcons_, "Minimize"))
            style |= WS_MINIMIZEBOX;
        if (Has(borderIcons_, "Maximize"))
            style |= WS_MAXIMIZEBOX;
    }
    // WS_EX_CONTROLPARENT marks the form as a container that Tab navigation descends into, the
    // same flag FirstTabStop follows.
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    // The scaled client size is widened by AdjustWindowRectEx to the outer size for this style, so
    // the client area itself keeps the scaled size.
    RECT r{0, 0, Scale(clientWidth_), Scale(clientHeight_)};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    const int w = r.right - r.left, h = r.bottom - r.top;
    int x = Scale(left_), y = Scale(top_);
    // Centring uses the primary screen and overrides Left and Top; for example a 616-pixel-wide
    // window on a 1920-pixel screen gets x = (1920 - 616) / 2 = 652.
    if (centred_) {
        x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    }
    // The style has no WS_VISIBLE, so the window stays hidden until Show; the form pointer goes in
    // as the creation parameter.
    if (!CreateWindowExW(exStyle, windowClass.c_str(), caption_.c_str(), style, x, y, w, h, nullptr, nullptr, instance,
                         this))
        throw EFormError(Format("Cannot create the window of %s", name_.c_str()));
}

// Only the classes listed here can appear in a description; any other class name throws before a
// control is made.
std::unique_ptr<TControl> TForm::MakeControl(const form::Object& d, TControl* parent)
{
    std::unique_ptr<TControl> c;
    if (d.className == "TPanel")
        c = std::make_unique<TPanel>();
    else if (d.className == "TLabel")
        c = std::make_unique<TLabel>();
    else if (d.className == "TImage")
        c = std::make_unique<TImage>();
    else if (d.className == "TRadioButton")
        c = std::make_unique<TRadioButton>();
    else if (d.className == "TEdit")
        c = std::make_unique<TEdit>();
    else if (d.className == "TProgressBar")
        c = std::make_unique<TProgressBar>();
    else if (d.className == "TBevel")
        c = std::make_unique<TBevel>();
    else if (d.className == "TButton")
        c = std::make_unique<TButton>();
    else
        throw EFormError(Format("Class %s not found", d.className.c_str()));
    // Name, parent, host and inherited font are set before the properties are read, so a property
    // in the description overrides the inherited font.
    c->name_ = d.name;
    c->parent_ = parent;
    c->host_ = this;
    c->font_ = parent->font_; // a control writes the font as its container has it unless it says otherwise
    for (const form::Property& p : d.properties)
        if (!c->ReadProperty(p))
            throw EFormError(Format("%s: property %s is not supported", d.name.c_str(), p.name.c_str()));
    // Runs after the properties, so a top-aligned panel ignores any Left, Top or Width it was
    // given: it sits at its container's origin and spans the form's client width or its parent's
    // width.
    if (auto* panel = dynamic_cast<TPanel*>(c.get()); panel && panel->alignTop_) {
        panel->left_ = 0;
        panel->top_ = 0;
        panel->width_ = parent == this ? clientWidth_ : parent->width_;
    }
    return c;
}

void TForm::BuildChildren(const form::Object& description, TControl* parent)
{
    // Each made control is paired with its description so that containers can be built recursively
    // after their own window exists.
    std::vector<std::pair<TControl*, const form::Object*>> made;
    for (const form::Object& child : description.children) {
        if (child.kind == form::ObjectKind::Component) {
            // Non-visual components are kept only as descriptions, found later through
            // ComponentDescription.
            components_.push_back(child);
            continue;
        }
        // controls_ owns every control of the whole form, nested ones included, in the order their
        // objects are made.
        controls_.push_back(MakeControl(child, parent));
        made.emplace_back(controls_.back().get(), &child);
    }
    // The dialog manager walks the tab order along the windows' Z order, so
    // the windows are created in tab order; controls without one (labels,
    // pictures) follow, beneath the others as their painting expects.
    std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
        // A negative tab order sorts last; stable_sort keeps the description's order among equal
        // keys, so tab orders 2, -1, 0 give the order 0, 2, -1.
        const int ka = a.first->tabOrder_ >= 0 ? a.first->tabOrder_ : INT_MAX;
        const int kb = b.first->tabOrder_ >= 0 ? b.first->tabOrder_ : INT_MAX;
        return ka < kb;
    });
    TControl* previous = nullptr;
    for (auto& [c, d] : made) {
        // Radio buttons next to each other form one group for the arrow
        // keys; every other control starts a group of its own.
        const bool radio = dynamic_cast<TRadioButton*>(c) != nullptr;
        const bool continuesGroup = radio && dynamic_cast<TRadioButton*>(previous) != nullptr;
        // A radio button that follows another radio button among the same siblings continues its
        // group, so only the first of a run gets WS_GROUP.
        c->extraStyle_ = continuesGroup ? 0 : WS_GROUP;
        // Radio buttons get their single tab stop from UpdateRadioTabStops instead.
        if (c->TakesFocus() && !radio)
            c->extraStyle_ |= WS_TABSTOP;
        // Ids start at 100 and nextId_ is shared across the recursion, so every control of the
        // form gets a distinct id.
        c->CreateHandle(parent->handle_, nextId_++);
        // Putting each new window at the bottom makes the Z order equal the creation order, which
        // is the sorted tab order.
        SetWindowPos(c->handle_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The first button marked default in creation order wins; later ones are ignored.
        if (auto* b = dynamic_cast<TButton*>(c); b && b->default_ && !defaultButton_)
            defaultButton_ = b;
        // A container's children are built right after its own window, since their windows need
        // parent->handle_.
        if (form::IsContainerClass(c->className_))
            BuildChildren(*d, c);
        previous = c;
    }
    // Runs once every radio button of this container has a window.
    UpdateRadioTabStops(parent);
}

// Radios are gathered from controls_, so "the first" is the first in creation order, not tab
// order; exactly one radio per container keeps WS_TABSTOP.
void TForm::UpdateRadioTabStops(TControl* container)
{
    // Tab enters a group of radio buttons at the checked one (or the first
    // when none is checked); the arrow keys move within it.
    std::vector<TRadioButton*> radios;
    for (const auto& c : controls_)
        if (auto* r = dynamic_cast<TRadioButton*>(c.get()); r && r->parent_ == container && r->handle_)
            radios.push_back(r);
    if (radios.empty())
        return;
    TRadioButton* stop = radios.front();
    for (TRadioButton* r : radios)
        if (r->Checked()) {
            stop = r;
            break;
        }
    for (TRadioButton* r : radios) {
        LONG style = GetWindowLongW(r->handle_, GWL_STYLE);
        style = r == stop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        SetWindowLongW(r->handle_, GWL_STYLE, style);
    }
}

// Grouping here is by shared parent: checking one radio unchecks every other radio with a window
// in the same container, then moves the tab stop to it.
void TForm::RadioChecked(TRadioButton* radio)
{
    for (const auto& c : controls_)
        if (auto* r = dynamic_cast<TRadioButton*>(c.get()); r && r != radio && r->parent_ == radio->parent_ && r->handle_)
            SendMessageW(r->handle_, BM_SETCHECK, BST_UNCHECKED, 0);
    UpdateRadioTabStops(radio->parent_);
}

// With a focused button only that one looks default; with null the form's default button does, and
// with neither every button looks plain.
void TForm::ButtonFocusChanged(TButton* focused)
{
    for (const auto& c : controls_)
        if (auto* b = dynamic_cast<TButton*>(c.get()); b && b->handle_) {
            const bool looksDefault = focused ? b == focused : b == defaultButton_;
            // The low four bits of a button's style hold its type, so BS_DEFPUSHBUTTON is compared
            // there and BM_SETSTYLE is sent only when the look must change, with TRUE asking for a
            // redraw.
            const LONG style = GetWindowLongW(b->handle_, GWL_STYLE) & 0x0F;
            if ((style == BS_DEFPUSHBUTTON) != looksDefault)
                SendMessageW(b->handle_, BM_SETSTYLE, looksDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
}

// Only controls are searched, linearly in creation order, so with duplicate names the first made
// is returned; non-visual components are not found here.
TComponent* TForm::FindComponent(std::string_view name) const
{
    for (const auto& c : controls_)
        if (c->name_ == name)
            return c.get();
    return nullptr;
}

const form::Object* TForm::ComponentDescription(std::string_view name) const
{
    for (const form::Object& d : components_)
        if (d.name == name)
            return &d;
    return nullptr;
}

// Fonts are cached per face name and unscaled height for the form's life, so controls can hold the
// returned handle; with ScaleValue a height of -11 at 120 DPI becomes MulDiv(-11, 120, 96) = -14.
HFONT TForm::FontFor(const TFontSpec& font)
{
    const auto key = std::make_pair(font.name, font.height);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        HFONT f = CreateFontW(ScaleValue(font.height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              font.name.c_str());
        it = fonts_.emplace(key, UniqueGdiObject(f)).first;
    }
    return static_cast<HFONT>(it->second.get());
}

// One brush per colour is created on first use and owned by brushes_ until the form is gone.
HBRUSH TForm::BrushFor(COLORREF color)
{
    auto it = brushes_.find(color);
    if (it == brushes_.end())
        it = brushes_.emplace(color, UniqueGdiObject(CreateSolidBrush(color))).first;
    return static_cast<HBRUSH>(it->second.get());
}

void TForm::PaintBackground(HDC dc, const RECT& area) { FillRect(dc, &area, BrushFor(Color())); }

// Hidden or disabled windows are skipped together with everything inside them; a container without
// a tab stop of its own is entered. Null means no control can take the focus.
HWND TForm::FirstTabStop() const
{
    // Depth first along the Z order, into containers, as Tab would go.
    struct Walk {
        static HWND First(HWND parent)
        {
            for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
                if (!IsWindowVisible(w) || !IsWindowEnabled(w))
                    continue;
                if (GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP)
                    return w;
                if (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)
                    if (HWND inner = First(w))
                        return inner;
            }
            return nullptr;
        }
    };
    return Walk::First(handle_);
}

void TForm::FocusSomething()
{
    HWND target = lastFocus_;
    // The remembered control is used only while it is still a live, visible, enabled descendant of
    // this form; otherwise the first tab stop is taken.
    if (!target || !IsWindow(target) || !IsChild(handle_, target) || !IsWindowVisible(target) || !IsWindowEnabled(target))
        target = FirstTabStop();
    if (target)
        ::SetFocus(target);
}

void TForm::Show()
{
    // Show does nothing before Create has made the window.
    if (!handle_)
        return;
    ShowWindow(handle_, SW_SHOW);
    UpdateWindow(handle_);
    // The focus moves only when it is not already inside the form, so a control focused before
    // showing keeps it.
    if (!IsChild(handle_, GetFocus()))
        FocusSomething();
}

void TForm::Close()
{
    // Closing hides by default; OnClose is not called once the form is being destroyed.
    TCloseAction action = TCloseAction::caHide;
    if (OnClose && CanRaiseEvents())
        OnClose(this, action);
    switch (action) {
    case TCloseAction::caNone:
        break;
    case TCloseAction::caHide:
        if (handle_)
            ShowWindow(handle_, SW_HIDE);
        // Hiding the main form also ends the application's message loop.
        if (Application().MainForm() == this)
            Application().Terminate();
        break;
    case TCloseAction::caFree:
        Release();
        break;
    }
}

void TForm::Release()
{
    // Without a window nothing is posted; otherwise the window is destroyed only when the message
    // loop reaches this message.
    if (handle_)
        PostMessageW(handle_, kReleaseMessage, 0, 0);
}

LRESULT TForm::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    // Messages HandleContainerMessage claims return its result and never reach the cases below.
    if (HandleContainerMessage(msg, wp, lp, result))
        return result;
    switch (msg) {
    case DM_GETDEFID: {
        // Enter presses the push button that has the focus, else the
        // default button; the dialog manager asks this before it clicks.
        TButton* target = dynamic_cast<TButton*>(FromHandle(GetFocus()));
        // When the focus is not on a button of this form, Enter goes to the default button.
        if (!target || target->host_ != this)
            target = defaultButton_;
        // The reply carries the control id in the low word with DC_HASDEFID; 0 tells the dialog
        // manager there is no default.
        if (target && target->handle_)
            return MAKELRESULT(GetDlgCtrlID(target->handle_), DC_HASDEFID);
        return 0;
    }
    case WM_NEXTDLGCTL: {
        // Some versions of the dialog manager ask the window to move the
        // focus instead of moving it themselves.
        HWND next = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(handle_, GetFocus(), wp != 0);
        if (next)
            ::SetFocus(next);
        return 0;
    }
    case WM_CLOSE:
        Close();
        return 0;
    case WM_ACTIVATE:
        // Like a dialog: the focus leaves with the activation and comes back
        // to the control that had it.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (f && IsChild(handle_, f))
                lastFocus_ = f;
        } else if (!HIWORD(wp)) {
            FocusSomething();
        }
        return 0;
    case WM_SETFOCUS:
        // The form itself takes no keys: hand the focus on (this is where it
        // lands when the focused control is hidden).
        FocusSomething();
        return 0;
    case kReleaseMessage:
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        // Set before the application is told, so no event reaches the form's handlers during and
        // after destruction.
        destroying_ = true;
        Application().FormDestroyed(this);
        return 0;
    default:
        return TControl::WindowProc(msg, wp, lp);
    }
}
