#include "archive/reporting/Zpcore.h"

#include <algorithm>
#include <vector>

#include "core/base/Format.h"
#include "base/PrivateFolder.h"
#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "core/zip/ZipNames.h"

namespace {

// Static initialisation runs on the thread that starts the program.
const DWORD g_mainThreadId = GetCurrentThreadId();

// Marks the end of an operation in both percentages.
constexpr std::int32_t kPerCentDone = 101;
// Message kSubtaskNames + n names the progress stage of sub-task n (from 1).
constexpr std::int32_t kSubtaskNames = kMsgStageFirst - 1;
// The error level of a worker error report that says it was stopped; an
// exception in a handler is what stopped it when one was recorded.
constexpr std::int32_t kAbortedLevel = 9;

} // namespace

TZPCore::TZPCore(TCustomZipPilot* sender) : sender_(sender) {}

TZPCore::~TZPCore()
{
    eventsSuppressed_ = true;
}

bool TZPCore::IsMainThread()
{
    return GetCurrentThreadId() == g_mainThreadId;
}

std::string TZPCore::ApplicationTitle()
{
    // The program file's name without folder and extension, as the
    // message box shows it for an empty title.
    std::vector<char> path(MAX_PATH);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size())
            break;
        path.resize(path.size() * 2);
    }
    std::string name(path.data(), length);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

void TZPCore::DispatchReport(std::int32_t kind, std::int32_t code, std::int64_t size, const std::string& text)
{
    if (eventsSuppressed_)
        return;
    switch (kind) {
    case zrkTick:
        Raise(events_.OnTick);
        break;
    case zrkItemStart:
        ReportItemStart(size, text);
        break;
    case zrkItemUpdate:
        ReportItemUpdate(size);
        break;
    case zrkBatchEnd:
        ReportBatchEnd();
        break;
    case zrkMessage:
        ReportMessage(code, text);
        break;
    case zrkItemCount:
        ReportItemCount(size);
        break;
    case zrkByteCount:
        ReportByteCount(size);
        break;
    case zrkSubtaskStart:
        ReportSubtaskStart(code, size, text);
        break;
    case zrkSubtaskUpdate:
        ReportSubtaskUpdate(size);
        break;
    case zrkCheckOnly:
        break;
    default:
        HandleUnknownReport(kind, code, size, text);
        break;
    }
    CheckTerminate(kind);
}

// The 32-bit fields of the details take the low half of a size.

void TZPCore::ReportItemStart(std::int64_t size, const std::string& text)
{
    TProgressDetails& d = progress_;
    Raise(events_.OnProgress, ProgressType::ItemStart, text, size);
    ++d.CurrentIndex;
    d.CurrentName = text;
    d.CurrentLength = static_cast<std::uint32_t>(size);
    d.CurrentDone = 0;
    d.Stage = ProgressType::ItemStart;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnItemProgress, d.CurrentName, d.CurrentLength, 0);
}

void TZPCore::ReportItemUpdate(std::int64_t size)
{
    TProgressDetails& d = progress_;
    Raise(events_.OnProgress, ProgressType::ItemUpdate, std::string(), size);
    d.CurrentDone += static_cast<std::uint32_t>(size);
    d.BatchDone += size;
    d.Stage = ProgressType::ItemUpdate;
    Raise(events_.OnProgressDetails, d);
    // The bytes done so far, not the item's size as the other kinds.
    Raise(events_.OnItemProgress, d.CurrentName, d.CurrentDone, d.GetItemPerCent());
    Raise(events_.OnTotalProgress, d.BatchLength, d.GetTotalPerCent());
}

void TZPCore::ReportBatchEnd()
{
    TProgressDetails& d = progress_;
    Raise(events_.OnProgress, ProgressType::BatchEnd, std::string(), std::int64_t{0});
    d.CurrentName.clear();
    d.CurrentLength = 0;
    d.Stage = ProgressType::BatchEnd;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnItemProgress, std::string(), 0u, kPerCentDone);
    Raise(events_.OnTotalProgress, std::int64_t{0}, kPerCentDone);
}

void TZPCore::ReportItemCount(std::int64_t size)
{
    TProgressDetails& d = progress_;
    d.Reset();
    d.ItemsInBatch = static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
    d.CurrentIndex = 0;
    d.Stage = ProgressType::BatchItemCount;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnProgress, ProgressType::BatchItemCount, std::string(), size);
}

void TZPCore::ReportByteCount(std::int64_t size)
{
    TProgressDetails& d = progress_;
    d.BatchLength = size;
    d.BatchDone = 0;
    d.CurrentName.clear();
    d.CurrentLength = 0;
    d.CurrentDone = 0;
    d.BytesOut = 0;
    d.Stage = ProgressType::BatchByteCount;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnProgress, ProgressType::BatchByteCount, std::string(), size);
}

void TZPCore::ReportSubtaskStart(std::int32_t subtask, std::int64_t size, const std::string& text)
{
    TProgressDetails& d = progress_;
    Raise(events_.OnProgress, ProgressType::SubtaskStart, text, size);
    // A sub-task is part of the current item: the index stays.
    d.CurrentName = ZipLoadStr(kSubtaskNames + subtask);
    d.CurrentLength = static_cast<std::uint32_t>(size);
    d.CurrentDone = 0;
    d.Stage = ProgressType::SubtaskStart;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnItemProgress, d.CurrentName, d.CurrentLength, 0);
}

void TZPCore::ReportSubtaskUpdate(std::int64_t size)
{
    TProgressDetails& d = progress_;
    Raise(events_.OnProgress, ProgressType::SubtaskUpdate, d.CurrentName, size);
    d.CurrentDone += static_cast<std::uint32_t>(size);
    d.Stage = ProgressType::SubtaskUpdate;
    Raise(events_.OnProgressDetails, d);
    Raise(events_.OnItemProgress, d.CurrentName, d.CurrentLength, d.GetItemPerCent());
}

void TZPCore::ReportMessage(std::int32_t code, const std::string& text)
{
    std::string message = text;
    if (code != 0) {
        errMessage_ = text;
        // The low byte is the error level; the full code keeps the rest.
        errCode_ = static_cast<std::int8_t>(code & 0xFF);
        fullErrCode_ = code;
        if (errCode_ == kAbortedLevel && !eventErr_.empty()) {
            // The message text may have no place for the description; it
            // is then added at the end rather than lost.
            const std::string format = ZipLoadStr(kMsgEventException);
            errMessage_ = format.find('%') != std::string::npos ? ZipFmtLoadStr(kMsgEventException, {eventErr_})
                                                                : format + eventErr_;
            message = errMessage_;
        }
    }
    Raise(events_.OnMessage, code, message);
}

void TZPCore::CheckTerminate(std::int32_t kind)
{
    if (events_.OnCheckTerminate) {
        bool abort = cancel_;
        events_.OnCheckTerminate(sender_, abort);
        if (abort)
            SetCancel(true);
        return;
    }
    if (offMainThread_)
        return;
    // Keeps the window painted and clickable during an operation; its
    // controls may call back into the component, which refuses them while
    // busy. A look at the queue costs Wine a round trip to its server and
    // reads of the display, more than decoding the 32 KB an update reports:
    // updates pump on a rhythm, everything else at once.
    const std::uint64_t now = GetTickCount64();
    if ((kind == zrkItemUpdate || kind == zrkSubtaskUpdate) && now - lastPump_ < pumpInterval_)
        return;
    ProcessPendingMessages();
    lastPump_ = GetTickCount64();
}

void TZPCore::ProcessPendingMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to consume: the application's message loop must
            // still see it once the operation is over.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::int32_t TZPCore::HandleUnknownReport(std::int32_t, std::int32_t, std::int64_t, const std::string&)
{
    return 0;
}

void TZPCore::ShowZipMessage(std::int32_t Ident, const std::string& Extra)
{
    if (unattended_ && !events_.OnMessage)
        return;
    const std::string text = ZipLoadStr(Ident) + Extra;
    errMessage_ = text;
    errCode_ = Ident;
    if (!unattended_) {
        // A dialog handler may rewrite its copy; the report stays as it is.
        std::string shown = text;
        AskDialog(std::string(), shown, zdbOK, kZipMessageContext);
    }
    if (events_.OnMessage)
        events_.OnMessage(sender_, Ident, text);
}

void TZPCore::ShowExceptionError(const EZipPilot& E)
{
    const std::int32_t code = E.Id();
    const std::string message = E.Message();
    errCode_ = code;
    errMessage_ = message;
    if (E.Display() && !unattended_) {
        std::string shown = message;
        AskDialog(std::string(), shown, zdbOK, kZipErrorContext);
    }
    if (events_.OnMessage)
        events_.OnMessage(sender_, code, message);
}

std::int32_t TZPCore::AskDialog(const std::string& Title, std::string& Msg, unsigned Buttons, std::int32_t Context)
{
    const std::string title = Title.empty() ? ApplicationTitle() : Title;
    if (verbose_)
        ReportText(Format("%s   (%d)", title.c_str(), static_cast<int>(Context & 0xFFFF)));
    if (events_.OnZipDialog) {
        std::string answer = Msg;
        std::int32_t result = Context;
        events_.OnZipDialog(sender_, title, answer, result, Buttons);
        if (result >= 1 && result <= 10) {
            Msg = answer;
            return result;
        }
    }
    // The handler's context only answers; the box is the one asked for.
    TZipDialogBox box(GetActiveWindow(), Context);
    box.Build(title, Msg, Buttons);
    const int result = box.ShowModal();
    if ((static_cast<unsigned>(Context) & kZipDialogKindMask) == kZipDialogTextEntry)
        Msg = result == zmrOK ? box.EditText() : std::string();
    return result;
}

void TZPCore::NoteReentry()
{
    reentered_ = true;
    if (verbose_)
        ReportText("Re-entry");
}

void TZPCore::BeginOperation()
{
    reentered_ = false;
    running_ = true;
    // Never cleared here: the component decides when it is back on the
    // main thread.
    if (!IsMainThread())
        offMainThread_ = true;
}

void TZPCore::EndOperation()
{
    running_ = false;
    if (!offMainThread_ && cursorNesting_ > 0) {
        cursorNesting_ = 0;
        SetCursor(savedCursor_ ? savedCursor_ : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */));
    }
}

void TZPCore::PushBusyCursor()
{
    if (offMainThread_)
        return;
    if (cursorNesting_ == 0)
        savedCursor_ = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */));
    ++cursorNesting_;
}

void TZPCore::PopBusyCursor()
{
    if (offMainThread_ || cursorNesting_ <= 0)
        return;
    if (--cursorNesting_ == 0)
        SetCursor(savedCursor_ ? savedCursor_ : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */));
}

void TZPCore::ResetState()
{
    SetZipLanguage(std::string_view());
    reentered_ = false;
    errMessage_.clear();
    cancel_ = false;
    errCode_ = 0;
    fullErrCode_ = 0;
    unattended_ = false;
    verbose_ = false;
    trace_ = false;
    progress_.Reset();
    eventErr_.clear();
    eventsSuppressed_ = false;
}

void TZPCore::SetCancel(bool value)
{
    cancel_ = value;
}

std::string TZPCore::MakeTempFileName(std::string prefix, std::string extension)
{
    if (prefix.empty())
        prefix = "zip";
    if (extension.empty())
        extension = ".zip";
    // Never a name in a folder others can write, nor one the system's
    // 16-bit counter would give: a random one in a folder of our own.
    TPrivateFolder* folder = PrivateFolder();
    return folder ? folder->FreshName(prefix, extension) : std::string();
}

TPrivateFolder* TZPCore::PrivateFolder()
{
    if (!tempDir_.empty())
        tempDir_ = DelimitPath(tempDir_, true);
    for (const auto& folder : folders_)
        if (folder->Parent() == tempDir_ && folder->Made())
            return folder.get();
    auto folder = std::make_unique<TPrivateFolder>();
    folderProblem_ = folder->Make(tempDir_);
    if (folderProblem_)
        return nullptr;
    folders_.push_back(std::move(folder));
    return folders_.back().get();
}
