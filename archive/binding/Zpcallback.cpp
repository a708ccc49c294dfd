// The component's side of the worker's callback: every report and question
// the worker sends during a call becomes a report of the reporting layer or
// an event, and the event's outcome is written back as the answer.
//
// The worker calls on the thread that called it, inside ZP_UnzExec. A
// handler's exception must not unwind through the worker, so it is caught
// here, described in the event-exception text and turned into the stop
// result 10106; the operation appends the description to the error the
// worker's result then raises.
#include "archive/binding/Zpwrkr.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "archive/messages/MessageIds.h"
#include "archive/messages/Zpmsgstr.h"
#include "core/zip/ZipNames.h"

namespace {

constexpr std::int32_t kPasswordHelp = 10003;      // help context of the prompt

constexpr std::size_t kMaxReply = ZP_REPLY_SIZE - 1;
// The worker may keep flags above the action code; only these bits name it.
constexpr std::int32_t kActionMask = 0x3F;
// Asking to stop without a handler failure.
constexpr std::int32_t kStopRequested = 1;

// The worker's names use "/"; everything the component shows uses "\".
std::string Backslashed(const char* text)
{
    if (text == nullptr)
        return {};
    return SetSlash(text, 0);
}

bool EndsWithSeparator(const std::string& name)
{
    return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

// The answer text, cut to what the worker takes.
void PutReply(ZpCallbackRecord& record, const std::string& text, std::size_t limit)
{
    const std::size_t n = std::min({text.size(), limit, kMaxReply});
    std::memcpy(record.Reply, text.data(), n);
    record.Reply[n] = '\0';
}

constexpr bool IsReport(std::int32_t code)
{
    return (code >= zrkTick && code <= zrkByteCount) || code == zrkSubtaskStart || code == zrkSubtaskUpdate;
}

// A report's action code goes on to the reporting layer as its report kind:
// the two sets of numbers must be one where they meet.
constexpr bool SameNumber(ZipReportKind kind, std::int32_t action)
{
    return kind == action;
}
static_assert(SameNumber(zrkItemStart, ZP_ACTION_ITEM_START) && SameNumber(zrkItemUpdate, ZP_ACTION_PROGRESS) &&
                  SameNumber(zrkBatchEnd, ZP_ACTION_BATCH_END) && SameNumber(zrkMessage, ZP_ACTION_MESSAGE) &&
                  SameNumber(zrkItemCount, ZP_ACTION_COUNT) && SameNumber(zrkByteCount, ZP_ACTION_BYTES),
              "each report the worker sends is the report kind of the same number");
// And no question of the worker may be taken for a report.
static_assert(!IsReport(ZP_ACTION_OUTPUT_PATH) && !IsReport(ZP_ACTION_PASSWORD) && !IsReport(ZP_ACTION_CRC_ERROR) &&
                  !IsReport(ZP_ACTION_OVERWRITE) && !IsReport(ZP_ACTION_SKIPPED) &&
                  !IsReport(ZP_ACTION_BLOCK_SIZE) && !IsReport(ZP_ACTION_ENTRY_NAME) &&
                  !IsReport(ZP_ACTION_ABORT_HANDLE),
              "the worker's questions are no report kinds");

} // namespace

std::int32_t ZP_STDCALL TZPWorker::Callback(void* caller, ZpCallbackRecord* record)
{
    auto* self = static_cast<TZPWorker*>(caller);
    if (self == nullptr || record == nullptr)
        return ZP_CALLBACK_CONTINUE;
    try {
        return self->HandleCallback(*record);
    } catch (...) {
        // Only describing a handler's failure can get here (out of memory):
        // the worker stops all the same.
        return ZP_CALLBACK_HANDLER_FAILED;
    }
}

std::int32_t TZPWorker::HandleCallback(ZpCallbackRecord& record)
{
    if (!GetEventsSuppressed()) {
        const std::int32_t code = record.ActionCode & kActionMask;
        try {
            AnswerCallback(code, record);
        } catch (const std::exception& e) {
            NoteEventException(code, e.what());
        } catch (...) {
            NoteEventException(code, ZipLoadStr(kMsgUnknownError));
        }
    }
    // Even with events suppressed (the component is being cleared or
    // destroyed, and has asked to cancel) the worker hears to stop.
    if (!GetEventErr().empty())
        return ZP_CALLBACK_HANDLER_FAILED;
    return GetCancel() ? kStopRequested : ZP_CALLBACK_CONTINUE;
}

void TZPWorker::NoteEventException(std::int32_t code, const std::string& message)
{
    // The first failure is the one worth telling; later ones follow from it.
    if (GetEventErr().empty())
        SetEventErr(" #" + std::to_string(code) + " \"" + message + "\"");
    SetCancel(true);
}

void TZPWorker::AnswerCallback(std::int32_t code, ZpCallbackRecord& record)
{
    if (code == ZP_ACTION_ABORT_HANDLE) {
        SetAbortHandle(static_cast<std::uint32_t>(record.Arg1));
        return;
    }
    if (IsReport(code)) {
        // Archive-writing calls also say how much they have written.
        if (record.IsZipOperation != 0 && code >= zrkItemStart && code <= zrkBatchEnd)
            Progress().BytesOut = record.Written;
        const std::int64_t size = code == zrkItemCount ? static_cast<std::int64_t>(static_cast<std::uint32_t>(record.Arg1))
                                                       : record.Size;
        const bool coded = code == zrkMessage || code == zrkSubtaskStart || code == zrkSubtaskUpdate;
        const bool named = code == zrkItemStart || code == zrkMessage || code == zrkSubtaskStart;
        DispatchReport(code, coded ? record.Arg1 : 0, size, named ? Backslashed(record.ItemText) : std::string());
        return;
    }
    switch (code) {
    case ZP_ACTION_ENTRY_NAME:
        AnswerEntryName(record);
        break;
    case ZP_ACTION_OUTPUT_PATH:
        AnswerOutputPath(record);
        break;
    case ZP_ACTION_PASSWORD:
        AnswerPassword(record);
        break;
    case ZP_ACTION_CRC_ERROR:
        AnswerCRCError(record);
        break;
    case ZP_ACTION_OVERWRITE:
        AnswerOverwrite(record);
        break;
    case ZP_ACTION_SKIPPED:
        ReportSkipped(record);
        break;
    case ZP_ACTION_BLOCK_SIZE:
        AnswerBlockSize(record);
        break;
    default:
        // File comments and extra data (12, 14) belong to archive writing,
        // which this component does not do: no answer.
        break;
    }
    // Gives OnCheckTerminate its turn, or keeps the window alive.
    DispatchReport(zrkCheckOnly, 0, 0, std::string());
}

void TZPWorker::AnswerPassword(ZpCallbackRecord& record)
{
    const std::string name = Backslashed(record.ItemText);
    std::string password;
    std::uint32_t repeat = static_cast<std::uint32_t>(record.Arg1);
    ZipDialogButton action = zdbOK;
    if (Events().OnPasswordError) {
        Events().OnPasswordError(GetSender(), record.IsZipOperation != 0, password, name, repeat, action);
    } else if (GetUnattended()) {
        ShowZipMessage(kMsgNoExtractPassword, std::string());
    } else {
        password = ZipLoadStr(kMsgPasswordPrompt);
        switch (AskDialog(ZipLoadStr(kMsgPasswordTitle), password, zdbOK | zdbCancel | zdbCancelAll,
                          kZipPasswordContext | kPasswordHelp)) {
        case zmrOK:
            action = zdbOK;
            break;
        case zmrCancel:
            action = zdbCancel;
            break;
        case zmrCancelAll:
            action = zdbNoToAll;
            break;
        default:
            action = zdbAbort;
            break;
        }
    }
    // A password only counts when the answer was OK.
    if (action != zdbOK)
        password.clear();
    if (!password.empty()) {
        PutReply(record, ClampPassword(password), kMaxReply);
        record.ActionCode = ZP_ANSWER_YES;
    } else {
        record.ActionCode = ZP_ANSWER_NO;
        repeat = 0;
    }
    record.Arg1 = static_cast<std::int32_t>(ClampPasswordTries(repeat));
    if (action == zdbCancel)
        record.ActionCode = ZP_ANSWER_NO;
    else if (action == zdbNoToAll)
        record.ActionCode = ZP_ANSWER_NO_TO_ALL;
    else if (action == zdbAbort)
        SetCancel(true);
}

// Without a handler a question stays unanswered and the worker keeps its
// own default: the proposed overwrite answer, or a CRC error reported with
// the output kept. Answering "keep" for it would report a damaged entry
// as extracted.
void TZPWorker::AnswerOverwrite(ZpCallbackRecord& record)
{
    // A named file is replaced: the caller asked for it by name.
    if (!Events().OnExtractOverwrite || !outputFile_.empty())
        return;
    const std::string name = Backslashed(record.ItemText);
    const bool isOlder = record.Arg3 != ZP_EXISTING_NEWER;
    const std::int32_t dirIndex = record.Arg2;
    bool doOverwrite = record.Arg1 != 0;
    Events().OnExtractOverwrite(GetSender(), name, isOlder, doOverwrite, dirIndex);
    record.ActionCode = doOverwrite ? ZP_ANSWER_YES : ZP_ANSWER_NO;
}

void TZPWorker::AnswerCRCError(ZpCallbackRecord& record)
{
    if (!Events().OnCRC32Error) {
        // A file written by name takes the place of one the caller has:
        // never a damaged one. The worker deletes it.
        if (!outputFile_.empty())
            record.ActionCode = ZP_ANSWER_NO_TO_ALL;
        return;
    }
    const std::string name = Backslashed(record.ItemText);
    bool doExtract = true;
    Events().OnCRC32Error(GetSender(), name, static_cast<std::uint32_t>(record.Arg1),
                          static_cast<std::uint32_t>(record.Arg2), doExtract);
    record.ActionCode = doExtract ? ZP_ANSWER_YES : ZP_ANSWER_NO_TO_ALL;
}

void TZPWorker::ReportSkipped(ZpCallbackRecord& record)
{
    const std::string name = Backslashed(record.ItemText);
    const std::int32_t error = record.Arg1;
    const auto skipType = static_cast<UnZipSkipTypes>((record.Arg2 & 0xFF) - 1);
    if (error != 0)
        SetFullErrCode(error);
    if (Events().OnExtractSkipped)
        Events().OnExtractSkipped(GetSender(), name, skipType, error & 0xFF);
    else if (Events().OnMessage)
        // OnMessage hears the number of the unknown-error text as the code.
        Events().OnMessage(GetSender(), kMsgUnknownErrorCode,
                           ZipFmtLoadStr(kMsgSkipped, {name, static_cast<std::int32_t>(skipType)}));
}

void TZPWorker::AnswerEntryName(ZpCallbackRecord& record)
{
    if (!Events().OnSetExtName)
        return;
    const std::string old = Backslashed(record.ItemText);
    std::string name = old;
    bool isChanged = false;
    Events().OnSetExtName(GetSender(), name, isChanged);
    // A file must stay a file and a folder a folder.
    if (isChanged && name != old && EndsWithSeparator(name) == EndsWithSeparator(old)) {
        PutReply(record, name, kMaxReply);
        record.ActionCode = ZP_ANSWER_YES;
    }
}

void TZPWorker::AnswerOutputPath(ZpCallbackRecord& record)
{
    // With an external name attached the question comes from archive
    // writing, which this component does not do.
    if (record.Data != nullptr)
        return;
    // One entry into a named file: that is where it goes.
    if (!outputFile_.empty()) {
        PutReply(record, outputFile_, kMaxReply);
        record.ActionCode = ZP_ANSWER_YES;
        return;
    }
    if (!Events().OnSetNewName)
        return;
    std::string path = Backslashed(record.ItemText);
    bool isChanged = false;
    Events().OnSetNewName(GetSender(), path, isChanged);
    if (isChanged) {
        PutReply(record, path, kMaxReply);
        record.ActionCode = ZP_ANSWER_YES;
    }
}

void TZPWorker::AnswerBlockSize(ZpCallbackRecord& record)
{
    const std::int64_t size = record.Size;
    bool resized = false;
    if (size >= 0 && static_cast<std::uint64_t>(size) <= UINT32_MAX) {
        try {
            zipStream_.SetSize(size);
            resized = true;
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
    }
    if (resized) {
        record.Data = zipStream_.Memory();
        record.ActionCode = ZP_ANSWER_YES;
    } else {
        record.Size = 0;
        record.ActionCode = ZP_ANSWER_NO;
    }
}
