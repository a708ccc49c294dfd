// The window toolkit on real windows: the dispatch boundary and the
// standard exception display (through a recorder, and once through the real
// error box), the focus-loss event, Enter and the default button, closing,
// DPI scaling, and pictures drawn with their alpha channel.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "core/form/FormDescription.h"
#include "tools/common/PngWriter.h"
#include "base/Text.h"
#include "tests/support/Windows.h"

namespace {

using form::Object;
using form::Property;
using form::Value;

// Control builds a child description with Left, Top, Width and Height first and then the caller's
// extra properties, so Control("TButton", "B", 10, 20, 30, 40) gives those four values in that
// order.
Object Control(const char* cls, const char* name, int left, int top, int width, int height,
               std::vector<Property> more = {})
{
    Object o;
    o.className = cls;
    o.name = name;
    o.properties = {{"Left", Value::Int(left)}, {"Top", Value::Int(top)}, {"Width", Value::Int(width)},
                    {"Height", Value::Int(height)}};
    // Extra properties are appended after the geometry, keeping the order the caller gave them.
    o.properties.insert(o.properties.end(), more.begin(), more.end());
    return o;
}

// FormOf builds the root description: a 200 x 120 client area, white colour, an empty BorderIcons
// set, then any extra properties and the given children. The DPI test scales those 200 and 120.
Object FormOf(std::vector<Object> children, std::vector<Property> more = {})
{
    Object f;
    f.className = "TToolkitTestForm";
    f.name = "TestForm";
    f.properties = {{"Caption", Value::Str("Toolkit test")}, {"ClientWidth", Value::Int(200)},
                    {"ClientHeight", Value::Int(120)}, {"Color", Value::Int(0xFFFFFF)},
                    {"BorderIcons", Value::SetOf({})}};
    f.properties.insert(f.properties.end(), more.begin(), more.end());
    // The children come in by value, so they are moved into the description rather than copied
    // again.
    f.children = std::move(children);
    return f;
}

// A form whose handlers are whatever the test puts in its table.
class TestForm : public TForm {
public:
    TestForm() : TForm("UNUSED") {}
};

class Toolkit : public ::testing::Test {
protected:
    // The application is initialised once for the whole suite, before any test's SetUp swaps the
    // exception display.
    static void SetUpTestSuite() { Application().Initialize(); }

    void SetUp() override
    {
        // Each exception that reaches the display is stored as its message in shown_ instead of
        // opening a box. The previous display is kept so TearDown can put it back.
        previous_ = Application().SetExceptionDisplay([this](const Exception& e) { shown_.push_back(e.Message()); });
    }
    void TearDown() override
    {
        // The form goes first, while this test's recorder is still installed. Then the previous
        // display returns, and pixels-per-inch is set back to 0 after any test that changed it.
        form_.reset();
        Application().SetExceptionDisplay(previous_);
        Application().SetPixelsPerInch(0);
    }

    // Handlers are registered before Create because Create looks up the event names in the
    // description; an unknown name makes Create throw. Show and ProcessMessages let creation and
    // painting messages run before the test inspects anything. Assigning form_ destroys any
    // earlier form.
    TestForm& Make(const Object& description, std::function<void(TestForm&)> handlers = {})
    {
        form_ = std::make_unique<TestForm>();
        if (handlers)
            handlers(*form_);
        form_->Create(description);
        form_->Show();
        Application().ProcessMessages();
        return *form_;
    }

    // Find only works on the form made by Make; form_ must be set first.
    template <class T>
    T* Find(const char* name)
    {
        return form_->Component<T>(name);
    }

    std::unique_ptr<TestForm> form_;
    std::vector<std::string> shown_;
    TApplication::ExceptionDisplay previous_;
};

// ------------------------------------------------ the dispatch boundary

struct Thrower {
    const char* name;
    std::function<void()> fn;
    // expectedMessage is what the display must receive: the exception's own text for a toolkit
    // exception, and empty for anything else.
    const char* expectedMessage;
};

// This operator lets gtest print a parameter by its name in failure output.
std::ostream& operator<<(std::ostream& os, const Thrower& t) { return os << t.name; }

class ClickHandlerThrows : public Toolkit, public ::testing::WithParamInterface<Thrower> {};

TEST_P(ClickHandlerThrows, ExceptionIsShownAndTheWindowStays)
{
    int clicks = 0;
    TestForm& f = Make(FormOf({Control("TButton", "Button1", 10, 10, 80, 25, {{"OnClick", Value::Id("Button1Click")}})}),
                       [&](TestForm& form) {
                           form.Handlers().Add<TNotifyEvent>("Button1Click", [&](TObject*) {
                               ++clicks;
                               GetParam().fn();
                           });
                       });
    HWND button = Find<TButton>("Button1")->Handle();
    // A second round shows the button still works and the boundary still catches after the first
    // exception. Each round must add exactly one click and one shown message.
    for (int round = 1; round <= 2; ++round) {
        // BM_CLICK is sent, so the click handler and its exception run before SendMessageW
        // returns. ProcessMessages then drains anything the handler posted.
        SendMessageW(button, BM_CLICK, 0, 0);
        Application().ProcessMessages();
        EXPECT_EQ(clicks, round);
        ASSERT_EQ(shown_.size(), size_t(round));
        EXPECT_EQ(shown_.back(), GetParam().expectedMessage);
        EXPECT_TRUE(IsWindow(f.Handle()) && IsWindowVisible(f.Handle())) << "the window must stay open";
    }
}

// A toolkit exception keeps its text. A std::runtime_error and a thrown int both reach the display
// with an empty message, so "not shown" must never appear.
const Thrower kThrowers[] = {
    {"toolkit exception", [] { throw EFCreateError("Cannot create file C:\\x.exe"); }, "Cannot create file C:\\x.exe"},
    {"standard exception", [] { throw std::runtime_error("not shown"); }, ""},
    {"anything else", [] { throw 42; }, ""},
};

INSTANTIATE_TEST_SUITE_P(Exceptions, ClickHandlerThrows, ::testing::ValuesIn(kThrowers));

TEST_F(Toolkit, CreateHandlerThatThrowsLeavesAWorkingForm)
{
    TestForm& f = Make(FormOf({}, {{"OnCreate", Value::Id("FormCreate")}}), [](TestForm& form) {
        form.Handlers().Add<TNotifyEvent>("FormCreate", [](TObject*) { throw Exception("Invalid data type for 'AppPath'"); });
    });
    // Exactly one message is expected: the OnCreate exception is shown once and does not stop Make
    // from returning a visible form.
    EXPECT_EQ(shown_, std::vector<std::string>{"Invalid data type for 'AppPath'"});
    EXPECT_TRUE(IsWindowVisible(f.Handle()));
}

// Unlike exceptions thrown by handlers, an unknown handler name makes Create itself throw, and an
// unknown component name makes Component throw EFormError. Neither goes through the display.
TEST_F(Toolkit, MissingHandlerOrControlFailsTheCreation)
{
    // These forms are local rather than in form_, so Find cannot be used on them.
    TestForm f;
    EXPECT_THROW(f.Create(FormOf({Control("TButton", "B", 0, 0, 10, 10, {{"OnClick", Value::Id("Nowhere")}})})),
                 Exception);
    TestForm g;
    g.Create(FormOf({}));
    EXPECT_THROW(g.Component<TButton>("B"), EFormError);
}

// The real error box: found by its title (the application's), read, closed.
TEST_F(Toolkit, StandardDisplayShowsAnErrorBoxWithTheApplicationTitle)
{
    // An empty display brings back the standard one, which opens a real error box and keeps the
    // click blocked until the box is closed.
    Application().SetExceptionDisplay({});
    // The message is non-ASCII, so the box text checks the conversion from UTF-8 to the wide text
    // shown.
    const std::string message = u8"Đóng ứng dụng Corvenna Accounting trước khi thực hiện nâng cấp.";
    TestForm& f = Make(FormOf({Control("TButton", "Button1", 10, 10, 80, 25, {{"OnClick", Value::Id("Click")}})}),
                       [&](TestForm& form) {
                           form.Handlers().Add<TNotifyEvent>("Click", [&](TObject*) { throw Exception(message); });
                       });
    // The box is searched for by the application's title, so an empty title would make the search
    // meaningless.
    const std::wstring title = Application().Title();
    ASSERT_FALSE(title.empty());
    std::wstring boxText;
    bool hasStopIcon = false;
    std::atomic<bool> found{false};
    std::wstring otherBoxes; // titles of this process's boxes, if ours is not found
    // The main thread will sit inside SendMessageW while the box is up, so a second thread polls
    // for the box every 50 ms, up to 1200 times (about a minute), and closes it.
    std::thread closer([&] {
        // Generous: the machine may be busy with other tests.
        for (int i = 0; i < 1200 && !found; ++i) {
            // "#32770" is the system dialog window class that message boxes use.
            if (HWND box = FindWindowW(L"#32770", title.c_str())) {
                boxText = testwin::BoxText(box);
                // The icon control holds the stop icon.
                hasStopIcon = SendDlgItemMessageW(box, 0x0440, STM_GETICON, 0, 0) != 0;
                found = true;
                // Posting IDOK closes the box without this thread waiting on the blocked UI
                // thread.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Not found under its title: close whatever box this process shows,
        // so the test fails instead of hanging.
        otherBoxes = testwin::CloseBoxesOfThisProcess();
    });
    // This send returns only after the closer thread, or CloseBoxesOfThisProcess, has closed the
    // box.
    SendMessageW(Find<TButton>("Button1")->Handle(), BM_CLICK, 0, 0); // returns once the box is closed
    // The join must come before reading boxText, hasStopIcon and otherBoxes. The closer writes
    // them without atomics, and the join makes those writes visible.
    closer.join();
    // Listing the other boxes' titles tells a wrong title apart from no box at all.
    ASSERT_TRUE(found) << "no error box titled " << WideToUtf8(title) << "; boxes: " << WideToUtf8(otherBoxes);
    EXPECT_EQ(boxText, Utf8ToWide(message));
    EXPECT_TRUE(hasStopIcon);
    EXPECT_TRUE(IsWindowVisible(f.Handle()));
}

// MessageToWide decodes valid UTF-8 as UTF-8. Bytes that are not valid UTF-8, such as a lone 0xE9,
// fall back to the ANSI code page, and an empty string gives an empty wide string.
TEST(MessageText, Utf8FirstThenAnsi)
{
    EXPECT_EQ(MessageToWide(u8"Tháo dỡ"), L"Th\u00E1o d\u1EE1");
    // "café" in an ANSI code page is not valid UTF-8.
    EXPECT_EQ(MessageToWide("caf\xE9"), AnsiToWide("caf\xE9"));
    EXPECT_EQ(MessageToWide(""), L"");
}

// ------------------------------------------------------------- focus loss

TEST_F(Toolkit, ExitIsRaisedWhenTheFocusMovesToAnotherControlOnly)
{
    // exits counts OnExit calls across three cases. Only the first, a move to another control, may
    // count.
    int exits = 0;
    Make(FormOf({Control("TEdit", "Edit1", 10, 10, 80, 21, {{"TabOrder", Value::Int(0)}, {"OnExit", Value::Id("Exit")}}),
                 Control("TButton", "Button1", 10, 40, 80, 25, {{"TabOrder", Value::Int(1)}})}),
         [&](TestForm& form) { form.Handlers().Add<TNotifyEvent>("Exit", [&](TObject*) { ++exits; }); });
    TEdit* edit = Find<TEdit>("Edit1");
    TButton* button = Find<TButton>("Button1");

    // The edit is focused first so that the next step is a move between two controls.
    edit->SetFocus();
    ASSERT_TRUE(edit->Focused());
    button->SetFocus();
    EXPECT_EQ(exits, 1) << "focus moved to another control";

    edit->SetFocus();
    edit->Hide(); // the focus goes to the form, then on to the button
    EXPECT_EQ(exits, 1) << "hiding is no exit";
    // Hiding still passes the focus on to the next control in tab order, the button.
    EXPECT_TRUE(button->Focused());

    edit->Show();
    edit->SetFocus();
    ::SetFocus(nullptr);
    // Clearing the focus with SetFocus(nullptr) leaves the window altogether, which must not raise
    // OnExit.
    EXPECT_EQ(exits, 1) << "focus left the window";
}

// ------------------------------------------------------ Enter and closing

TEST_F(Toolkit, EnterPressesTheFocusedPushButtonElseTheDefaultOne)
{
    std::vector<std::string> clicked;
    Make(FormOf({Control("TEdit", "Edit1", 10, 10, 80, 21, {{"TabOrder", Value::Int(0)}}),
                 Control("TButton", "Ok", 10, 40, 80, 25,
                         {{"TabOrder", Value::Int(1)}, {"Default", Value::Id("True")}, {"OnClick", Value::Id("OkClick")}}),
                 Control("TButton", "Other", 100, 40, 80, 25, {{"TabOrder", Value::Int(2)}, {"OnClick", Value::Id("OtherClick")}})}),
         [&](TestForm& form) {
             form.Handlers().Add<TNotifyEvent>("OkClick", [&](TObject*) { clicked.push_back("Ok"); });
             form.Handlers().Add<TNotifyEvent>("OtherClick", [&](TObject*) { clicked.push_back("Other"); });
         });
    // The keys are posted and then pumped, so they travel through the application's message loop
    // like real key presses.
    auto pressEnter = [] {
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 0);
        Application().ProcessMessages();
    };
    auto looksDefault = [&](const char* name) {
        // The low four bits of a button's style hold its type; BS_DEFPUSHBUTTON means it is drawn
        // as the default button.
        return (GetWindowLongW(Find<TButton>(name)->Handle(), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    };
    // With the edit focused, Enter presses Ok, the button marked Default.
    Find<TEdit>("Edit1")->SetFocus();
    pressEnter();
    EXPECT_EQ(clicked, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(looksDefault("Ok"));

    // Focusing a push button takes over the default look from Ok, and Enter then presses the
    // focused button, Other.
    Find<TButton>("Other")->SetFocus();
    EXPECT_TRUE(looksDefault("Other"));
    EXPECT_FALSE(looksDefault("Ok"));
    pressEnter();
    EXPECT_EQ(clicked, (std::vector<std::string>{"Ok", "Other"}));

    // When the focus leaves the buttons, the default look goes back to Ok.
    Find<TEdit>("Edit1")->SetFocus();
    EXPECT_TRUE(looksDefault("Ok"));
    EXPECT_FALSE(looksDefault("Other"));
}

TEST_F(Toolkit, CloseActionDecidesWhatClosingDoes)
{
    // The OnClose handler copies answer into the action, so each Close tries one choice: caNone,
    // then caHide, then caFree.
    TCloseAction answer = TCloseAction::caNone;
    TestForm& f = Make(FormOf({}, {{"OnClose", Value::Id("FormClose")}}), [&](TestForm& form) {
        form.Handlers().Add<TCloseEvent>("FormClose", [&](TObject*, TCloseAction& a) { a = answer; });
    });
    HWND hwnd = f.Handle();
    f.Close();
    // caNone leaves the window shown.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    answer = TCloseAction::caHide;
    f.Close();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // The form is shown again so the caFree round starts from a visible window.
    f.Show();
    answer = TCloseAction::caFree;
    SendMessageW(hwnd, WM_CLOSE, 0, 0); // the system's close request takes the same road
    EXPECT_TRUE(IsWindow(hwnd)) << "destroyed only after the handler's message";
    // Pumping runs the posted release; after it the window is gone and Handle() returns nullptr.
    Application().ProcessMessages();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(f.Handle(), nullptr);
}

// ----------------------------------------------------------- DPI scaling

TEST_F(Toolkit, PositionsAndFontsFollowTheDpi)
{
    // Each DPI builds a fresh form through Make. At 144 every size is multiplied by 144/96, so the
    // 200 x 120 client area becomes 300 x 180 and the button at (10,20) with size 30 x 40 becomes
    // (15,30) with size 45 x 60.
    for (int dpi : {96, 144}) {
        Application().SetPixelsPerInch(dpi);
        TestForm& f = Make(FormOf({Control("TButton", "Button1", 10, 20, 30, 40)}, {{"Font.Height", Value::Int(-11)}}));
        RECT client;
        GetClientRect(f.Handle(), &client);
        EXPECT_EQ(client.right, MulDiv(200, dpi, 96)) << dpi;
        EXPECT_EQ(client.bottom, MulDiv(120, dpi, 96)) << dpi;
        HWND button = Find<TButton>("Button1")->Handle();
        RECT r;
        GetWindowRect(button, &r);
        // Passing two points treats the RECT as two POINTs, turning the button's screen rectangle
        // into the form's client coordinates.
        MapWindowPoints(nullptr, f.Handle(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, MulDiv(10, dpi, 96)) << dpi;
        EXPECT_EQ(r.top, MulDiv(20, dpi, 96)) << dpi;
        EXPECT_EQ(r.right - r.left, MulDiv(30, dpi, 96)) << dpi;
        EXPECT_EQ(r.bottom - r.top, MulDiv(40, dpi, 96)) << dpi;
        LOGFONTW lf{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        EXPECT_EQ(lf.lfHeight, MulDiv(-11, dpi, 96)) << dpi;
        // Width() keeps reporting design units, 30 at either DPI, while the window itself is
        // scaled.
        EXPECT_EQ(Find<TButton>("Button1")->Width(), 30) << "design units stay as described";
    }
}

// --------------------------------------------------------------- labels

TEST_F(Toolkit, FixedLabelWithFitTextShrinksItsFontToFit)
{
    // The three labels share one long caption. Fitting is fixed at 60 wide with FitText, Cut is
    // fixed at 60 without it, and Sized auto-sizes from a width of 10.
    const char* caption = "A caption much wider than its label";
    Make(FormOf({Control("TLabel", "Fitting", 10, 10, 60, 20,
                         {{"Caption", Value::Str(caption)}, {"AutoSize", Value::Id("False")}, {"FitText", Value::Id("True")}}),
                 Control("TLabel", "Cut", 10, 40, 60, 20, {{"Caption", Value::Str(caption)}, {"AutoSize", Value::Id("False")}}),
                 Control("TLabel", "Sized", 10, 70, 10, 10, {{"Caption", Value::Str(caption)}})}));
    // width measures the caption with the label's DisplayFont in the label's own DC, restoring the
    // old font and releasing the DC before returning.
    auto width = [&](TLabel* label) {
        HDC dc = GetDC(label->Handle());
        HGDIOBJ old = SelectObject(dc, label->DisplayFont());
        const std::wstring text = Utf8ToWide(caption);
        SIZE s{};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
        SelectObject(dc, old);
        ReleaseDC(label->Handle(), dc);
        return s.cx;
    };
    EXPECT_LE(width(Find<TLabel>("Fitting")), 60);
    EXPECT_GT(width(Find<TLabel>("Cut")), 60) << "without FitText the font stays";
    RECT r;
    GetClientRect(Find<TLabel>("Sized")->Handle(), &r);
    // The client rectangle's left edge is 0, so r.right is the auto-sized label's width.
    EXPECT_EQ(width(Find<TLabel>("Sized")), r.right) << "an auto-sized label is as wide as its text";
}

// ------------------------------------------------------------- pictures

std::vector<uint8_t> ThreeColumnPicture()
{
    // 6 x 4: two transparent columns, two half-transparent red, two opaque blue.
    png::Image img(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Columns 2 and 3 get p[0] = 255 with p[3] = 128, and columns 4 and 5 get p[2] = 255
            // with p[3] = 255. Columns 0 and 1 are never written.
            uint8_t* p = img.at(x, y);
            if (x >= 2 && x < 4) {
                p[0] = 255;
                p[3] = 128;
            } else if (x >= 4) {
                p[2] = 255;
                p[3] = 255;
            }
        }
    // The pixels are encoded as PNG bytes to serve as the Picture property's data.
    return png::Encode(img);
}

TEST_F(Toolkit, PictureIsBlendedOverItsContainer)
{
    // A green background of 200 makes the blend checkable. Red at alpha 128 over it gives about
    // 255 × 128 / 255 ≈ 128 red and 200 × 127 / 255 ≈ 100 green, with a tolerance of 3 for
    // rounding.
    const COLORREF back = RGB(0, 200, 0);
    Object panel = Control("TPanel", "Panel1", 0, 0, 200, 60, {{"Color", Value::Int(int32_t(back))}, {"BevelOuter", Value::Id("None")}});
    panel.children.push_back(Control("TImage", "Image1", 20, 10, 6, 4, {{"Picture", Value::Data(ThreeColumnPicture())}}));
    TestForm& g = Make(FormOf({panel}));
    TImage* image = Find<TImage>("Image1");
    EXPECT_EQ(image->PictureWidth(), 6);
    EXPECT_EQ(image->PictureHeight(), 4);
    // The form and all its children are repainted synchronously before any pixel is read.
    RedrawWindow(g.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(image->Handle());
    // The image is drawn at its 6 x 4 size, and row 1 is sampled once in each pair of columns: x =
    // 0, 2 and 5.
    const COLORREF transparent = GetPixel(dc, 0, 1), half = GetPixel(dc, 2, 1), opaque = GetPixel(dc, 5, 1);
    ReleaseDC(image->Handle(), dc);
    EXPECT_EQ(transparent, back);
    EXPECT_NEAR(GetRValue(half), 128, 3);
    EXPECT_NEAR(GetGValue(half), 100, 3);
    EXPECT_NEAR(GetBValue(half), 0, 3);
    EXPECT_EQ(opaque, RGB(0, 0, 255));
}

TEST_F(Toolkit, ProportionalPictureShrinksToFitAndCentres)
{
    Object panel = Control("TPanel", "Panel1", 0, 0, 200, 80, {});
    panel.children.push_back(Control("TImage", "Image1", 0, 0, 3, 6,
                                     {{"Picture", Value::Data(ThreeColumnPicture())},
                                      {"Proportional", Value::Id("True")},
                                      {"Center", Value::Id("True")}}));
    Make(FormOf({panel}));
    // PictureRect is in the image control's coordinates. Centring the 3 x 2 picture in a height of
    // 6 puts its top at (6 − 2) / 2 = 2.
    const RECT r = Find<TImage>("Image1")->PictureRect();
    // 6 x 4 into 3 x 6: width limits, 3 x 2, centred vertically.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom, 4);
}

} // namespace
