// What a control asks of the form it sits on: its scale, fonts and
// brushes, its event handlers, and the dialog behaviour of its buttons.
// The controls know their form only through this, so the form can own and
// build them without the two needing each other.
#pragma once

#include <windows.h>

#include "ui/Events.h"

class TControl;
class TButton;
class TRadioButton;
struct TFontSpec;

class TControlHost {
public:
    // The form as a control (a control is never its own form's sibling).
    virtual TControl* HostControl() = 0;
    virtual int PixelsPerInch() const = 0;
    virtual int ScaleValue(int v) const = 0;
    virtual HFONT FontFor(const TFontSpec& font) = 0;
    virtual HBRUSH BrushFor(COLORREF color) = 0;
    virtual bool CanRaiseEvents() const = 0;
    virtual THandlerTable& Handlers() = 0;
    // Push buttons show the default frame while they have the focus, as
    // in dialogs; the form's default button has it otherwise.
    virtual void ButtonFocusChanged(TButton* focused) = 0;
    virtual void RadioChecked(TRadioButton* radio) = 0;

protected:
    ~TControlHost() = default;
};
