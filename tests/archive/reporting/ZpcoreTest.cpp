// The reporting layer of the component's working object under Wine: the
// report dispatcher kind by kind, the error state, the dialogs (answered by
// a hook on this thread), message pumping, the operation state and the
// busy cursor, and the component's exceptions.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <ostream>
#include <thread>

#include "tests/support/DialogWatcher.h"
#include "core/base/Format.h"
#include "base/PrivateFolder.h"
#include "base/Security.h"
#include "base/TempFolder.h"
#include "archive/reporting/Zpcore.h"

namespace {

// Any address will do: the layer only hands it on.
TCustomZipPilot* const kSender = reinterpret_cast<TCustomZipPilot*>(static_cast<std::uintptr_t>(0x5E4DE8));

// Wraps the text in single quotes, so an empty name shows in the log as ''.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Writes every event it receives as one line, in order.
struct Recorder {
    // One formatted line per event received, in the order the handlers ran.
    std::vector<std::string> log;
    // Set by every handler, so a test can check that the core passes its sender on.
    TCustomZipPilot* lastSender = nullptr;
    // When true, CheckTerminate sets the abort flag it was given by reference.
    bool answerAbort = false;
    // Written back through the handler's context argument, which the core reads as the dialog's
    // result.
    int dialogAnswer = 0;
    // Written back into the handler's message argument, replacing the text the core passed.
    std::string dialogText;

    // Every handler goes through here, so lastSender always belongs to the newest log line.
    void Note(TCustomZipPilot* sender, std::string line)
    {
        lastSender = sender;
        log.push_back(std::move(line));
    }
    void Tick(TCustomZipPilot* s) { Note(s, "Tick"); }
    void Progress(TCustomZipPilot* s, ProgressType type, const std::string& name, std::int64_t size)
    {
        Note(s, Format("Progress(%d,%s,%lld)", static_cast<int>(type), Quote(name).c_str(), static_cast<long long>(size)));
    }
    void Details(TCustomZipPilot* s, const TProgressDetails& d)
    {
        Note(s, Format("Details(stage %d, items %d, #%d %s %u/%u, batch %lld/%lld, out %lld)", static_cast<int>(d.Stage),
                       d.ItemsInBatch, d.CurrentIndex, Quote(d.CurrentName).c_str(), d.CurrentDone, d.CurrentLength,
                       static_cast<long long>(d.BatchDone), static_cast<long long>(d.BatchLength),
                       static_cast<long long>(d.BytesOut)));
    }
    void ItemProgress(TCustomZipPilot* s, const std::string& item, std::uint32_t size, std::int32_t perCent)
    {
        Note(s, Format("ItemProgress(%s,%u,%d)", Quote(item).c_str(), size, perCent));
    }
    void TotalProgress(TCustomZipPilot* s, std::int64_t size, std::int32_t perCent)
    {
        Note(s, Format("TotalProgress(%lld,%d)", static_cast<long long>(size), perCent));
    }
    void Message(TCustomZipPilot* s, std::int32_t code, const std::string& text)
    {
        Note(s, Format("Message(%d,%s)", code, Quote(text).c_str()));
    }
    // Logs the flag as it arrived, before any answer, so the log shows whether a cancel request
    // was already pending (Check(1)).
    void CheckTerminate(TCustomZipPilot* s, bool& abort)
    {
        Note(s, Format("Check(%d)", abort ? 1 : 0));
        if (answerAbort)
            abort = true;
    }
    // context and msg are in and out arguments. They are logged as received, then overwritten with
    // the prepared answer.
    void ZipDialog(TCustomZipPilot* s, const std::string& title, std::string& msg, std::int32_t& context, unsigned buttons)
    {
        Note(s, Format("ZipDialog(%s,%s,0x%X,0x%X)", Quote(title).c_str(), Quote(msg).c_str(),
                       static_cast<unsigned>(context), buttons));
        context = dialogAnswer;
        msg = dialogText;
    }

    // Binds every progress handler plus the message and terminate handlers, but not the dialog
    // handler, so dialogs take the core's own path.
    void AttachProgress(TZPCore& core)
    {
        TZipEvents& e = core.Events();
        // Each Bind ties a member function to this Recorder, so the Recorder must outlive any
        // dispatch through the core.
        e.OnTick = TZipNotifyEvent::Bind<&Recorder::Tick>(this);
        e.OnProgress = TProgressEvent::Bind<&Recorder::Progress>(this);
        e.OnProgressDetails = TProgressDetailsEvent::Bind<&Recorder::Details>(this);
        e.OnItemProgress = TItemProgressEvent::Bind<&Recorder::ItemProgress>(this);
        e.OnTotalProgress = TTotalProgressEvent::Bind<&Recorder::TotalProgress>(this);
        e.OnMessage = TMessageEvent::Bind<&Recorder::Message>(this);
        e.OnCheckTerminate = TCheckTerminateEvent::Bind<&Recorder::CheckTerminate>(this);
    }
    void AttachMessage(TZPCore& core) { core.Events().OnMessage = TMessageEvent::Bind<&Recorder::Message>(this); }
    void AttachDialog(TZPCore& core) { core.Events().OnZipDialog = TZipDialogEvent::Bind<&Recorder::ZipDialog>(this); }
};

// Fills only the index, name and item and batch counters; ItemsInBatch, BytesOut and Stage keep
// their defaults.
TProgressDetails MakeDetails(std::int32_t index, const std::string& name, std::uint32_t done, std::uint32_t length,
                             std::int64_t batchDone, std::int64_t batchLength)
{
    TProgressDetails d;
    d.CurrentIndex = index;
    d.CurrentName = name;
    d.CurrentDone = done;
    d.CurrentLength = length;
    d.BatchDone = batchDone;
    d.BatchLength = batchLength;
    return d;
}

// --- DispatchReport, kind by kind -----------------------------------------

struct DispatchCase {
    const char* name;
    TProgressDetails before;
    std::int32_t kind;
    std::int32_t code;
    std::int64_t size;
    std::string text;
    // Excludes the final Check(0); the test appends it, since every kind ends with the terminate
    // check.
    std::vector<std::string> events; // in order; every kind ends with the check
};

std::ostream& operator<<(std::ostream& os, const DispatchCase& c) { return os << c.name; }

class DispatchKinds : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchKinds, RaisesItsEventsInOrder)
{
    const DispatchCase& c = GetParam();
    TZPCore core(kSender);
    Recorder r;
    r.AttachProgress(core);
    // Each case starts from its own known details, so the expected Details line shows what the
    // kind changed.
    core.Progress() = c.before;

    core.DispatchReport(c.kind, c.code, c.size, c.text);

    std::vector<std::string> expected = c.events;
    // No cancel request is pending, so the terminate handler always receives false here.
    expected.push_back("Check(0)");
    EXPECT_EQ(r.log, expected);
    EXPECT_EQ(r.lastSender, kSender);
}

// Every field is set, so a kind that resets or keeps a field shows it in the Details line.
TProgressDetails Dirty()
{
    TProgressDetails d = MakeDetails(2, "x", 3, 4, 9, 9);
    d.ItemsInBatch = 5;
    d.BytesOut = 9;
    d.Stage = ProgressType::ItemUpdate;
    return d;
}

// Worked cases. Item start raises the index from 2 to 3, takes the name, sets done to 0 and length
// to the size. An update adds the size to both done counts: 150000 of 300000 gives 50, and 150000
// of 600000 gives total 25. A zero batch length gives total 0. Batch end clears the name and
// length and reports 101. Subtask code 9 names the stage with the text of message 11409, yet
// passes 't' to OnProgress.
INSTANTIATE_TEST_SUITE_P(
    Zpcore, DispatchKinds,
    ::testing::Values(
        DispatchCase{"tick", {}, 0, 0, 0, "", {"Tick"}},
        DispatchCase{"item_start_counts_the_item_and_reports_its_size",
                     MakeDetails(2, "old", 5, 9, 100, 1000), 1, 0, 300000, "dir\\a.txt",
                     {"Progress(0,'dir\\a.txt',300000)",
                      "Details(stage 0, items 0, #3 'dir\\a.txt' 0/300000, batch 100/1000, out 0)",
                      "ItemProgress('dir\\a.txt',300000,0)"}},
        DispatchCase{"update_half_of_a_large_item_reports_50",
                     MakeDetails(1, "a", 0, 300000, 0, 600000), 2, 0, 150000, "ignored",
                     {"Progress(1,'',150000)",
                      "Details(stage 1, items 0, #1 'a' 150000/300000, batch 150000/600000, out 0)",
                      "ItemProgress('a',150000,50)", "TotalProgress(600000,25)"}},
        DispatchCase{"update_333_of_1000_reports_33",
                     MakeDetails(1, "b", 0, 1000, 0, 1000), 2, 0, 333, "",
                     {"Progress(1,'',333)", "Details(stage 1, items 0, #1 'b' 333/1000, batch 333/1000, out 0)",
                      "ItemProgress('b',333,33)", "TotalProgress(1000,33)"}},
        DispatchCase{"update_without_a_batch_length_reports_total_0",
                     MakeDetails(1, "c", 10, 40, 10, 0), 2, 0, 10, "",
                     {"Progress(1,'',10)", "Details(stage 1, items 0, #1 'c' 20/40, batch 20/0, out 0)",
                      "ItemProgress('c',20,50)", "TotalProgress(0,0)"}},
        DispatchCase{"batch_end_reports_101_twice",
                     MakeDetails(3, "a", 10, 10, 10, 10), 3, 0, 77, "ignored",
                     {"Progress(2,'',0)", "Details(stage 2, items 0, #3 '' 10/0, batch 10/10, out 0)",
                      "ItemProgress('',0,101)", "TotalProgress(0,101)"}},
        DispatchCase{"plain_message", {}, 4, 0, 0, "hello", {"Message(0,'hello')"}},
        DispatchCase{"item_count_resets_the_details_first", Dirty(), 5, 0, 7, "ignored",
                     {"Details(stage 3, items 7, #0 '' 0/0, batch 0/0, out 0)", "Progress(3,'',7)"}},
        DispatchCase{"byte_count_keeps_index_and_item_count", Dirty(), 6, 0, 5000, "ignored",
                     {"Details(stage 4, items 5, #2 '' 0/0, batch 0/5000, out 0)", "Progress(4,'',5000)"}},
        DispatchCase{"subtask_start_names_the_stage_and_keeps_the_index",
                     MakeDetails(2, "a", 1, 2, 0, 0), 15, 9, 40, "t",
                     {"Progress(5,'t',40)", "Details(stage 5, items 0, #2 '*Loading Directory' 0/40, batch 0/0, out 0)",
                      "ItemProgress('*Loading Directory',40,0)"}},
        DispatchCase{"subtask_update_reports_the_length_not_the_done_count",
                     MakeDetails(2, "*Copying", 10, 40, 0, 0), 16, 6, 10, "ignored",
                     {"Progress(6,'*Copying',10)", "Details(stage 6, items 0, #2 '*Copying' 20/40, batch 0/0, out 0)",
                      "ItemProgress('*Copying',40,50)"}},
        DispatchCase{"kind_19_only_checks", {}, 19, 0, 0, "", {}},
        DispatchCase{"unknown_kind_only_checks", {}, 7, 3, 3, "x", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With a batch length of 0, each update reports a total of 0 rather than dividing, and only batch
// end gives 101. Item start raises no TotalProgress, so only three values arrive.
TEST(Zpcore, ZeroLengthBatchReportsZeroUntilItsEnd)
{
    TZPCore core(kSender);
    std::vector<std::int32_t> totals;
    // A local sink that only records the per cent argument, through a pointer to the test's
    // vector.
    struct Totals {
        std::vector<std::int32_t>* out;
        void On(TCustomZipPilot*, std::int64_t, std::int32_t perCent) { out->push_back(perCent); }
    } sink{&totals};
    core.Events().OnTotalProgress = TTotalProgressEvent::Bind<&Totals::On>(&sink);

    // A byte count of 0 sets the batch length to 0 before anything else.
    core.DispatchReport(zrkByteCount, 0, 0, "");
    core.DispatchReport(zrkItemStart, 0, 10, "a");
    core.DispatchReport(zrkItemUpdate, 0, 4, "");
    core.DispatchReport(zrkItemUpdate, 0, 6, "");
    core.DispatchReport(zrkBatchEnd, 0, 0, "");

    EXPECT_EQ(totals, (std::vector<std::int32_t>{0, 0, 101}));
}

// --- Kind 4: the error state -----------------------------------------------

struct MessageCase {
    // Names the case for the test output.
    const char* name;
    std::int32_t code;
    std::string text;
    // Placed in the core before dispatch; a non-empty value marks that an event handler failed.
    std::string eventErr;
    // Expected error code: the low byte of the code as a signed value, or -1 when the code is 0
    // and the state stays untouched.
    std::int32_t errCode;
    // Expected full error code: the whole code, or 0 for a plain message.
    std::int32_t fullCode;
    std::string errMessage;
    // The text OnMessage is expected to receive, which can differ from the text dispatched.
    std::string reported;
};

std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }

class DispatchMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DispatchMessages, SetTheErrorStateFromTheCode)
{
    const MessageCase& c = GetParam();
    TZPCore core(kSender);
    Recorder r;
    r.AttachMessage(core);
    // Puts a handler failure in place, or clears it, before the message arrives.
    core.SetEventErr(c.eventErr);

    core.DispatchReport(zrkMessage, c.code, 0, c.text);

    EXPECT_EQ(core.GetErrCode(), c.errCode);
    EXPECT_EQ(core.GetFullErrCode(), c.fullCode);
    EXPECT_EQ(core.GetErrMessage(), c.errMessage);
    ASSERT_EQ(r.log.size(), 1u);
    // The code goes to OnMessage unchanged, whatever the error state made of it.
    EXPECT_EQ(r.log[0], Format("Message(%d,%s)", c.code, Quote(c.reported).c_str()));
}

// Worked numbers: 0x0D010D has low byte 0x0D, which is 13. 0x04F0 has low byte 0xF0, which is -16
// as a signed byte. Code 9 with a non-empty event error replaces the text with message 10113
// followed by that error. With the event error empty, the worker's text stays.
INSTANTIATE_TEST_SUITE_P(
    Zpcore, DispatchMessages,
    ::testing::Values(
        // A plain message leaves the error state as it was (-1 at first).
        MessageCase{"code_0_is_not_an_error", 0, "Using archive", " #10 \"x\"", -1, 0, "", "Using archive"},
        MessageCase{"low_byte_is_the_error_code", 0x0D010D, "Error: Error opening ZIP file: a.zip", "", 13, 0x0D010D,
                    "Error: Error opening ZIP file: a.zip", "Error: Error opening ZIP file: a.zip"},
        MessageCase{"low_byte_is_signed", 0x04F0, "Error: bad", "", -16, 0x04F0, "Error: bad", "Error: bad"},
        MessageCase{"aborted_without_handler_failure_keeps_the_text", 0x090109, "Error: Aborted by user", "", 9, 0x090109,
                    "Error: Aborted by user", "Error: Aborted by user"},
        // The worker stopped because a handler failed: say which one.
        MessageCase{"aborted_by_a_handler_exception_names_it", 9, "Error: Aborted by user", " #10 \"boom\"", 9, 9,
                    "Exception in Event  #10 \"boom\"", "Exception in Event  #10 \"boom\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Zpcore, SuppressedEventsMakeTheDispatcherSilent)
{
    TZPCore core(kSender);
    Recorder r;
    r.AttachProgress(core);
    // While events are suppressed, the dispatcher neither raises events nor changes the error
    // state or the details.
    core.SetEventsSuppressed(true);
    core.DispatchReport(zrkMessage, 0x0D010D, 0, "x");
    core.DispatchReport(zrkItemStart, 0, 5, "a");
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(core.GetErrCode(), -1);
    // The item start did not raise the index from its initial 0.
    EXPECT_EQ(core.Progress().CurrentIndex, 0);
}

// --- After every kind: OnCheckTerminate or the message pump ---------------

TEST(Zpcore, CheckTerminateAnsweringTrueSetsTheCancelRequest)
{
    TZPCore core(kSender);
    Recorder r;
    r.AttachProgress(core);
    // With answerAbort false, the handler leaves the flag alone and no cancel request is set.
    core.DispatchReport(zrkCheckOnly, 0, 0, "");
    EXPECT_FALSE(core.GetCancel());

    r.answerAbort = true;
    // Any kind runs the check, so a tick is enough to set the cancel request.
    core.DispatchReport(zrkTick, 0, 0, "");
    EXPECT_TRUE(core.GetCancel());

    // The handler is told about a request already made.
    r.answerAbort = false;
    r.log.clear();
    // The pending request is passed in as true; the handler did not set it this time, and it stays
    // set.
    core.DispatchReport(zrkCheckOnly, 0, 0, "");
    EXPECT_EQ(r.log, (std::vector<std::string>{"Check(1)"}));
    EXPECT_TRUE(core.GetCancel());
}

// A hidden message-only window that counts what reaches it.
class CountingWindow {
public:
    // RegisterClassW fails for a class name already registered. The first registration, with the
    // same procedure, still serves CreateWindowExW.
    CountingWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CountingWindow::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZpcoreTestCounter";
        RegisterClassW(&wc);
        // HWND_MESSAGE makes a message-only window: it is never shown but gets posted messages on
        // this thread.
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // Stores this object so the static procedure can find the counter.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CountingWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }
    int handled = 0;

private:
    // Messages that arrive during creation, before the user data is set, find a null pointer and
    // are not counted.
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        // Only WM_APP is counted, so messages the system sends do not disturb the counts.
        if (m == WM_APP)
            if (auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA)))
                ++self->handled;
        return DefWindowProcW(w, m, wp, lp);
    }
    HWND window_;
};

// Dispatches everything left in this thread's queue, so the next step starts with none pending.
void Drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

TEST(Zpcore, PendingWindowMessagesAreHandledInsideTheDispatcher)
{
    CountingWindow window;
    ASSERT_NE(window.get(), nullptr);
    TZPCore core(kSender);

    PostMessageW(window.get(), WM_APP, 0, 0);
    // With no terminate handler and on the main thread, the dispatcher pumps the queue itself.
    core.DispatchReport(zrkCheckOnly, 0, 0, "");
    EXPECT_EQ(window.handled, 1);

    // Not while a terminate handler takes the turn, nor off the main thread.
    Recorder r;
    // A terminate handler takes the place of the pump. The posted message waits until Drain
    // dispatches it.
    core.Events().OnCheckTerminate = TCheckTerminateEvent::Bind<&Recorder::CheckTerminate>(&r);
    PostMessageW(window.get(), WM_APP, 0, 0);
    core.DispatchReport(zrkTick, 0, 0, "");
    EXPECT_EQ(window.handled, 1);
    Drain();
    EXPECT_EQ(window.handled, 2);

    core.Events().OnCheckTerminate = {};
    // Marked off the main thread, the dispatcher does not pump even without a handler.
    core.SetOffMainThread(true);
    PostMessageW(window.get(), WM_APP, 0, 0);
    core.DispatchReport(zrkTick, 0, 0, "");
    EXPECT_EQ(window.handled, 2);
    // Removes the message left behind, so it reaches no later test.
    Drain();
}

// The updates of an item come every 32 KB of output: they pump the queue on
// the component's rhythm, every other report at once. A rhythm longer than
// the test makes the difference certain; with none, every update pumps.
TEST(Zpcore, ItemUpdatesPumpOnTheRhythmOtherReportsAtOnce)
{
    CountingWindow window;
    ASSERT_NE(window.get(), nullptr);
    TZPCore core(kSender);
    // One day, far longer than the test runs, so no timed pump comes due.
    core.SetPumpInterval(24 * 60 * 60 * 1000);
    // A check-only report pumps at once, so during the cases below the interval has not run out
    // for item and subtask updates.
    core.DispatchReport(zrkCheckOnly, 0, 0, "");

    const struct {
        ZipReportKind kind;
        bool pumps;
    } cases[] = {
        {zrkItemUpdate, false}, {zrkSubtaskUpdate, false}, {zrkItemStart, true}, {zrkMessage, true},
        {zrkBatchEnd, true},    {zrkItemCount, true},      {zrkTick, true},      {zrkCheckOnly, true},
    };
    for (const auto& c : cases) {
        window.handled = 0;
        PostMessageW(window.get(), WM_APP, 0, 0);
        // 32768 is the size of one update's output step, as the comment above describes.
        core.DispatchReport(c.kind, 0, 32768, "entry.txt");
        EXPECT_EQ(window.handled, c.pumps ? 1 : 0) << "kind " << c.kind;
        // Clears what was left so the next case starts from an empty queue.
        Drain();
    }

    // With no interval, every item update pumps.
    core.SetPumpInterval(0);
    window.handled = 0;
    PostMessageW(window.get(), WM_APP, 0, 0);
    core.DispatchReport(zrkItemUpdate, 0, 32768, "");
    EXPECT_EQ(window.handled, 1);
}

TEST(Zpcore, PumpingLeavesTheQuitRequestForTheApplicationLoop)
{
    TZPCore core(kSender);
    // Posts WM_QUIT with exit code 7 to this thread's queue.
    PostQuitMessage(7);
    core.DispatchReport(zrkCheckOnly, 0, 0, "");
    MSG msg;
    // The pump must leave WM_QUIT in the queue; peeking for it alone finds it with its code.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

// --- ShowZipMessage, ShowExceptionError, AskDialog -----------------------

TEST(Zpcore, UnattendedMessageWithoutHandlerChangesNothing)
{
    // Records, through a hook on this thread, every dialog box opened while it lives.
    DialogWatcher watcher;
    TZPCore core(kSender);
    core.SetUnattended(true);
    // Unattended and without a message handler, nothing happens: the error state keeps -1 and an
    // empty text.
    core.ShowZipMessage(11007, " now");
    EXPECT_EQ(core.GetErrCode(), -1);
    EXPECT_EQ(core.GetErrMessage(), "");

    Recorder r;
    r.AttachMessage(core);
    // With a handler, the error code is the message number and the text is the table's text with
    // the suffix appended.
    core.ShowZipMessage(11007, " now");
    EXPECT_EQ(core.GetErrCode(), 11007);
    EXPECT_EQ(core.GetErrMessage(), "User canceled operation now");
    EXPECT_EQ(r.log, (std::vector<std::string>{"Message(11007,'User canceled operation now')"}));
    // Unattended, no box opens even when the message is reported.
    EXPECT_TRUE(watcher.Dialogs().empty());
}

TEST(Zpcore, AttendedMessageIsShownThenReported)
{
    DialogWatcher watcher;
    ASSERT_TRUE(watcher.Installed());
    TZPCore core(kSender);
    Recorder r;
    r.AttachMessage(core);

    // Attended and without a dialog handler, a box titled with the application title shows the
    // text, then OnMessage reports it.
    core.ShowZipMessage(10109, "!");

    ASSERT_EQ(watcher.Dialogs().size(), 1u);
    EXPECT_EQ(watcher.Dialogs()[0].title, TZPCore::ApplicationTitle());
    EXPECT_EQ(watcher.Dialogs()[0].text, "not Active!");
    EXPECT_FALSE(watcher.Dialogs()[0].hasEdit);
    EXPECT_EQ(r.log, (std::vector<std::string>{"Message(10109,'not Active!')"}));
    EXPECT_EQ(core.GetErrCode(), 10109);
}

TEST(Zpcore, AbortIsReportedButNeverShown)
{
    DialogWatcher watcher;
    TZPCore core(kSender);
    Recorder r;
    r.AttachMessage(core);

    // The abort exception is reported under message 11007 with display off, so no box opens even
    // though the core is attended.
    core.ShowExceptionError(EZipAbort());

    EXPECT_TRUE(watcher.Dialogs().empty());
    EXPECT_EQ(r.log, (std::vector<std::string>{"Message(11007,'User canceled operation')"}));
    EXPECT_EQ(core.GetErrCode(), 11007);
    EXPECT_EQ(core.GetErrMessage(), "User canceled operation");
}

TEST(Zpcore, ShownErrorKeepsItsTextWhateverTheDialogHandlerDoes)
{
    DialogWatcher watcher;
    TZPCore core(kSender);
    Recorder r;
    r.AttachMessage(core);
    r.AttachDialog(core);
    r.dialogAnswer = 1;
    r.dialogText = "rewritten";

    // The dialog handler is called in place of a box, with the message text, a context value and a
    // buttons value. Rewriting its text leaves the error message as the exception gave it.
    core.ShowExceptionError(EZipPilot(10650, "x.dll"));

    EXPECT_TRUE(watcher.Dialogs().empty());
    EXPECT_EQ(r.log, (std::vector<std::string>{
                         Format("ZipDialog(%s,'Failed to load x.dll',0x112711,0x4)", Quote(TZPCore::ApplicationTitle()).c_str()),
                         "Message(10650,'Failed to load x.dll')"}));
    EXPECT_EQ(core.GetErrMessage(), "Failed to load x.dll");
}

struct DialogAnswerCase {
    std::int32_t answer;
    bool boxShown;
};

std::ostream& operator<<(std::ostream& os, const DialogAnswerCase& c) { return os << "answer " << c.answer; }

class DialogAnswers : public ::testing::TestWithParam<DialogAnswerCase> {};

// Handler results from 1 to 10 are taken as the answer, along with the handler's text. Any other
// result makes the core show the box, and the box's own answer counts instead.
TEST_P(DialogAnswers, OnlyResultsOneToTenAnswerForTheBox)
{
    const DialogAnswerCase& c = GetParam();
    DialogWatcher watcher;
    TZPCore core(kSender);
    Recorder r;
    r.AttachDialog(core);
    r.dialogAnswer = c.answer;
    r.dialogText = "from handler";

    std::string msg = "question";
    // msg is an in and out argument: the text shown, and the answer's text afterwards.
    const std::int32_t result = core.AskDialog("Title", msg, zdbOK | zdbCancel, kZipMessageContext);

    EXPECT_EQ(watcher.Dialogs().size(), c.boxShown ? 1u : 0u);
    if (c.boxShown) {
        EXPECT_EQ(watcher.Dialogs()[0].text, "question");
        // The box keeps its text, and msg is left as passed.
        EXPECT_EQ(result, zmrCancel); // closing the box answers with its cancel button
        EXPECT_EQ(msg, "question");
    } else {
        EXPECT_EQ(result, c.answer);
        EXPECT_EQ(msg, "from handler");
    }
}

INSTANTIATE_TEST_SUITE_P(Zpcore, DialogAnswers,
                         ::testing::Values(DialogAnswerCase{0, true}, DialogAnswerCase{11, true},
                                           DialogAnswerCase{-1, true}, DialogAnswerCase{1, false},
                                           DialogAnswerCase{10, false}));

TEST(Zpcore, TextEntryDialogReturnsTheTypedTextOnlyForOK)
{
    // A password context with 10003 makes the box carry an edit field.
    const std::int32_t context = kZipPasswordContext | 10003;
    TZPCore core(kSender);
    {
        // The watcher types the given text into the edit field and presses OK, so msg receives the
        // typed text.
        DialogWatcher watcher(DialogWatcher::Answer::TypeAndOK, "s3cret");
        std::string msg = "Enter Password ";
        EXPECT_EQ(core.AskDialog("Password", msg, zdbOK | zdbCancel | zdbCancelAll, context), zmrOK);
        ASSERT_EQ(watcher.Dialogs().size(), 1u);
        EXPECT_TRUE(watcher.Dialogs()[0].hasEdit);
        EXPECT_EQ(watcher.Dialogs()[0].title, "Password");
        EXPECT_EQ(msg, "s3cret");
    }
    {
        DialogWatcher watcher(DialogWatcher::Answer::Close);
        std::string msg = "Enter Password ";
        EXPECT_EQ(core.AskDialog("Password", msg, zdbOK | zdbCancel | zdbCancelAll, context), zmrCancel);
        // Closed instead of answered, the result is cancel and msg comes back empty.
        EXPECT_EQ(msg, "");
    }
}

TEST(Zpcore, VerboseDialogsLeaveATraceLine)
{
    TZPCore core(kSender);
    core.SetVerbose(true);
    Recorder r;
    r.AttachMessage(core);
    r.AttachDialog(core);
    r.dialogAnswer = 2;
    std::string msg = "m";
    // An empty title is replaced by the application title. When verbose, a trace line with the
    // number under the context comes before the handler's call, and the handler's 2 is returned.
    EXPECT_EQ(core.AskDialog("", msg, zdbOK, kZipPasswordContext | 10003), 2);
    const std::string title = TZPCore::ApplicationTitle();
    EXPECT_EQ(r.log, (std::vector<std::string>{Format("Message(0,'%s   (10003)')", title.c_str()),
                                               Format("ZipDialog('%s','m',0x142713,0x4)", title.c_str())}));
}

// --- Operation state, cursor, reset ----------------------------------------

TEST(Zpcore, ReentryIsNotedAndTracedWhenVerbose)
{
    TZPCore core(kSender);
    Recorder r;
    r.AttachMessage(core);
    // Sets the flag; without verbose, nothing is reported.
    core.NoteReentry();
    EXPECT_TRUE(core.GetReentered());
    EXPECT_TRUE(r.log.empty());

    core.SetVerbose(true);
    core.NoteReentry();
    EXPECT_EQ(r.log, (std::vector<std::string>{"Message(0,'Re-entry')"}));

    // Starting an operation clears the reentry flag, marks it running and, on this thread, not off
    // the main thread.
    core.BeginOperation();
    EXPECT_FALSE(core.GetReentered());
    EXPECT_TRUE(core.GetRunning());
    EXPECT_FALSE(core.GetOffMainThread());
    core.EndOperation();
    EXPECT_FALSE(core.GetRunning());
}

TEST(Zpcore, BusyCursorNestsAndComesBack)
{
    // LoadCursorW with a null instance returns shared system cursors, so the handles can be
    // compared with GetCursor.
    HCURSOR arrow = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    HCURSOR wait = LoadCursorW(nullptr, MAKEINTRESOURCEW(32514));
    HCURSOR cross = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));
    SetCursor(cross);
    TZPCore core(kSender);

    // The first push keeps the cursor in force (cross) and shows the wait cursor; a nested push
    // only counts.
    core.PushBusyCursor();
    core.PushBusyCursor();
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(core.GetCursorNesting(), 2);
    core.PopBusyCursor();
    EXPECT_EQ(GetCursor(), wait);
    // Only the pop that brings the nesting to 0 brings back the cursor kept at the first push.
    core.PopBusyCursor();
    EXPECT_EQ(GetCursor(), cross);
    // The nesting does not go below 0.
    core.PopBusyCursor(); // one too many changes nothing
    EXPECT_EQ(core.GetCursorNesting(), 0);
    EXPECT_EQ(GetCursor(), cross);

    // The end of an operation undoes any nesting left behind.
    SetCursor(arrow);
    core.BeginOperation();
    core.PushBusyCursor();
    core.PushBusyCursor();
    // Two pushes are left open; ending the operation sets the nesting to 0 and brings back the
    // arrow kept at the first push.
    core.EndOperation();
    EXPECT_EQ(core.GetCursorNesting(), 0);
    EXPECT_EQ(GetCursor(), arrow);
}

TEST(Zpcore, AnOperationOnAnotherThreadNeitherPumpsNorTouchesTheCursor)
{
    TZPCore core(kSender);
    // Starting the operation on another thread marks it off the main thread, and a push there
    // neither counts nor changes the cursor.
    std::thread([&] {
        core.BeginOperation();
        core.PushBusyCursor();
    }).join();
    EXPECT_TRUE(core.GetOffMainThread());
    EXPECT_EQ(core.GetCursorNesting(), 0);
    core.EndOperation();
    // Coming back to the main thread does not clear it by itself.
    core.BeginOperation();
    EXPECT_TRUE(core.GetOffMainThread());
}

TEST(Zpcore, ResetStateClearsTheErrorsAndSettings)
{
    TZPCore core(kSender);
    // Every setting and error field is set away from its reset value, so the reset of each shows.
    core.SetCancel(true);
    core.SetErrCode(5);
    core.SetFullErrCode(0x0D010D);
    core.SetErrMessage("e");
    core.SetEventErr(" #4 \"x\"");
    core.SetUnattended(true);
    core.SetVerbose(true);
    core.SetTrace(true);
    core.SetEventsSuppressed(true);
    core.NoteReentry();
    core.Progress() = Dirty();

    core.ResetState();

    EXPECT_FALSE(core.GetCancel());
    // After a reset the error code is 0, although a new core starts with -1.
    EXPECT_EQ(core.GetErrCode(), 0);
    EXPECT_EQ(core.GetFullErrCode(), 0);
    EXPECT_EQ(core.GetErrMessage(), "");
    EXPECT_EQ(core.GetEventErr(), "");
    EXPECT_FALSE(core.GetUnattended() || core.GetVerbose() || core.GetTrace());
    EXPECT_FALSE(core.GetEventsSuppressed());
    EXPECT_FALSE(core.GetReentered());
    EXPECT_EQ(core.Progress().CurrentIndex, 0);
    EXPECT_EQ(core.Progress().ItemsInBatch, 0);
    // A reset leaves the stage at BatchEnd, not at the first stage.
    EXPECT_EQ(core.Progress().Stage, ProgressType::BatchEnd);
}

// --- Progress percentages --------------------------------------------------

struct PerCentCase {
    std::uint32_t length;
    std::uint32_t done;
    std::int32_t item;
};

std::ostream& operator<<(std::ostream& os, const PerCentCase& c) { return os << c.done << " of " << c.length; }

class ItemPerCent : public ::testing::TestWithParam<PerCentCase> {};

TEST_P(ItemPerCent, SplitsAtTheOverflowLimit)
{
    TProgressDetails d;
    d.CurrentLength = GetParam().length;
    d.CurrentDone = GetParam().done;
    // Length 0 gives 0. 333 of 1000 gives 33, truncated. At the split, 214746*100/214747 truncates
    // to 99. Above it, 214747/(214748/100), that is 214747/2147, gives 100. With 50000000 of 100,
    // the product passes 32 bits, yet the exact 50000000 comes back.
    EXPECT_EQ(d.GetItemPerCent(), GetParam().item);
}

INSTANTIATE_TEST_SUITE_P(Zpcore, ItemPerCent,
                         ::testing::Values(PerCentCase{0, 5, 0}, PerCentCase{10, 0, 0}, PerCentCase{1000, 333, 33},
                                           PerCentCase{300000, 150000, 50},
                                           // Exact below the split, a hundredth's division above it.
                                           PerCentCase{214747, 214746, 99}, PerCentCase{214748, 214747, 100},
                                           // Done past the length does not wrap.
                                           PerCentCase{100, 50000000, 50000000}));

TEST(Zpcore, TotalPerCentIsSixtyFourBit)
{
    TProgressDetails d;
    d.BatchLength = 10'000'000'000'000LL;
    d.BatchDone = 5'000'000'000'000LL;
    // 5e12 of 1e13 needs 64-bit arithmetic and gives 50. A negative length, or nothing done, gives
    // 0.
    EXPECT_EQ(d.GetTotalPerCent(), 50);
    d.BatchLength = -1;
    EXPECT_EQ(d.GetTotalPerCent(), 0);
    d.BatchLength = 10;
    d.BatchDone = 0;
    EXPECT_EQ(d.GetTotalPerCent(), 0);
}

// --- The component's exceptions --------------------------------------------

struct ExceptionCase {
    const char* name;
    // The exception under test, built by one of its constructors.
    EZipPilot error;
    // The message number it carries; 0 when it was built from a text with a display flag.
    std::int32_t id;
    bool display;
    std::string message;
};

std::ostream& operator<<(std::ostream& os, const ExceptionCase& c) { return os << c.name; }

class Exceptions : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(Exceptions, CarryIdDisplayAndText)
{
    const ExceptionCase& c = GetParam();
    EXPECT_EQ(c.error.Id(), c.id);
    EXPECT_EQ(c.error.Display(), c.display);
    EXPECT_EQ(c.error.Message(), c.message);
}

// A text alone gives id 11049 and display on. A text with false gives id 0. With two texts, only
// the first fills %s, and %d stays as written. A system error of 0 adds nothing to the text.
INSTANTIATE_TEST_SUITE_P(
    Zpcore, Exceptions,
    ::testing::Values(
        ExceptionCase{"text", EZipPilot("Disk full"), 11049, true, "Disk full"},
        ExceptionCase{"text_and_display", EZipPilot("quiet", false), 0, false, "quiet"},
        ExceptionCase{"id_and_display", EZipPilot(10109, false), 10109, false, "not Active"},
        ExceptionCase{"id_and_number", EZipPilot(10124, -7), 10124, true, "critical DLL Error -7"},
        ExceptionCase{"id_and_text", EZipPilot(10650, "ZPWork179.dll"), 10650, true, "Failed to load ZPWork179.dll"},
        ExceptionCase{"id_and_two_texts", EZipPilot(10126, std::string("a.txt"), std::string("b")), 10126, true,
                      "Skipped a.txt %d"},
        ExceptionCase{"id_and_arguments", EZipPilot(10110, std::vector<FormatArg>{12, 10}), 10110, true,
                      "Index (12) outside range 1..10"},
        ExceptionCase{"id_text_and_no_system_error", EZipPilot(11051, std::string("C:\\"), 0), 11051, true,
                      "Cannot write to C:\\"},
        ExceptionCase{"abort", EZipAbort(), 11007, false, "User canceled operation"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Zpcore, SystemErrorFormAddsNumberAndSystemText)
{
    const EZipPilot e(11051, std::string("C:\\"), ERROR_ACCESS_DENIED);
    // A non-zero system error appends two spaces and, in angle brackets, the number, 5 for
    // ERROR_ACCESS_DENIED, and the system's text.
    const std::string expected = "Cannot write to C:\\  <5 : " + SystemErrorText(ERROR_ACCESS_DENIED) + ">";
    EXPECT_EQ(e.Message(), expected);
    EXPECT_FALSE(SystemErrorText(ERROR_ACCESS_DENIED).empty());
    // No line end or final stop inside the brackets.
    EXPECT_EQ(e.Message().find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(e.Message().find(".>"), e.Message().size() - 2);
}

// --- Temporary names ------------------------------------------------------

// The folder the component's own files go to when it has no TempDir.
std::string OwnPlace()
{
    // Elevated, the files go below ElevatedParentFolder, which needs a backslash added. Otherwise
    // they go to AnsiTempFolder, which already ends in one.
    return ProcessIsElevated() ? ElevatedParentFolder() + "\\" : AnsiTempFolder();
}

// A name in a private folder of the component directly below parent:
// "ZPWork-" and 32 digits, then the file's name; the folder's path.
std::string PrivateFolderOf(const std::string& name, const std::string& parent)
{
    // The folder is everything before the last backslash. Its length must be the parent's, plus 7
    // for "ZPWork-", plus 32 digits.
    const std::string folder = name.substr(0, name.find_last_of('\\'));
    EXPECT_EQ(folder.rfind(parent + "ZPWork-", 0), 0u) << name;
    EXPECT_EQ(folder.size(), parent.size() + 7 + 32) << name;
    return folder;
}

TEST(Zpcore, TempFileNamesAreFreeAndCarryTheGivenExtension)
{
    const std::string temp = AnsiTempFolder();
    const std::string folder = temp + "zpcore_tempdir";
    CreateDirectoryA(folder.c_str(), nullptr);
    {
        TZPCore core(kSender);
        // Empty prefix and extension give the defaults "zip" and ".zip".
        const std::string plain = core.MakeTempFileName("", "");
        ASSERT_FALSE(plain.empty());
        const std::string own = PrivateFolderOf(plain, OwnPlace());
        EXPECT_EQ(plain.substr(own.size() + 1, 3), "zip");
        EXPECT_EQ(plain.substr(plain.size() - 4), ".zip");
        // The name is free: no file is created under it.
        EXPECT_EQ(GetFileAttributesA(plain.c_str()), INVALID_FILE_ATTRIBUTES);
        // One folder for all of the component's files.
        EXPECT_EQ(PrivateFolderOf(core.MakeTempFileName("", ""), OwnPlace()), own);

        // An extension without a dot follows the digits directly.
        const std::string bare = core.MakeTempFileName("zip", "zip");
        const std::string name = bare.substr(bare.find_last_of('\\') + 1);
        EXPECT_EQ(name.find('.'), std::string::npos) << bare;
        EXPECT_EQ(name.substr(name.size() - 3), "zip");

        // In the working TempDir, which gets its trailing backslash.
        core.SetTempDir(folder);
        const std::string inFolder = core.MakeTempFileName("ZP_", ".dll");
        // SetTempDir adds the trailing backslash.
        EXPECT_EQ(core.GetTempDir(), folder + "\\");
        const std::string mine = PrivateFolderOf(inFolder, folder + "\\");
        EXPECT_EQ(inFolder.rfind(mine + "\\ZP_", 0), 0u) << inFolder;
        EXPECT_EQ(inFolder.substr(inFolder.size() - 4), ".dll");
        EXPECT_EQ(GetFileAttributesA(inFolder.c_str()), INVALID_FILE_ATTRIBUTES);

        core.SetTempDir(folder + "\\missing");
        // A TempDir that does not exist gives an empty name, and LastFolderProblem keeps the
        // folder and the system error.
        EXPECT_EQ(core.MakeTempFileName("", ""), "");
        EXPECT_EQ(core.LastFolderProblem().folder, folder + "\\missing");
        EXPECT_EQ(core.LastFolderProblem().error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
    // RemoveDirectoryA succeeds only on an empty folder, so the private folder inside it was
    // deleted when the core was destroyed.
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str())); // the private folder went with the component
}

// Which temporary folder the component's files go to, at code page 1258
// (Vietnamese Windows) whatever this machine's code page is.
struct TempChoice {
    const char* name;
    const wchar_t* temp;
    const wchar_t* tempShort;
    const wchar_t* windowsTemp;
    const char* chosen; // code page 1258 bytes
};

TEST(Zpcore, TempFolderIsOneWhoseAnsiNameConvertsBackExactly)
{
    // Each case gives the temporary folder, its short form and the Windows folder. The first whose
    // name converts to code page 1258 and back without change is chosen, or "" when none does. A
    // letter the page lacks falls back to the short name. A look-alike letter fails the exact
    // round trip.
    const TempChoice cases[] = {
        {"spelled as it is", L"C:\\Users\\Corvenna\\Temp\\", L"C:\\Users\\CORVEN~1\\Temp\\", L"C:\\Windows\\Temp\\",
         "C:\\Users\\Corvenna\\Temp\\"},
        {"letters the page has", L"C:\\Users\\T\u00E0i\\Temp\\", L"C:\\Users\\TI~1\\Temp\\", L"C:\\Windows\\Temp\\",
         "C:\\Users\\T\xE0i\\Temp\\"},
        {"a letter it lacks: the short name", L"C:\\Users\\Nguy\u1EC5n\\Temp\\", L"C:\\Users\\NGUY~1\\Temp\\",
         L"C:\\Windows\\Temp\\", "C:\\Users\\NGUY~1\\Temp\\"},
        // A volume without short names gives the long name back.
        {"no short name: the Windows folder's", L"C:\\Users\\Nguy\u1EC5n\\Temp\\", L"C:\\Users\\Nguy\u1EC5n\\Temp\\",
         L"C:\\Windows\\Temp\\", "C:\\Windows\\Temp\\"},
        {"a look-alike is no spelling", L"C:\\Users\\\uFF21nh\\Temp\\", L"", L"C:\\Windows\\Temp\\", "C:\\Windows\\Temp\\"},
        {"none at all", L"C:\\Users\\Nguy\u1EC5n\\Temp\\", L"", L"C:\\Nguy\u1EC5n\\Temp\\", ""},
    };
    for (const TempChoice& c : cases) {
        SCOPED_TRACE(c.name);
        // The code page is passed in, so the result does not depend on this machine's code page.
        EXPECT_EQ(ChooseAnsiTempFolder(1258, c.temp, c.tempShort, c.windowsTemp), c.chosen);
    }
}

// On this machine: a folder that exists, and names the same folder as the
// system's temporary folder whenever that one has an ANSI name.
TEST(Zpcore, TempFolderOfThisMachineExists)
{
    const std::string folder = AnsiTempFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends in a backslash, so names can be appended to it.
    EXPECT_EQ(folder.back(), '\\');
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    TZPCore core(kSender);
    // The component's private folder lies directly below OwnPlace, which on a non-elevated machine
    // is this folder.
    PrivateFolderOf(core.MakeTempFileName("", ""), OwnPlace());
}

} // namespace
