/*
 * Implements the toolkit's controls as real windows, each tied to its HWND by a window property
 * that FromHandle reads back. Messages reach the virtual WindowProc through OwnClassProc for the
 * toolkit's own classes, or through SubclassProc installed on system controls. Controls get their
 * scale, fonts, brushes, handlers and dialog hooks from their TControlHost. ReadProperty fills the
 * fields in design pixels, and MakeWindow builds the window from them, scaled. Once a window
 * exists, getters such as Caption, Checked and Position ask the window rather than the fields.
 */
#include "ui/Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/Application.h"
#include "base/Text.h"

namespace {

// The window property that leads from a window to its control.
constexpr wchar_t kControlProperty[] = L"ZpToolkitControl";

// Only the identifier True counts; any other value type or text, including a quoted string "True",
// reads as false.
bool BoolValue(const form::Value& v) { return v.type == form::ValueType::Ident && v.text == "True"; }

void RegisterOwnClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Already registered in this module, so later calls change nothing, even with another
    // procedure.
    if (GetClassInfoExW(instance, name, &wc))
        return;
    wc.cbSize = sizeof wc;
    // The whole window repaints when its width or height changes, which centred and fitted drawing
    // relies on.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// Weights of a tent filter that maps n source samples onto m: it averages
// when shrinking and interpolates when enlarging.
struct Tap {
    int first = 0;
    std::vector<float> weights;
};

// Output sample i maps back to source position centre. The radius is 1 when enlarging and n/m when
// shrinking, so each output averages its whole span. Example n=4, m=2: scale 0.5, radius 2, i=0
// gives centre 0.5 and samples 0..2 with weights 0.75, 0.75 and 0.25, normalised to about 0.43,
// 0.43 and 0.14.
std::vector<Tap> Taps(int n, int m)
{
    std::vector<Tap> taps(static_cast<size_t>(m));
    const double scale = double(m) / n;
    const double radius = std::max(1.0, 1.0 / scale);
    for (int i = 0; i < m; ++i) {
        const double centre = (i + 0.5) / scale - 0.5;
        // Floor+1 and ceil-1 keep the open interval, leaving out samples exactly radius away,
        // whose weight would be 0; the range is clipped to the image.
        const int lo = std::max(0, int(std::floor(centre - radius)) + 1);
        const int hi = std::min(n - 1, int(std::ceil(centre + radius)) - 1);
        Tap& t = taps[static_cast<size_t>(i)];
        t.first = lo;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double w = std::max(0.0, 1 - std::fabs(j - centre) / radius);
            t.weights.push_back(float(w));
            sum += w;
        }
        if (t.weights.empty()) { // centre outside the image: take the nearest edge sample
            t.first = std::clamp(int(std::lround(centre)), 0, n - 1);
            t.weights.push_back(1);
            sum = 1;
        }
        // Normalising makes the weights sum to 1, so a flat area keeps its value after filtering.
        for (float& w : t.weights)
            w = float(w / sum);
    }
    return taps;
}

// The picture at w x h as premultiplied BGRA rows, top down, as AlphaBlend
// takes them. Filtering premultiplied values keeps transparent pixels from
// bleeding their (meaningless) colour into the edges.
std::vector<uint8_t> Resample(const png::Bitmap& src, int w, int h)
{
    // Filters in two passes: horizontally into sh rows of w pixels, then vertically into h rows.
    const int sw = src.width, sh = src.height;
    // Source bytes are RGBA; this buffer holds BGRA floats with the colour multiplied by alpha as
    // a fraction, for example red 200 at alpha 128 becomes about 100.4.
    std::vector<float> pre(size_t(sw) * sh * 4);
    for (size_t i = 0; i < size_t(sw) * sh; ++i) {
        const float a = src.rgba[i * 4 + 3] / 255.0f;
        pre[i * 4 + 0] = src.rgba[i * 4 + 2] * a; // B
        pre[i * 4 + 1] = src.rgba[i * 4 + 1] * a; // G
        pre[i * 4 + 2] = src.rgba[i * 4 + 0] * a; // R
        // Alpha stays on the 0..255 scale, so premultiplied colour is never above it.
        pre[i * 4 + 3] = src.rgba[i * 4 + 3];
    }
    const std::vector<Tap> tx = Taps(sw, w), ty = Taps(sh, h);
    // Zero-filled because the loop below adds weighted samples into it.
    std::vector<float> rows(size_t(w) * sh * 4, 0);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < w; ++x) {
            const Tap& t = tx[size_t(x)];
            float* out = &rows[(size_t(y) * w + x) * 4];
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* in = &pre[(size_t(y) * sw + t.first + k) * 4];
                for (int c = 0; c < 4; ++c)
                    out[c] += in[c] * t.weights[k];
            }
        }
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Tap& t = ty[size_t(y)];
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float* in = &rows[((t.first + k) * size_t(w) + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += in[c] * t.weights[k];
            }
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            // Clamping removes rounding overshoot from the filter before the values become bytes.
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            o[3] = uint8_t(std::lround(a));
            for (int c = 0; c < 3; ++c) // premultiplied colour never exceeds alpha
                o[c] = uint8_t(std::lround(std::clamp(acc[c], 0.0f, a)));
        }
    return out;
}

} // namespace

// A top byte equal to the system flag marks a system colour index in the low byte. Otherwise the
// value is 0x00bbggrr with any top byte dropped, so 0x000000FF gives red.
COLORREF ResolveColor(uint32_t color)
{
    if ((color & 0xFF000000u) == form::kSystemColorFlag)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return color & 0xFFFFFF;
}

// ------------------------------------------------------------------ TControl

TControl::~TControl()
{
    // The form destroys the windows; a control never outlives its window's
    // owner, but it must not leave a dangling pointer behind if it does.
    if (handle_)
        Detach();
}

// Null for a null handle, a window the toolkit did not make, or a window already detached.
TControl* TControl::FromHandle(HWND hwnd)
{
    return hwnd ? static_cast<TControl*>(GetPropW(hwnd, kControlProperty)) : nullptr;
}

// Runs for both window kinds: from WM_NCCREATE for own classes, and after creation for system
// controls.
void TControl::Attach(HWND hwnd)
{
    handle_ = hwnd;
    SetPropW(hwnd, kControlProperty, this);
}

// Own-class windows also lose their GWLP_USERDATA pointer, so any later message goes straight to
// DefWindowProcW.
void TControl::Detach()
{
    if (!handle_)
        return;
    RemovePropW(handle_, kControlProperty);
    if (systemControl_)
        RemoveWindowSubclass(handle_, SubclassProc, 0);
    else
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    handle_ = nullptr;
}

LRESULT CALLBACK TControl::OwnClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    TControl* self = nullptr;
    if (msg == WM_NCCREATE) {
        // MakeWindow passes the control as the creation parameter. It is stored for the messages
        // that follow; messages before WM_NCCREATE find no pointer and get default handling.
        self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->Attach(hwnd);
    } else {
        self = reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    // WM_NCDESTROY is the window's last message. Detaching here leaves handle_ null, so the
    // destructor and later calls see no window.
    if (msg == WM_NCDESTROY) {
        self->Detach();
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    // The dispatch boundary: nothing thrown by the toolkit or a handler may
    // unwind into the system's code that called us.
    try {
        return self->WindowProc(msg, wp, lp);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    // A message whose handler threw is answered with 0.
    return 0;
}

LRESULT CALLBACK TControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref)
{
    // ref is the control MakeWindow gave to SetWindowSubclass.
    TControl* self = reinterpret_cast<TControl*>(ref);
    if (msg == WM_NCDESTROY) {
        self->Detach();
        return DefSubclassProc(hwnd, msg, wp, lp);
    }
    try {
        return self->WindowProc(msg, wp, lp);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    return 0;
}

LRESULT TControl::DefaultProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Own classes have no class procedure to pass on to, so they end at DefWindowProcW; subclassed
    // system controls reach their class's handling through DefSubclassProc.
    return systemControl_ ? DefSubclassProc(handle_, msg, wp, lp) : DefWindowProcW(handle_, msg, wp, lp);
}

LRESULT TControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KILLFOCUS) {
        // Default handling runs first, so the control has finished losing the focus before an
        // OnExit handler runs.
        const LRESULT r = DefaultProc(msg, wp, lp);
        // The window that gets the focus is known only here (wParam); the
        // focus has already moved when this arrives.
        TControl* next = FromHandle(reinterpret_cast<HWND>(wp));
        // OnExit is raised only when the focus goes to another toolkit control of the same host
        // that is not the form. A null wParam, a foreign window or the form itself raise nothing.
        if (next && next != this && next->host_ == host_ && next != host_->HostControl())
            Raise(OnExit);
        return r;
    }
    return DefaultProc(msg, wp, lp);
}

HBRUSH TControl::ControlColor(HDC dc)
{
    // Null makes HandleContainerMessage leave the request unanswered, so the system colours apply.
    if (systemColors_ == TSystemColors::kSystem)
        return nullptr;
    // kContainer takes the parent's background but keeps the system text colour; only kOwn also
    // sets the font's colour.
    const COLORREF back = systemColors_ == TSystemColors::kContainer && parent_ ? parent_->Color() : Color();
    SetBkColor(dc, back);
    if (systemColors_ == TSystemColors::kOwn)
        SetTextColor(dc, ResolveColor(font_.color));
    return host_->BrushFor(back);
}

bool TControl::HandleContainerMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case WM_COMMAND:
        // Controls notify their parent; the dialog manager sends Enter's
        // click to the form. Either way the control is in lParam.
        if (TControl* c = FromHandle(reinterpret_cast<HWND>(lp)); c && c->host_ == host_) {
            c->Command(HIWORD(wp));
            result = 0;
            return true;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        // Colour requests are answered for any toolkit control; a null brush falls through to
        // default handling.
        if (TControl* c = FromHandle(reinterpret_cast<HWND>(lp)))
            if (HBRUSH brush = c->ControlColor(reinterpret_cast<HDC>(wp))) {
                result = reinterpret_cast<LRESULT>(brush);
                return true;
            }
        break;
    case WM_ERASEBKGND:
        // Erasing is skipped because WM_PAINT below fills the whole client area anyway, which
        // avoids painting the background twice.
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(handle_, &ps);
        RECT r;
        GetClientRect(handle_, &r);
        PaintBackground(dc, r);
        EndPaint(handle_, &ps);
        result = 0;
        return true;
    }
    default:
        break;
    }
    return false;
}

// Subclasses try their own names first and call this for the rest. False tells the caller that no
// class knew the name.
bool TControl::ReadProperty(const form::Property& p)
{
    const form::Value& v = p.value;
    if (p.name == "Left")
        left_ = v.integer;
    else if (p.name == "Top")
        top_ = v.integer;
    else if (p.name == "Width")
        width_ = v.integer;
    else if (p.name == "Height")
        height_ = v.integer;
    else if (p.name == "Tag")
        tag_ = v.integer;
    else if (p.name == "TabOrder")
        tabOrder_ = v.integer;
    else if (p.name == "Visible")
        visible_ = BoolValue(v);
    else if (p.name == "Enabled")
        enabled_ = BoolValue(v);
    else if (p.name == "Font.Name")
        font_.name = Utf8ToWide(v.text);
    else if (p.name == "Font.Height")
        font_.height = v.integer;
    else if (p.name == "Font.Color")
        font_.color = static_cast<uint32_t>(v.integer);
    else if (p.name == "Color") {
        color_ = static_cast<uint32_t>(v.integer);
        // An explicit Color stops the control from taking its parent's colour in Color().
        parentColor_ = false;
    } else if (p.name == "Caption" || p.name == "Text")
        caption_ = Utf8ToWide(v.text);
    else if (p.name == "OnClick")
        OnClick = Handler(v);
    else if (p.name == "OnExit")
        OnExit = Handler(v);
    else
        return false;
    return true;
}

// The value's text names the handler to look up in the host's table.
TNotifyEvent TControl::Handler(const form::Value& v) const { return host_->Handlers().Get<TNotifyEvent>(v.text); }

HWND TControl::MakeWindow(const wchar_t* windowClass, const std::wstring& text, DWORD style, DWORD exStyle, HWND parent,
                          int id, bool systemControl)
{
    // Set before CreateWindowExW so DefaultProc already picks the right default during the
    // creation messages.
    systemControl_ = systemControl;
    if (!systemControl)
        RegisterOwnClass(windowClass, OwnClassProc);
    style |= WS_CHILD | WS_CLIPSIBLINGS | extraStyle_;
    if (visible_)
        style |= WS_VISIBLE;
    if (!enabled_)
        style |= WS_DISABLED;
    // The design-pixel bounds are scaled here. The control itself is the creation parameter that
    // OwnClassProc picks up at WM_NCCREATE.
    HWND hwnd = CreateWindowExW(exStyle, windowClass, text.c_str(), style, Scale(left_), Scale(top_), Scale(width_),
                                Scale(height_), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), this);
    if (!hwnd)
        throw EFormError(Format("Cannot create the window of %s", name_.c_str()));
    // System controls are subclassed only after creation, so their creation messages never reach
    // WindowProc.
    if (systemControl) {
        Attach(hwnd);
        SetWindowSubclass(hwnd, SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
    return hwnd;
}

int TControl::Scale(int v) const { return host_->ScaleValue(v); }

HFONT TControl::FontHandle() const { return host_->FontFor(font_); }

bool TControl::CanRaiseEvents() const { return host_ && host_->CanRaiseEvents(); }

// Nothing happens for an empty handler, or while the host refuses events or there is no host.
void TControl::Raise(const TNotifyEvent& event)
{
    if (event && CanRaiseEvents())
        event(this);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // The fields always change, but the window moves only when it exists and the control has a
    // parent.
    if (handle_ && parent_)
        SetWindowPos(handle_, nullptr, Scale(left), Scale(top), Scale(width), Scale(height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the control's own WS_VISIBLE style, which can be set inside a hidden form. Without a
// window the result is false even if visible_ is true.
bool TControl::Visible() const { return handle_ && (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible)
{
    visible_ = visible;
    if (handle_)
        ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

bool TControl::Enabled() const { return handle_ && IsWindowEnabled(handle_); }

void TControl::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (handle_) {
        EnableWindow(handle_, enabled);
        // Graphic controls draw differently when disabled (labels engrave), so they need a
        // repaint.
        Invalidate();
    }
}

std::wstring TControl::Caption() const
{
    // Before creation this is the description's text; after it, the live window text.
    if (!handle_)
        return caption_;
    const int n = GetWindowTextLengthW(handle_);
    // Length plus one leaves room for the terminator. The resize keeps only what was actually
    // copied, which may be shorter, and 0 on failure.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(handle_, &s[0], n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

void TControl::SetCaption(const std::wstring& caption)
{
    caption_ = caption;
    if (handle_) {
        SetWindowTextW(handle_, caption.c_str());
        Invalidate();
    }
}

void TControl::SetFocus()
{
    if (handle_)
        ::SetFocus(handle_);
}

bool TControl::Focused() const { return handle_ && GetFocus() == handle_; }

// TakesFocus is true only for the classes that override it. IsWindowVisible also checks the
// ancestors, so a control in a hidden form cannot take the focus, unlike Visible().
bool TControl::CanFocus() const { return TakesFocus() && handle_ && IsWindowVisible(handle_) && IsWindowEnabled(handle_); }

void TControl::Invalidate()
{
    if (handle_)
        InvalidateRect(handle_, nullptr, TRUE);
}

COLORREF TControl::Color() const
{
    // Follows the parent chain until it reaches a control with its own colour or no parent.
    if (parentColor_ && parent_)
        return parent_->Color();
    return ResolveColor(color_);
}

void TControl::PaintBackground(HDC dc, const RECT& area) { FillRect(dc, &area, host_->BrushFor(Color())); }

void TControl::PaintParentBackground(HDC dc)
{
    if (!parent_ || !parent_->handle_)
        return;
    // The parent paints in its own coordinates; shift the origin so its
    // picture lands under this control.
    POINT origin{0, 0};
    // origin becomes this control's client origin in the parent's client coordinates.
    MapWindowPoints(handle_, parent_->handle_, &origin, 1);
    POINT old;
    // Example: a control at (10,20) in its parent shifts the origin by (-10,-20), so the parent's
    // point (10,20) lands on this control's (0,0).
    OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
    RECT area;
    GetClientRect(parent_->handle_, &area);
    // Only the parent's own background is drawn, not any sibling lying underneath. The DC's
    // clipping keeps it to this control.
    parent_->PaintBackground(dc, area);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// ----------------------------------------------------------- TGraphicControl

LRESULT TGraphicControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    // Paint covers the whole area itself, so erasing would only cause flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(handle_, &ps);
        Paint(dc);
        EndPaint(handle_, &ps);
        return 0;
    }
    case WM_NCHITTEST:
        // Mouse messages go to the window underneath, so a graphic control never receives clicks
        // itself.
        return HTTRANSPARENT;
    default:
        return TControl::WindowProc(msg, wp, lp);
    }
}

// -------------------------------------------------------------------- TPanel

bool TPanel::ReadProperty(const form::Property& p)
{
    if (p.name == "Align")
        alignTop_ = p.value.text == "Top";
    else if (p.name == "BevelOuter")
        bevelOuter_ = p.value.text;
    else
        return TControl::ReadProperty(p);
    return true;
}

void TPanel::CreateHandle(HWND parent, int id)
{
    // WS_CLIPCHILDREN keeps the panel's painting off its children. WS_EX_CONTROLPARENT lets the
    // dialog manager move the focus into them.
    MakeWindow(L"ZpToolkitPanel", caption_, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent, id, false);
}

void TPanel::PaintBackground(HDC dc, const RECT& area)
{
    TControl::PaintBackground(dc, area);
    RECT r = area;
    // Any BevelOuter text other than Raised or Lowered leaves the panel flat.
    if (bevelOuter_ == "Raised")
        DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
    else if (bevelOuter_ == "Lowered")
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
}

LRESULT TPanel::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    // Children's notifications, colour requests and the panel's painting come first; everything
    // else goes through the base handling.
    return HandleContainerMessage(msg, wp, lp, result) ? result : TControl::WindowProc(msg, wp, lp);
}

// -------------------------------------------------------------------- TLabel

bool TLabel::ReadProperty(const form::Property& p)
{
    if (p.name == "AutoSize")
        autoSize_ = BoolValue(p.value);
    else if (p.name == "Transparent")
        transparent_ = BoolValue(p.value);
    else if (p.name == "FitText")
        fitText_ = BoolValue(p.value);
    else
        return TControl::ReadProperty(p);
    return true;
}

HFONT TLabel::FittingFont(HDC dc, const std::wstring& text, int room)
{
    HFONT font = FontHandle();
    // Without FitText, with AutoSize (the label grows instead), or with empty text, the plain font
    // is used.
    if (!fitText_ || autoSize_ || text.empty())
        return font;
    TFontSpec smaller = font_;
    // Each step moves the height one design pixel towards zero. The default -11 goes to -10, then
    // -9, and so on; a positive height steps down instead.
    const int step = smaller.height < 0 ? 1 : -1;
    // One design pixel at a time: a handful of steps at most in practice.
    for (int i = 0; i < 100; ++i) {
        HGDIOBJ old = SelectObject(dc, font);
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(dc, old);
        // Stops once the widest line fits room. It also stops before the height would reach 0, so
        // -11 shrinks no further than -1.
        if (r.right <= room || smaller.height + step == 0)
            break;
        smaller.height += step;
        font = host_->FontFor(smaller);
    }
    return font;
}

HFONT TLabel::DisplayFont()
{
    if (!handle_)
        return FontHandle();
    RECT r;
    GetClientRect(handle_, &r);
    HDC dc = GetDC(handle_);
    // The engraved look of a disabled label takes one pixel more.
    HFONT font = FittingFont(dc, Caption(), r.right - (IsWindowEnabled(handle_) ? 0 : 1));
    ReleaseDC(handle_, dc);
    return font;
}

void TLabel::CreateHandle(HWND parent, int id)
{
    MakeWindow(L"ZpToolkitLabel", caption_, 0, 0, parent, id, false);
    // Sizing needs the window's DC, so it runs only after creation.
    AdjustSize();
}

void TLabel::SetCaption(const std::wstring& caption)
{
    TControl::SetCaption(caption);
    AdjustSize();
}

void TLabel::AdjustSize()
{
    if (!autoSize_ || !handle_)
        return;
    HDC dc = GetDC(handle_);
    HGDIOBJ old = SelectObject(dc, FontHandle());
    const std::wstring text = Caption();
    RECT r{0, 0, 0, 0};
    if (text.empty()) {
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        // Empty text still gets one line's height, with zero width.
        r.bottom = tm.tmHeight;
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    // Design size follows the device size, so Width() reports what shows.
    const int dpi = host_->PixelsPerInch();
    // Device size is converted back to design pixels with rounding; at 144 DPI, 61 device pixels
    // become 41.
    width_ = MulDiv(r.right, 96, dpi);
    height_ = MulDiv(r.bottom, 96, dpi);
    // The measured device size is applied as it is, instead of scaling the rounded design size
    // back.
    SetWindowPos(handle_, nullptr, 0, 0, r.right, r.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
}

void TLabel::Paint(HDC dc)
{
    RECT r;
    GetClientRect(handle_, &r);
    // A transparent label shows the parent's background; otherwise it fills with its own colour.
    if (transparent_)
        PaintParentBackground(dc);
    else
        FillRect(dc, &r, host_->BrushFor(Color()));
    const std::wstring text = Caption();
    const bool enabled = IsWindowEnabled(handle_) != FALSE;
    HGDIOBJ old = SelectObject(dc, FittingFont(dc, text, r.right - (enabled ? 0 : 1)));
    // The glyph cells must not paint over the background just drawn.
    SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_EXPANDTABS | DT_NOPREFIX;
    if (enabled) {
        SetTextColor(dc, ResolveColor(font_.color));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    } else {
        // Engraved: a light copy one pixel down and right under a shadow.
        RECT lit = r;
        OffsetRect(&lit, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &lit, format);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    SelectObject(dc, old);
}

// -------------------------------------------------------------------- TImage

bool TImage::ReadProperty(const form::Property& p)
{
    if (p.name == "Picture")
        picture_ = png::Decode(p.value.bytes.data(), p.value.bytes.size());
    else if (p.name == "Proportional")
        proportional_ = BoolValue(p.value);
    else if (p.name == "Center")
        center_ = BoolValue(p.value);
    else
        return TControl::ReadProperty(p);
    return true;
}

void TImage::CreateHandle(HWND parent, int id) { MakeWindow(L"ZpToolkitImage", L"", 0, 0, parent, id, false); }

RECT TImage::PictureRect() const
{
    RECT client{0, 0, 0, 0};
    if (handle_)
        GetClientRect(handle_, &client);
    if (picture_.width == 0)
        return RECT{0, 0, 0, 0};
    const int cw = client.right, ch = client.bottom;
    // The picture's own pixels are design pixels: it grows with the DPI.
    int w = Scale(picture_.width), h = Scale(picture_.height);
    // Only shrinks, keeping the aspect ratio, and only when the client area has a size. Example:
    // 200x100 in 100x100 gives 200*100 > 100*100, so h = 50 and w = 100. Otherwise the picture
    // keeps its scaled size and is clipped.
    if (proportional_ && (w > cw || h > ch) && cw > 0 && ch > 0) {
        if (int64_t(w) * ch > int64_t(h) * cw) {
            h = std::max(1, MulDiv(h, cw, w));
            w = cw;
        } else {
            w = std::max(1, MulDiv(w, ch, h));
            h = ch;
        }
    }
    // Centring a picture wider than the client gives a negative offset, for example cw 100 and w
    // 160 give x = -30.
    const int x = center_ ? (cw - w) / 2 : 0;
    const int y = center_ ? (ch - h) / 2 : 0;
    return RECT{x, y, x + w, y + h};
}

void TImage::Paint(HDC dc)
{
    PaintParentBackground(dc);
    const RECT r = PictureRect();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return;
    // Resampling runs only when the drawn size changes; otherwise the cached DIB is reused.
    if (!scaled_ || scaledWidth_ != w || scaledHeight_ != h) {
        const std::vector<uint8_t> pixels = Resample(picture_, w, h);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h; // top down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        scaled_.reset(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        // On failure nothing is drawn this time, and the next paint tries again.
        if (!scaled_ || !bits)
            return;
        // The 32-bit top-down rows need no padding, so Resample's buffer matches the DIB layout
        // byte for byte.
        std::memcpy(bits, pixels.data(), pixels.size());
        scaledWidth_ = w;
        scaledHeight_ = h;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, scaled_.get());
    // AC_SRC_ALPHA with constant alpha 255 blends by each pixel's premultiplied alpha alone.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // gdi32's own entry, which msimg32's AlphaBlend forwards to: no import
    // of a library Windows does not protect.
    GdiAlphaBlend(dc, r.left, r.top, w, h, mem, 0, 0, w, h, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// -------------------------------------------------------------- TRadioButton

bool TRadioButton::ReadProperty(const form::Property& p)
{
    if (p.name == "Checked")
        checked_ = BoolValue(p.value);
    else
        return TControl::ReadProperty(p);
    return true;
}

void TRadioButton::CreateHandle(HWND parent, int id)
{
    MakeWindow(L"BUTTON", caption_, BS_AUTORADIOBUTTON, 0, parent, id, true);
    // The button exists only now, so the state read from the description is applied after
    // creation.
    SendMessageW(handle_, BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TRadioButton::Checked() const
{
    // The live check state once the window exists, so clicks by the user count.
    return handle_ ? SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED : checked_;
}

void TRadioButton::SetChecked(bool checked)
{
    checked_ = checked;
    if (!handle_)
        return;
    SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // The host is told only on checking; unchecking affects this button alone.
    if (checked)
        host_->RadioChecked(this);
}

void TRadioButton::Command(WORD code)
{
    if (code != BN_CLICKED)
        return;
    // The host hears of the check before OnClick runs.
    host_->RadioChecked(this);
    Raise(OnClick);
}

// --------------------------------------------------------------------- TEdit

bool TEdit::ReadProperty(const form::Property& p)
{
    if (p.name == "BorderStyle")
        border_ = p.value.text;
    else
        return TControl::ReadProperty(p);
    return true;
}

void TEdit::CreateHandle(HWND parent, int id)
{
    DWORD style = ES_LEFT | ES_AUTOHSCROLL;
    DWORD exStyle = 0;
    // "Sunken" gets the 3D client edge and "Flat" a thin border; any other value gets no border.
    if (border_ == "Sunken")
        exStyle |= WS_EX_CLIENTEDGE;
    else if (border_ == "Flat")
        style |= WS_BORDER;
    MakeWindow(L"EDIT", caption_, style, exStyle, parent, id, true);
    // A margin of 2 design pixels, scaled like the geometry.
    const int margin = Scale(2);
    SendMessageW(handle_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

// -------------------------------------------------------------- TProgressBar

bool TProgressBar::ReadProperty(const form::Property& p)
{
    if (p.name == "Min")
        min_ = p.value.integer;
    else if (p.name == "Max")
        max_ = p.value.integer;
    else if (p.name == "Step")
        step_ = p.value.integer;
    else if (p.name == "Position")
        position_ = p.value.integer;
    else
        return TControl::ReadProperty(p);
    return true;
}

void TProgressBar::CreateHandle(HWND parent, int id)
{
    MakeWindow(PROGRESS_CLASSW, L"", 0, 0, parent, id, true);
    // PBM_SETRANGE32 takes the low bound in wParam and the high bound in lParam.
    SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    SendMessageW(handle_, PBM_SETSTEP, static_cast<WPARAM>(step_), 0);
    SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

int TProgressBar::Position() const
{
    return handle_ ? static_cast<int>(SendMessageW(handle_, PBM_GETPOS, 0, 0)) : position_;
}

void TProgressBar::SetPosition(int position)
{
    // Clamped into [min_, max_], which std::clamp requires to be in order. The field keeps the
    // value for a window created later.
    position_ = std::clamp(position, min_, max_);
    if (handle_)
        SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

// Starts from the window's live position. Example: range 0..100, step 10, at 95 gives 105, clamped
// to 100.
void TProgressBar::StepIt() { SetPosition(Position() + step_); }

// -------------------------------------------------------------------- TBevel

bool TBevel::ReadProperty(const form::Property& p)
{
    if (p.name == "Shape")
        bottomLine_ = p.value.text == "BottomLine";
    else if (p.name == "Style")
        raised_ = p.value.text == "Raised";
    else
        return TControl::ReadProperty(p);
    return true;
}

void TBevel::CreateHandle(HWND parent, int id) { MakeWindow(L"ZpToolkitBevel", L"", 0, 0, parent, id, false); }

void TBevel::Paint(HDC dc)
{
    PaintParentBackground(dc);
    RECT r;
    GetClientRect(handle_, &r);
    // Each of the two lines is at least one device pixel thick.
    const int line = std::max(1, Scale(1));
    // The pair sits at the bottom for BottomLine, otherwise at the top.
    const int y = bottomLine_ ? r.bottom - 2 * line : 0;
    RECT upper{r.left, y, r.right, y + line};
    RECT lower{r.left, y + line, r.right, y + 2 * line};
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // Raised puts the light line over the shadow; the default (lowered) reverses them.
    FillRect(dc, &upper, host_->BrushFor(raised_ ? light : shadow));
    FillRect(dc, &lower, host_->BrushFor(raised_ ? shadow : light));
}

// ------------------------------------------------------------------- TButton

bool TButton::ReadProperty(const form::Property& p)
{
    if (p.name == "Default")
        default_ = BoolValue(p.value);
    else
        return TControl::ReadProperty(p);
    return true;
}

void TButton::CreateHandle(HWND parent, int id)
{
    // The default button starts with the default frame; the host moves it as the focus changes.
    MakeWindow(L"BUTTON", caption_, default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 0, parent, id, true);
}

// Goes through Raise, so a click made in code obeys the same event gating as a real one.
void TButton::Click() { Raise(OnClick); }

void TButton::Command(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}

LRESULT TButton::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SETFOCUS) {
        const LRESULT r = TControl::WindowProc(msg, wp, lp);
        // Reported after default handling, so the button's own focus handling has finished first.
        host_->ButtonFocusChanged(this);
        return r;
    }
    if (msg == WM_KILLFOCUS) {
        TButton* next = dynamic_cast<TButton*>(FromHandle(reinterpret_cast<HWND>(wp)));
        // Moving to another push button of the same form reports nothing here, since that button's
        // WM_SETFOCUS does. Any other destination reports that no button has the focus.
        if (!next || next->host_ != host_)
            host_->ButtonFocusChanged(nullptr);
    }
    // Passed on so the base handling still raises OnExit.
    return TControl::WindowProc(msg, wp, lp);
}
