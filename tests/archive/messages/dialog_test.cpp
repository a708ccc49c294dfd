// The component's message box, shown modally under Wine. Each test runs the
// box with a list of steps that a timer performs inside the box's own modal
// loop, one step per tick, as a user would act on it; a watchdog ends a box
// that nobody closes, so a fault fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "archive/messages/Zpdlg.h"
#include "archive/messages/Zpmsgstr.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Windows.h"

namespace {

using testwin::TextOf;

using Step = std::function<void(TZipDialogBox&)>;

// A SetTimer callback without a window gets no user pointer, so the state of one ShowWith reaches
// OnTick through g_run. Steps run in order: next is the index of the next step, and ticks counts
// every tick for the watchdog.
struct Run {
    TZipDialogBox* box;
    std::vector<Step> steps;
    std::size_t next = 0;
    int ticks = 0;
};
// Set only while ShowWith runs. OnTick dereferences it unchecked, so the timer must be killed
// before it is cleared.
Run* g_run = nullptr;

// Any result the box can give by itself must differ from this.
constexpr int kWatchdogResult = 99;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    Run& run = *g_run;
    HWND window = run.box->Handle();
    // The watchdog counts every tick, with steps left or not. At 25 ms a tick, 200 ticks allow
    // about five seconds.
    if (++run.ticks > 200) {
        if (window)
            EndDialog(window, kWatchdogResult);
        return;
    }
    // No step runs before the box is shown, and at most one runs per tick. After the last step,
    // ticks continue until the box closes or the watchdog fires.
    if (window && IsWindowVisible(window) && run.next < run.steps.size())
        run.steps[run.next++](*run.box);
}

int ShowWith(TZipDialogBox& box, std::vector<Step> steps)
{
    Run run{&box, std::move(steps)};
    g_run = &run;
    // A thread timer with no window: its WM_TIMER messages are dispatched by ShowModal's own loop
    // on this thread, so steps run inside the modal box.
    const UINT_PTR timer = SetTimer(nullptr, 0, 25, OnTick);
    const int result = box.ShowModal();
    KillTimer(nullptr, timer);
    g_run = nullptr;
    EXPECT_NE(result, kWatchdogResult) << "the box was not closed by its steps";
    // The box's handle must be gone once ShowModal returns.
    EXPECT_EQ(box.Handle(), nullptr);
    return result;
}

void Key(HWND target, WPARAM key)
{
    PostMessageW(target, WM_KEYDOWN, key, 0);
    // The lParam sets repeat count 1 plus the previous-state and transition bits of a key release.
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Keys go to whichever control has focus, so they take the dialog's normal path as typed keys
// would.
Step PressEscape() { return [](TZipDialogBox&) { Key(GetFocus(), VK_ESCAPE); }; }
Step PressEnter() { return [](TZipDialogBox&) { Key(GetFocus(), VK_RETURN); }; }
Step Click(std::string name)
{
    return [name](TZipDialogBox& box) {
        // The control is looked up when the step runs, after the box exists. The ASSERT leaves
        // only this lambda.
        HWND button = box.FindControl(name);
        ASSERT_NE(button, nullptr) << name;
        SendMessageW(button, BM_CLICK, 0, 0);
    };
}

RECT ClientRectIn(HWND control, HWND parent)
{
    RECT r;
    GetWindowRect(control, &r);
    // Passing two points maps both corners from screen to the parent's client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// --- icons, sounds and the edit field by kind ---------------------------

struct KindCase {
    const char* label;
    // The box's context value. The labels name the kind carried in its upper digits: 0x13 in
    // 0x132710 is kind 13.
    int context;
    // The numbers are the system's standard icon resources named by the labels.
    int icon; // system icon number, 0 for none
    bool edit;
};

std::ostream& operator<<(std::ostream& os, const KindCase& c) { return os << c.label; }

class DialogKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DialogKinds, ShowTheirIconAndField)
{
    const KindCase& c = GetParam();
    TZipDialogBox box(nullptr, c.context);
    box.Build("Kinds", "Message text", zdbOK);
    bool checked = false;
    // Only one step checks, and Escape then closes the box. The checked flag proves the check ran
    // before closing.
    const int result = ShowWith(box, {[&](TZipDialogBox& b) {
                                          HWND image = b.FindControl("Image");
                                          EXPECT_EQ(image != nullptr, c.icon != 0);
                                          if (image && c.icon) {
                                              // With LR_SHARED the system returns its one shared
                                              // handle, so equal handles mean the same system icon
                                              // is shown.
                                              HANDLE expected = LoadImageW(nullptr, MAKEINTRESOURCEW(c.icon), IMAGE_ICON,
                                                                           32, 32, LR_SHARED);
                                              EXPECT_EQ(reinterpret_cast<HANDLE>(SendMessageW(image, STM_GETICON, 0, 0)),
                                                        expected);
                                              const RECT r = ClientRectIn(image, b.Handle());
                                              EXPECT_EQ(r.right - r.left, 32);
                                              EXPECT_EQ(r.bottom - r.top, 32);
                                              // The text starts to the right of the icon.
                                              EXPECT_GT(ClientRectIn(b.FindControl("zpdText"), b.Handle()).left, r.right);
                                          }
                                          // Only the password kind has the edit field, and it
                                          // shows no icon.
                                          EXPECT_EQ(b.FindControl("zpdEdit") != nullptr, c.edit);
                                          checked = true;
                                      },
                                      PressEscape()});
    EXPECT_TRUE(checked);
    // With OK alone, Escape gives OK as the cancel result.
    EXPECT_EQ(result, zmrOK);
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, DialogKinds,
    ::testing::Values(KindCase{"MessageShowsAsterisk", 0x122710, 32516, false},
                      KindCase{"ErrorShowsHand", 0x112711, 32513, false},
                      KindCase{"PasswordPromptHasFieldAndNoIcon", 0x140000 + 10003, 0, true},
                      KindCase{"NoKindBitsCountAsKind10", 0x2710, 32515, false},
                      KindCase{"Kind13ShowsQuestion", 0x132710, 32514, false},
                      KindCase{"IndexAboveFourShowsNothing", 0x172710, 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- default and cancel buttons -------------------------------------------

struct ButtonSetCase {
    const char* label;
    unsigned buttons;
    // Control name of the expected default button; zpdlg1 to zpdlg10 follow the button table's
    // order.
    const char* defaultButton; // nullptr: none
    int enterResult;
    int escapeResult; // 0: Escape does nothing ...
    const char* closer; // ... and this button is pressed after it
    int closerResult;
};

std::ostream& operator<<(std::ostream& os, const ButtonSetCase& c) { return os << c.label; }

class DialogButtonSets : public ::testing::TestWithParam<ButtonSetCase> {};

TEST_P(DialogButtonSets, ChooseDefaultAndCancel)
{
    // Each case runs two boxes: one closed by Enter, or by the closer when there is no default,
    // and one closed by Escape.
    const ButtonSetCase& c = GetParam();
    {
        TZipDialogBox box(nullptr, 0x122710);
        box.Build("Buttons", "Which one?", c.buttons);
        const int result = ShowWith(box, {[&](TZipDialogBox& b) {
                                              // The high word is DC_HASDEFID when a default
                                              // exists, the low word its control ID.
                                              const LRESULT def = SendMessageW(b.Handle(), DM_GETDEFID, 0, 0);
                                              if (c.defaultButton) {
                                                  HWND button = b.FindControl(c.defaultButton);
                                                  ASSERT_NE(button, nullptr);
                                                  EXPECT_EQ(HIWORD(def), DC_HASDEFID);
                                                  EXPECT_EQ(LOWORD(def), GetDlgCtrlID(button));
                                                  EXPECT_NE(GetWindowLongW(button, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
                                                  // The default button also holds the focus, so Enter
                                                  // presses it.
                                                  EXPECT_EQ(GetFocus(), button);
                                              }
                                          },
                                          c.defaultButton ? PressEnter() : Click(c.closer)});
        EXPECT_EQ(result, c.defaultButton ? c.enterResult : c.closerResult) << "Enter";
    }
    {
        TZipDialogBox box(nullptr, 0x122710);
        box.Build("Buttons", "Which one?", c.buttons);
        std::vector<Step> steps = {PressEscape()};
        // Escape leaves the box open here, so a button must close it or the watchdog would.
        if (c.escapeResult == 0)
            steps.push_back(Click(c.closer));
        const int result = ShowWith(box, steps);
        EXPECT_EQ(result, c.escapeResult ? c.escapeResult : c.closerResult) << "Escape";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DialogButtonSets,
    ::testing::Values(ButtonSetCase{"OnlyOKIsDefaultAndCancel", zdbOK, "zpdlg3", zmrOK, zmrOK, nullptr, 0},
                      ButtonSetCase{"YesNo", zdbYes | zdbNo, "zpdlg1", zmrYes, zmrNo, nullptr, 0},
                      ButtonSetCase{"AllOfThemPreferOKAndCancel", 0x3FF, "zpdlg3", zmrOK, zmrCancel, nullptr, 0},
                      // No cancel button: Escape does nothing, the box stays.
                      ButtonSetCase{"AbortRetryIgnore", zdbAbort | zdbRetry | zdbIgnore, "zpdlg6", zmrRetry, 0, "zpdlg5", zmrAbort},
                      ButtonSetCase{"IgnoreOnly", zdbIgnore, nullptr, 0, 0, "zpdlg7", zmrIgnore}),
    [](const auto& info) { return std::string(info.param.label); });

// --- every button, its caption and the row -------------------------------

TEST(ZipDialogBox, EachButtonGivesItsModalResult)
{
    // In table order, zpdlg(i+1) must give results[i] and show string 10220+i as its caption.
    const int results[] = {zmrYes, zmrNo, zmrOK, zmrCancel, zmrAbort, zmrRetry, zmrIgnore, zmrCancelAll, zmrNoToAll, zmrYesToAll};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "zpdlg" + std::to_string(i + 1);
        TZipDialogBox box(nullptr, 0x122710);
        box.Build("All buttons", "Press one", 0x3FF);
        const int result = ShowWith(box, {[&](TZipDialogBox& b) {
                                              EXPECT_EQ(TextOf(b.FindControl(name)), AnsiToWide(ZipLoadStr(10220 + i)));
                                          },
                                          Click(name)});
        EXPECT_EQ(result, results[i]) << name;
    }
}

TEST(ZipDialogBox, ButtonsShareAWidthInTableOrderCentredBelowTheText)
{
    TZipDialogBox box(nullptr, 0x122710);
    box.Build("Row", "Replace the existing file?\nIt is newer than the one in the archive.",
              zdbYes | zdbNo | zdbCancelAll | zdbYesToAll);
    ShowWith(box, {[](TZipDialogBox& b) {
                       EXPECT_EQ(TextOf(b.Handle()), L"Row");
                       RECT client;
                       GetClientRect(b.Handle(), &client);
                       const RECT text = ClientRectIn(b.FindControl("zpdText"), b.Handle());
                       std::vector<RECT> row;
                       // Not adjacent in the table, yet placed left to right in that order.
                       for (const char* name : {"zpdlg1", "zpdlg2", "zpdlg8", "zpdlg10"}) {
                           ASSERT_NE(b.FindControl(name), nullptr) << name;
                           row.push_back(ClientRectIn(b.FindControl(name), b.Handle()));
                       }
                       for (std::size_t i = 0; i < row.size(); ++i) {
                           EXPECT_EQ(row[i].right - row[i].left, row[0].right - row[0].left);
                           EXPECT_EQ(row[i].top, row[0].top);
                           EXPECT_GT(row[i].top, text.bottom);
                           if (i > 0) {
                               EXPECT_GT(row[i].left, row[i - 1].right);
                           }
                       }
                       // Margins on both sides of the row may differ by at most one pixel from
                       // rounding.
                       EXPECT_LE(std::abs(row.front().left - (client.right - row.back().right)), 1);
                       EXPECT_LE(row.back().bottom, client.bottom);
                   },
                   [](TZipDialogBox&) {}, [](TZipDialogBox&) {},
                   [](TZipDialogBox& b) {
                       shot::SaveScreenshot(b.Handle(), ZP_SCREENSHOT_DIR, "message_box.png");
                   },
                   Click("zpdlg2")});
}

// --- text, font, title and position -----------------------------------------

TEST(ZipDialogBox, LongTextWrapsWithinHalfTheScreenAndTheBoxIsCentred)
{
    std::string message;
    // 60 copies make text far wider than the box may grow, forcing it to wrap.
    for (int i = 0; i < 60; ++i)
        message += "The archive could not be read completely. ";
    TZipDialogBox box(nullptr, 0x112711);
    box.Build("Long", message, zdbOK);
    ShowWith(box, {[&](TZipDialogBox& b) {
                       const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
                       const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
                       HWND label = b.FindControl("zpdText");
                       EXPECT_EQ(TextOf(label), AnsiToWide(message));
                       const RECT text = ClientRectIn(label, b.Handle());
                       // The text's width is capped at half the screen, and the height grows
                       // instead.
                       EXPECT_LE(text.right - text.left, screenWidth / 2);
                       EXPECT_GT(text.bottom - text.top, 100); // many lines
                       RECT client;
                       GetClientRect(b.Handle(), &client);
                       EXPECT_LE(text.right, client.right);
                       RECT frame;
                       GetWindowRect(b.Handle(), &frame);
                       // The frame is centred on the screen within one pixel on each axis.
                       EXPECT_LE(std::abs(frame.left - (screenWidth - frame.right)), 1);
                       EXPECT_LE(std::abs(frame.top - (screenHeight - frame.bottom)), 1);

                       NONCLIENTMETRICSW metrics{};
                       metrics.cbSize = sizeof metrics;
                       // The label must use the system's message font, face and height as given by
                       // the non-client metrics.
                       ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
                       LOGFONTW used{};
                       GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof used, &used);
                       EXPECT_STREQ(used.lfFaceName, metrics.lfMessageFont.lfFaceName);
                       EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
                   },
                   PressEnter()});
}

TEST(ZipDialogBox, EmptyTitleIsTheApplicationTitle)
{
    TZipDialogBox box(nullptr, 0x122710);
    box.Build("", "Title", zdbOK);
    // An empty title falls back to the application's title, which here is the test program's name.
    ShowWith(box, {[](TZipDialogBox& b) { EXPECT_EQ(TextOf(b.Handle()), L"messages_dialog_test"); }, PressEnter()});
}

TEST(ZipDialogBox, OwnerIsDisabledWhileTheBoxIsUp)
{
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    TZipDialogBox box(owner, 0x122710);
    box.Build("Owned", "Modal", zdbOK);
    ShowWith(box, {[&](TZipDialogBox& b) {
                       // While modal, the box disables its owner and is owned by it.
                       EXPECT_FALSE(IsWindowEnabled(owner));
                       EXPECT_EQ(GetWindow(b.Handle(), GW_OWNER), owner);
                   },
                   PressEnter()});
    // Closing must re-enable the owner.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// --- the password box -------------------------------------------------------

TEST(PasswordBox, ReturnsWhatWasTypedUpToEightyCharacters)
{
    TZipDialogBox box(nullptr, 0x140000 + 10155);
    box.Build("Password", ZipLoadStr(10155) + ZipLoadStr(10159) + "velkor.exe", zdbOK | zdbCancel);
    // 100 characters are typed, but only the first 80 may be kept.
    const std::string typed = "s3cret" + std::string(94, 'x');
    const int result =
        ShowWith(box, {[&](TZipDialogBox& b) {
                           HWND edit = b.FindControl("zpdEdit");
                           ASSERT_NE(edit, nullptr);
                           EXPECT_EQ(GetFocus(), edit);
                           // The field masks its input with '*'.
                           EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
                           // The field comes first in tab order, then the buttons.
                           EXPECT_EQ(GetNextDlgTabItem(b.Handle(), edit, FALSE), b.FindControl("zpdlg3"));
                           // At least 80 average characters wide.
                           HDC dc = GetDC(b.Handle());
                           HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
                           SIZE sample;
                           GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789", 64,
                                                 &sample);
                           SelectObject(dc, old);
                           ReleaseDC(b.Handle(), dc);
                           RECT client;
                           GetClientRect(b.Handle(), &client);
                           // The sample's width divided by 64 gives an average character width.
                           // The box must be at least 80 such characters wide, e.g. a 384-pixel
                           // sample needs 480 pixels.
                           EXPECT_GE(client.right, 80 * sample.cx / 64);
                           // Each character is posted, so all are handled before the next tick
                           // arrives.
                           for (char c : typed)
                               PostMessageW(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
                       },
                       // Ticks come when the queue is empty: the typing is done and
                       // painted; a few more let the display catch up.
                       [](TZipDialogBox&) {}, [](TZipDialogBox&) {}, [](TZipDialogBox&) {},
                       [](TZipDialogBox& b) {
                           shot::SaveScreenshot(b.Handle(), ZP_SCREENSHOT_DIR, "password_box.png");
                       },
                       PressEnter()});
    EXPECT_EQ(result, zmrOK);
    // The text stays readable after the box has closed.
    EXPECT_EQ(box.EditText(), typed.substr(0, 80));
}

TEST(PasswordBox, CancelGivesItsResultAndAnEmptyFieldGivesNothing)
{
    TZipDialogBox box(nullptr, 0x140000 + 10155);
    box.Build("Password", "Enter Password ", zdbOK | zdbCancel);
    EXPECT_EQ(ShowWith(box, {PressEscape()}), zmrCancel);
    // Nothing typed leaves EditText empty after cancelling.
    EXPECT_EQ(box.EditText(), "");
}

TEST(ZipDialogBox, ClosingByTheCaptionGivesCancel)
{
    // The cancel button's result when there is one, else Cancel's.
    for (const auto& [buttons, expected] : {std::pair<unsigned, int>{zdbOK, zmrOK}, {zdbAbort | zdbRetry | zdbIgnore, zmrCancel}}) {
        TZipDialogBox box(nullptr, 0x122710);
        box.Build("Close", "Close me", buttons);
        // Posted rather than sent, so the close goes through the modal loop like a click on the
        // caption's close button.
        EXPECT_EQ(ShowWith(box, {[](TZipDialogBox& b) { PostMessageW(b.Handle(), WM_CLOSE, 0, 0); }}), expected);
    }
}

} // namespace
