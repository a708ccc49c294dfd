// A form: a top-level window built from a form description, with the
// controls the description lists, its event handlers bound by name, and the
// keyboard behaviour of a dialog (Tab walks the tab order, Enter presses the
// default button).
//
// A form class derives from TForm, enters its event handlers in Handlers()
// in its constructor, finds its controls in Loaded(), and handles OnCreate
// once the window and all controls exist.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Controls.h"
#include "ui/Events.h"
#include "core/base/Format.h"
#include "core/form/FormDescription.h"
#include "base/Handles.h"

class TForm : public TControl, public TControlHost {
public:
    // resourceName: the RCDATA resource that holds the description.
    explicit TForm(std::string resourceName);
    ~TForm() override;

    // Builds the window (hidden) and its controls from the description in
    // the resource of module (the program when null), then raises OnCreate.
    // A missing or damaged description throws; what OnCreate throws is
    // shown by the exception display and the form stays.
    void Create(HMODULE module = nullptr);
    void Create(const form::Object& description);

    TComponent* FindComponent(std::string_view name) const;
    // The control of that name and class; a missing one is an EFormError.
    template <class T>
    T* Component(std::string_view name) const
    {
        T* c = dynamic_cast<T*>(FindComponent(name));
        if (!c)
            throw EFormError(Format("Control %.*s not found", static_cast<int>(name.size()), name.data()));
        return c;
    }
    // The description of a non-visual component, for its class to load.
    const form::Object* ComponentDescription(std::string_view name) const;
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

    // Shows the window and puts the focus on the first control of the tab
    // order.
    void Show();
    // Asks the form to close: OnClose decides the action (hide by default).
    // Closing the main form ends the message loop.
    void Close();
    // Destroys the window once the messages already waiting are handled,
    // so a handler of one of its controls can close it safely.
    void Release();

    int PixelsPerInch() const override { return dpi_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    THandlerTable& Handlers() override { return handlers_; }

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    TButton* DefaultButton() const { return defaultButton_; }

    // For the controls.
    TControl* HostControl() override { return this; }
    int ScaleValue(int v) const override { return MulDiv(v, dpi_, 96); }
    HFONT FontFor(const TFontSpec& font) override;
    HBRUSH BrushFor(COLORREF color) override;
    bool CanRaiseEvents() const override { return !destroying_; }
    void ButtonFocusChanged(TButton* focused) override;
    void RadioChecked(TRadioButton* radio) override;

protected:
    // The controls exist; a form class finds its controls here.
    virtual void Loaded() {}
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool ReadProperty(const form::Property& p) override;
    void CreateHandle(HWND parent, int id) override;
    void PaintBackground(HDC dc, const RECT& area) override;

private:
    void BuildChildren(const form::Object& description, TControl* parent);
    std::unique_ptr<TControl> MakeControl(const form::Object& d, TControl* parent);
    void UpdateRadioTabStops(TControl* container);
    HWND FirstTabStop() const;
    void FocusSomething();

    std::string resourceName_;
    std::vector<std::unique_ptr<TControl>> controls_; // in creation order
    std::vector<form::Object> components_;
    THandlerTable handlers_;
    std::map<std::pair<std::wstring, int>, UniqueGdiObject> fonts_;
    std::map<COLORREF, UniqueGdiObject> brushes_;
    int dpi_ = 96;
    int clientWidth_ = 0, clientHeight_ = 0;
    bool sizeable_ = false;
    std::vector<std::string> borderIcons_{"SystemMenu", "Minimize", "Maximize"};
    bool centred_ = false;
    bool destroying_ = false;
    int nextId_ = 100;
    HWND lastFocus_ = nullptr;
    TButton* defaultButton_ = nullptr;
};
