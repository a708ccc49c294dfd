// The controls of the toolkit. Each is a real window, found again from its
// handle through a window property, so the dialog manager, tests and tools
// see ordinary child windows. Panels, labels, pictures and bevels are
// windows of the toolkit's own classes; radio buttons, edits, push buttons
// and progress bars are the system's controls, subclassed.
//
// Geometry is kept in design pixels (pixels at 96 DPI, as the form
// description gives them); the windows get them scaled to the form's DPI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ControlHost.h"
#include "ui/Events.h"
#include "core/form/FormDescription.h"
#include "base/Handles.h"
#include "ui/Object.h"
#include "core/form/PngDecoder.h"

class TForm;

struct TFontSpec {
    std::wstring name = L"Tahoma";
    int height = -11;                                  // design pixels, negative: character height
    uint32_t color = form::kSystemColorFlag | COLOR_WINDOWTEXT;
};

// A form description colour (0x00bbggrr or a system colour) for GDI.
COLORREF ResolveColor(uint32_t color);

class TControl : public TComponent {
public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // The control a window belongs to, or null.
    static TControl* FromHandle(HWND hwnd);

    HWND Handle() const { return handle_; }
    TControl* Parent() const { return parent_; }
    TControlHost* Host() const { return host_; }
    const std::string& ClassName() const { return className_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    int TabOrder() const { return tabOrder_; }
    int Tag() const { return tag_; }

    // The control's own visibility and enabling (a control may be visible
    // inside a form that is still hidden).
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);

    std::wstring Caption() const;
    virtual void SetCaption(const std::wstring& caption);

    void SetFocus();
    bool Focused() const;
    // Visible, enabled and of a kind that takes the keyboard focus.
    bool CanFocus() const;
    void Invalidate();

    const TFontSpec& Font() const { return font_; }
    // The background colour the control is drawn with.
    COLORREF Color() const;

    TNotifyEvent OnClick;
    // Raised when the focus moves from this control to another control of
    // the same form (not when the window loses the activation, and not when
    // hiding the control sends the focus to the form).
    TNotifyEvent OnExit;

protected:
    TControl() = default;

    // Takes one property of the description; false for one it does not know.
    virtual bool ReadProperty(const form::Property& p);
    // Creates the window as a child of parent (the form itself for a form).
    virtual void CreateHandle(HWND parent, int id) = 0;
    virtual bool TakesFocus() const { return false; }

    // The control's messages: own classes and subclassed system controls
    // both come here; DefaultProc passes on to the class's own handling.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp);

    // Notifications of a system control, passed on by the container that
    // received them.
    virtual void Command(WORD /*code*/) {}
    // The colours a system control asks its container for: the system's own
    // (nothing answered), its own background and text colour, or its
    // container's background (a push button shows that only in the corners
    // around its face).
    enum class TSystemColors { kSystem, kOwn, kContainer };
    // The answer to such a request: the brush to paint with, or null.
    HBRUSH ControlColor(HDC dc);
    // A container's own share of its messages: its children's notifications
    // and colour requests, and its background painted under them. True when
    // the message is answered, with the answer in result.
    bool HandleContainerMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

    // Containers paint their background for children drawn over it.
    virtual void PaintBackground(HDC dc, const RECT& area);
    void PaintParentBackground(HDC dc);

    HWND MakeWindow(const wchar_t* windowClass, const std::wstring& text, DWORD style, DWORD exStyle, HWND parent,
                    int id, bool systemControl);
    int Scale(int v) const;
    HFONT FontHandle() const;
    bool CanRaiseEvents() const;
    void Raise(const TNotifyEvent& event);
    TNotifyEvent Handler(const form::Value& v) const;

    std::string className_;
    HWND handle_ = nullptr;
    TControl* parent_ = nullptr;
    TControlHost* host_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int tabOrder_ = -1;
    int tag_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::wstring caption_; // as the description gives it
    TFontSpec font_;
    uint32_t color_ = 0;
    bool parentColor_ = true;
    DWORD extraStyle_ = 0; // WS_TABSTOP and WS_GROUP, decided by the form
    TSystemColors systemColors_ = TSystemColors::kSystem;

private:
    friend class TForm;
    static LRESULT CALLBACK OwnClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    void Attach(HWND hwnd);
    void Detach();

    bool systemControl_ = false;
};

// A control the toolkit draws itself over its container's background
// (labels, pictures, bevels). Clicks fall through it to whatever lies under.
class TGraphicControl : public TControl {
protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    virtual void Paint(HDC dc) = 0;
};

// A container with a flat or bevelled background.
class TPanel : public TControl {
public:
    TPanel() { className_ = "TPanel"; }

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void PaintBackground(HDC dc, const RECT& area) override;

private:
    friend class TForm;
    bool alignTop_ = false;
    std::string bevelOuter_ = "Raised";
};

// Text, optionally sized to fit it; transparent labels show their
// container's background, disabled ones are drawn engraved. A label of fixed
// size with FitText draws its text smaller when the font would not fit it
// (fonts differ between systems; a title cut off in the middle is worse).
class TLabel : public TGraphicControl {
public:
    TLabel() { className_ = "TLabel"; }
    void SetCaption(const std::wstring& caption) override;
    // The font the caption is drawn with.
    HFONT DisplayFont();

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;

private:
    void AdjustSize();
    void Paint(HDC dc) override;
    HFONT FittingFont(HDC dc, const std::wstring& text, int room);
    bool autoSize_ = true;
    bool transparent_ = false;
    bool fitText_ = false;
};

// A picture (PNG), drawn with its alpha channel over the container.
class TImage : public TGraphicControl {
public:
    TImage() { className_ = "TImage"; }
    int PictureWidth() const { return picture_.width; }
    int PictureHeight() const { return picture_.height; }
    // Where the picture lands in the control's client area, in device pixels.
    RECT PictureRect() const;

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;

private:
    void Paint(HDC dc) override;
    png::Bitmap picture_;
    bool proportional_ = false;
    bool center_ = false;
    // The picture premultiplied and resampled for the size it is drawn at.
    UniqueGdiObject scaled_;
    int scaledWidth_ = 0, scaledHeight_ = 0;
};

class TRadioButton : public TControl {
public:
    TRadioButton()
    {
        className_ = "TRadioButton";
        systemColors_ = TSystemColors::kOwn;
    }
    bool Checked() const;
    // Checking one unchecks the other radio buttons of the same container.
    void SetChecked(bool checked);

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;
    bool TakesFocus() const override { return true; }
    void Command(WORD code) override;

private:
    friend class TForm;
    bool checked_ = false;
};

class TEdit : public TControl {
public:
    TEdit()
    {
        className_ = "TEdit";
        systemColors_ = TSystemColors::kOwn;
        parentColor_ = false;
        color_ = form::kSystemColorFlag | COLOR_WINDOW;
    }
    std::wstring Text() const { return Caption(); }
    void SetText(const std::wstring& text) { SetCaption(text); }

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;
    bool TakesFocus() const override { return true; }

private:
    std::string border_ = "Sunken";
};

class TProgressBar : public TControl {
public:
    TProgressBar() { className_ = "TProgressBar"; }
    int Position() const;
    void SetPosition(int position);
    void StepIt();
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Step() const { return step_; }

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;

private:
    int min_ = 0, max_ = 100, step_ = 10, position_ = 0;
};

// An engraved line.
class TBevel : public TGraphicControl {
public:
    TBevel() { className_ = "TBevel"; }

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;

private:
    void Paint(HDC dc) override;
    bool bottomLine_ = false;
    bool raised_ = false;
};

class TButton : public TControl {
public:
    TButton()
    {
        className_ = "TButton";
        systemColors_ = TSystemColors::kContainer;
    }
    // The default button is pressed by Enter unless another push button
    // has the focus.
    bool IsDefault() const { return default_; }
    // What a click does: raises OnClick.
    void Click();

protected:
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;
    bool TakesFocus() const override { return true; }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void Command(WORD code) override;

private:
    friend class TForm;
    bool default_ = false;
};
