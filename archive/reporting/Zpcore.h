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
#include <vector>

#include "archive/reporting/Ezippilot.h"
#include "archive/reporting/ZipTempFolder.h"
#include "archive/reporting/Zipprogress.h"
#include "archive/messages/Zpdlg.h"

class TCustomZipPilot; // the component: the Sender of every event
struct ZipDirEntry;

// An event slot: a handler and the context it was bound with (the object
// whose member it calls). Every handler receives the component as Sender.
//
//   core.Events().OnMessage = TMessageEvent::Bind<&TuUpd::ZipPilot1Message>(this);
template <class... Args>
class TZipEvent {
public:
    using Handler = void (*)(void* context, TCustomZipPilot* Sender, Args... args);

    TZipEvent() noexcept = default;
    TZipEvent(Handler handler, void* context) noexcept : handler_(handler), context_(context) {}

    // A slot that calls owner->*Method(Sender, args...).
    template <auto Method, class Owner>
    static TZipEvent Bind(Owner* owner) noexcept
    {
        return TZipEvent(
            [](void* context, TCustomZipPilot* sender, Args... args) {
                (static_cast<Owner*>(context)->*Method)(sender, args...);
            },
            owner);
    }

    explicit operator bool() const noexcept { return handler_ != nullptr; }
    void operator()(TCustomZipPilot* sender, Args... args) const { handler_(context_, sender, args...); }

    Handler GetHandler() const noexcept { return handler_; }
    void* GetContext() const noexcept { return context_; }

private:
    Handler handler_ = nullptr;
    void* context_ = nullptr;
};

// Why the worker skipped an entry: its reason code (0x101 to 0x109) less one.
enum class UnZipSkipTypes : std::int32_t {
    NoFileToFreshen = 0,
    ExistingOlder = 1,      // and the answer was not to overwrite
    ExistingNewer = 2,      // as new or newer, and not overwritten
    BadPassword = 3,
    CompressionUnknown = 5,
    VersionTooHigh = 6,
    NeedsOverwrite = 7,
    ExtractFailed = 8,
};

// Not TNotifyEvent: the window toolkit's event of that name is a different
// type, and the window that owns the component includes both.
using TZipNotifyEvent = TZipEvent<>;
using TCheckTerminateEvent = TZipEvent<bool& /*abort*/>;
using TCopyZipOverwriteEvent = TZipEvent<const std::string& /*ForFile*/, bool& /*DoOverwrite*/>;
using TCRC32ErrorEvent = TZipEvent<const std::string& /*ForFile*/, std::uint32_t /*FoundCRC*/,
                                   std::uint32_t /*ExpectedCRC*/, bool& /*DoExtract*/>;
using TExtractOverwriteEvent = TZipEvent<const std::string& /*ForFile*/, bool /*IsOlder*/, bool& /*DoOverwrite*/,
                                         std::int32_t /*DirIndex*/>;
using TExtractSkippedEvent = TZipEvent<const std::string& /*ForFile*/, UnZipSkipTypes /*SkipType*/,
                                       std::int32_t /*ExtError*/>;
using TFileCommentEvent = TZipEvent<const std::string& /*ForFile*/, std::string& /*FileComment*/, bool& /*IsChanged*/>;
using TGetNextDiskEvent = TZipEvent<std::int32_t /*DiskSeqNo*/, std::int32_t /*DiskTotal*/, const std::string& /*Drive*/,
                                    bool& /*Cancel*/>;
using TItemProgressEvent = TZipEvent<const std::string& /*Item*/, std::uint32_t /*TotalSize*/, std::int32_t /*PerCent*/>;
using TMessageEvent = TZipEvent<std::int32_t /*ErrCode*/, const std::string& /*Message*/>;
using TNewNameEvent = TZipEvent<std::int32_t /*SeqNo*/, const ZipDirEntry& /*ZipEntry*/>;
// Action is one button of the component's message box: zdbOK unless the
// handler changes it.
using TPasswordErrorEvent = TZipEvent<bool /*IsZipAction*/, std::string& /*NewPassword*/, const std::string& /*ForFile*/,
                                      std::uint32_t& /*RepeatCount*/, ZipDialogButton& /*Action*/>;
using TProgressEvent = TZipEvent<ProgressType /*ProgrType*/, const std::string& /*Filename*/, std::int64_t /*FileSize*/>;
using TProgressDetailsEvent = TZipEvent<const TProgressDetails& /*Details*/>;
using TStatusDiskEvent = TZipEvent<std::int32_t /*PreviousDisk*/, const std::string& /*PreviousFile*/,
                                   std::uint32_t /*Status*/, std::int32_t& /*Action*/>;
using TSetAddNameEvent = TZipEvent<std::string& /*FileName*/, const std::string& /*ExtName*/, bool& /*IsChanged*/>;
using TSetNameEvent = TZipEvent<std::string& /*Filename*/, bool& /*IsChanged*/>;
using TTotalProgressEvent = TZipEvent<std::int64_t /*TotalSize*/, std::int32_t /*PerCent*/>;
// Btns is a set of ZipDialogButton bits.
using TZipDialogEvent = TZipEvent<const std::string& /*Title*/, std::string& /*msg*/, std::int32_t& /*Context*/,
                                  unsigned /*Btns*/>;

// The component's 22 events. The facade keeps no handlers of its own: each
// of its event properties reads and writes one of these.
struct TZipEvents {
    TCheckTerminateEvent OnCheckTerminate;
    TCopyZipOverwriteEvent OnCopyZipOverwrite;
    TCRC32ErrorEvent OnCRC32Error;
    TZipNotifyEvent OnDirUpdate;
    TExtractOverwriteEvent OnExtractOverwrite;
    TExtractSkippedEvent OnExtractSkipped;
    TFileCommentEvent OnFileComment;
    TFileCommentEvent OnFileExtra;
    TGetNextDiskEvent OnGetNextDisk;
    TItemProgressEvent OnItemProgress;
    TMessageEvent OnMessage;
    TNewNameEvent OnNewName;
    TPasswordErrorEvent OnPasswordError;
    TProgressEvent OnProgress;
    TProgressDetailsEvent OnProgressDetails;
    TStatusDiskEvent OnStatusDisk;
    TSetAddNameEvent OnSetAddName;
    TSetNameEvent OnSetExtName;
    TSetNameEvent OnSetNewName;
    TZipNotifyEvent OnTick;
    TTotalProgressEvent OnTotalProgress;
    TZipDialogEvent OnZipDialog;
};

// Dialog contexts; the kind sits in bits 16 to 20 (Zpdlg.h).
constexpr std::int32_t kZipMessageContext = 0x122710;
constexpr std::int32_t kZipErrorContext = 0x112711;
constexpr std::int32_t kZipPasswordContext = 0x140000; // OR the prompt's message number

// Report kinds of DispatchReport; the worker callback passes its action
// code, so these are the worker's numbers.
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
    void ReportMessage(std::int32_t code, const std::string& text);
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
