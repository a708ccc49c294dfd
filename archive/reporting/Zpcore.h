// The reporting layer at the base of the archive component's working object
// (TZPCore < TZPDynamicBind < TZPWorker). It holds the event slots, the
// error state and the progress state, and turns everything the component or
// the worker library has to tell into events, optional dialogs and
// window-message pumping.
//
// Three ways in: DispatchReport (progress, ticks and messages, from the
// directory reader and the worker callback), ShowZipMessage (a message
// number plus text) and ShowExceptionError (an EZipPilot).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/reporting/Ezippilot.h"
#include "archive/reporting/ZipEvents.h"
#include "base/PrivateFolder.h"
#include "archive/reporting/Zipprogress.h"
#include "archive/messages/Zpdlg.h"

// Dialog contexts; the kind sits in bits 16 to 20 (Zpdlg.h).
constexpr std::int32_t kZipMessageContext = 0x122710;
constexpr std::int32_t kZipErrorContext = 0x112711;
constexpr std::int32_t kZipPasswordContext = 0x140000; // OR the prompt's message number

// Report kinds of DispatchReport. The worker's callback hands its action
// codes on as report kinds, so the kinds the worker sends are its numbers;
// the worker binding (binding/Zpcallback.cpp) checks that when it compiles.
enum ZipReportKind : std::int32_t {
    zrkTick = 0,
    zrkItemStart = 1,
    zrkItemUpdate = 2,
    zrkBatchEnd = 3,
    zrkMessage = 4,
    zrkItemCount = 5,
    zrkByteCount = 6,
    zrkSubtaskStart = 15,
    zrkSubtaskUpdate = 16,
    zrkCheckOnly = 19, // only OnCheckTerminate or the message pump
};

class TZPCore {
public:
    explicit TZPCore(TCustomZipPilot* sender = nullptr);
    virtual ~TZPCore();
    TZPCore(const TZPCore&) = delete;
    TZPCore& operator=(const TZPCore&) = delete;

    // --- Events ---------------------------------------------------------
    TZipEvents& Events() noexcept { return events_; }
    const TZipEvents& Events() const noexcept { return events_; }
    TCustomZipPilot* GetSender() const noexcept { return sender_; }
    void SetSender(TCustomZipPilot* sender) noexcept { sender_ = sender; }

    // --- Reporting ------------------------------------------------------
    // kind: a ZipReportKind (others go to HandleUnknownReport); code: the
    // message code of kind 4 or the sub-task of kinds 15 and 16; size: a
    // byte count, or the item count of kind 5. After every kind either
    // OnCheckTerminate runs or the application's pending window messages
    // are processed: at once for every kind but the updates of an item or
    // sub-task, which come every 32 KB of output and pump at most once per
    // pump interval. Exceptions of handlers pass through.
    void DispatchReport(std::int32_t kind, std::int32_t code, std::int64_t size, const std::string& text);
    // Message Ident's text followed by Extra: stored as the error, shown
    // unless unattended, raised as OnMessage. Unattended without an
    // OnMessage handler it does nothing at all.
    void ShowZipMessage(std::int32_t Ident, const std::string& Extra);
    void ShowExceptionError(const EZipPilot& E);
    // A modal question: OnZipDialog may answer it (a result 1 to 10 in
    // Context), else the component's message box asks. Buttons is a set of
    // ZipDialogButton bits; Msg becomes the typed text for the text-entry
    // kind (empty unless answered with OK).
    std::int32_t AskDialog(const std::string& Title, std::string& Msg, unsigned Buttons, std::int32_t Context);

    // --- Operation state ------------------------------------------------
    void NoteReentry();
    virtual void BeginOperation();
    virtual void EndOperation();
    void PushBusyCursor();
    void PopBusyCursor();
    // Back to a clean state between archives (the component's Clear).
    void ResetState();

    // A free temporary file name (the file does not exist) in the
    // component's private folder (below the working TempDir, or below the
    // process's own place): the first three characters of prefix ("zip"
    // when empty), random hexadecimal digits, then extension (".zip" when
    // empty) exactly as given. Empty when no name can be made.
    std::string MakeTempFileName(std::string prefix, std::string extension);
    // The component's private folder below the working TempDir (or the
    // process's own place when it has none), made on first use; null when
    // it cannot be made, and then LastFolderProblem says why.
    TPrivateFolder* PrivateFolder();
    const FolderProblem& LastFolderProblem() const noexcept { return folderProblem_; }

    // --- State ----------------------------------------------------------
    bool GetCancel() const noexcept { return cancel_; }
    virtual void SetCancel(bool value);

    std::int32_t GetErrCode() const noexcept { return errCode_; }
    void SetErrCode(std::int32_t code) noexcept { errCode_ = code; }
    std::int32_t GetFullErrCode() const noexcept { return fullErrCode_; }
    void SetFullErrCode(std::int32_t code) noexcept { fullErrCode_ = code; }
    const std::string& GetErrMessage() const noexcept { return errMessage_; }
    void SetErrMessage(const std::string& text) { errMessage_ = text; }
    // Description of an exception an event handler raised inside a worker
    // callback; it replaces the text of the worker's "aborted" report.
    const std::string& GetEventErr() const noexcept { return eventErr_; }
    void SetEventErr(const std::string& text) { eventErr_ = text; }

    bool GetEventsSuppressed() const noexcept { return eventsSuppressed_; }
    void SetEventsSuppressed(bool value) noexcept { eventsSuppressed_ = value; }
    // No message pumping and no cursor changes (an operation on a thread
    // other than the application's main thread).
    bool GetOffMainThread() const noexcept { return offMainThread_; }
    void SetOffMainThread(bool value) noexcept { offMainThread_ = value; }
    // The least time, in milliseconds, between two pumps for the updates of
    // an item: short enough that the window paints and answers a click or a
    // close at once, long enough that the pumping costs nothing beside the
    // decoding.
    static constexpr std::uint32_t kDefaultPumpInterval = 50;
    std::uint32_t GetPumpInterval() const noexcept { return pumpInterval_; }
    void SetPumpInterval(std::uint32_t ms) noexcept { pumpInterval_ = ms; }
    bool GetReentered() const noexcept { return reentered_; }
    bool GetRunning() const noexcept { return running_; }
    std::int32_t GetCursorNesting() const noexcept { return cursorNesting_; }

    TProgressDetails& Progress() noexcept { return progress_; }
    const TProgressDetails& Progress() const noexcept { return progress_; }

    // Working copies of the component's settings, copied in at the start
    // of every operation.
    const std::string& GetTempDir() const noexcept { return tempDir_; }
    void SetTempDir(const std::string& dir) { tempDir_ = dir; }
    bool GetTrace() const noexcept { return trace_; }
    void SetTrace(bool value) noexcept { trace_ = value; }
    bool GetUnattended() const noexcept { return unattended_; }
    void SetUnattended(bool value) noexcept { unattended_ = value; }
    bool GetVerbose() const noexcept { return verbose_; }
    void SetVerbose(bool value) noexcept { verbose_ = value; }

    // The program's title, standing in for an empty dialog title.
    static std::string ApplicationTitle();
    // True on the thread that started the program.
    static bool IsMainThread();

protected:
    // A report of a kind the dispatcher does not know; nothing here.
    virtual std::int32_t HandleUnknownReport(std::int32_t kind, std::int32_t code, std::int64_t size,
                                             const std::string& text);
    // A plain message (kind 4, code 0): what the loader and the traces use.
    void ReportText(const std::string& text) { DispatchReport(zrkMessage, 0, 0, text); }

private:
    // One per report kind: the progress details brought up to date and the
    // events raised, in the order handlers have always seen them.
    void ReportItemStart(std::int64_t size, const std::string& text);
    void ReportItemUpdate(std::int64_t size);
    void ReportBatchEnd();
    void ReportMessage(std::int32_t code, const std::string& text);
    void ReportItemCount(std::int64_t size);
    void ReportByteCount(std::int64_t size);
    void ReportSubtaskStart(std::int32_t subtask, std::int64_t size, const std::string& text);
    void ReportSubtaskUpdate(std::int64_t size);
    // Calls the event's handler, when it has one, with the component as Sender.
    template <class Event, class... Args>
    void Raise(const Event& event, Args&&... args)
    {
        if (event)
            event(sender_, std::forward<Args>(args)...);
    }
    void CheckTerminate(std::int32_t kind);
    void ProcessPendingMessages();

    TCustomZipPilot* sender_;
    TZipEvents events_;
    bool cancel_ = false;
    std::int32_t errCode_ = -1;
    std::string eventErr_;
    std::int32_t fullErrCode_ = 0;
    bool eventsSuppressed_ = false;
    std::string errMessage_;
    bool offMainThread_ = false;
    TProgressDetails progress_;
    bool reentered_ = false;
    std::string tempDir_;
    // One private folder per place asked for; in practice one.
    std::vector<std::unique_ptr<TPrivateFolder>> folders_;
    FolderProblem folderProblem_;
    bool trace_ = false;
    bool unattended_ = false;
    bool verbose_ = false;
    bool running_ = false;
    std::int32_t cursorNesting_ = 0;
    HCURSOR savedCursor_ = nullptr;
    std::uint32_t pumpInterval_ = kDefaultPumpInterval;
    std::uint64_t lastPump_ = 0; // GetTickCount64 of the last pump
};
