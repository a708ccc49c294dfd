#include "worker/engine/callback_channel.h"

#include <cstring>

#include "worker/engine/platform.h"

namespace {

const char* PrefixText(std::uint32_t prefix)
{
    switch (prefix) {
    case kWarning: return "Warning: ";
    case kError: return "Error: ";
    case kTraceLow: return "trace: ";
    case kTraceHigh: return "Trace: ";
    case kDebug: return "Debug: ";
    default: return "";
    }
}

const char* ErrorText(std::uint32_t selector)
{
    switch (selector) {
    case 3: return "Zip file structure invalid";
    case 4: return "Out of memory";
    case 6: return "Central dir not in ZIP file";
    case 7: return "No multi-disk archives supported";
    case 8: return "Can't find start of central dir";
    case 9: return "Aborted by user";
    case 11: return "Error reading a file";
    case 13: return "Error opening ZIP file: ";
    case 14: return "Error writing to a file";
    default: return "Unknown error";
    }
}

} // namespace

CallbackChannel::CallbackChannel(ZpCallbackRecord& record, ZpCallbackProc proc, void* caller,
                                 std::atomic<std::uint32_t>& stop)
    : record_(record), proc_(proc), caller_(caller), stop_(stop)
{
}

void CallbackChannel::ClearArguments()
{
    std::memset(record_.Reply, 0, sizeof record_.Reply);
    // The text of an earlier callback may have been freed since (an entry's
    // name ends with the entry): a callback without a text of its own hands
    // over an empty one that always lives.
    static const char kNoText[] = "";
    record_.ItemText = kNoText;
}

std::uint32_t CallbackChannel::Send(std::int32_t action)
{
    // After an exception or a combined stop the component is not asked
    // anything more; a plain cancel or abort still lets reports through.
    record_.ActionCode = action; // also when nothing is sent: no stale answer
    if (proc_ == nullptr || stop_.load() > stopflag::kAbort)
        return stop_.load();
    try {
        const std::int32_t result = proc_(caller_, &record_);
        if (result == ZP_CALLBACK_HANDLER_FAILED)
            stop_.fetch_or(stopflag::kHandlerFailed);
        else if (result != ZP_CALLBACK_CONTINUE)
            stop_.fetch_or(stopflag::kCancel);
    } catch (...) {
        // Nothing may unwind further through the worker.
        stop_.store(stopflag::kException);
    }
    // A stopped call must not read an answer that happened to be written.
    if (stop_.load() != 0 && record_.ActionCode < 0)
        record_.ActionCode = ZP_ACTION_STOPPED;
    return stop_.load();
}

std::string CallbackChannel::Reply() const
{
    return std::string(record_.Reply, strnlen(record_.Reply, ZP_REPLY_SIZE - 1));
}

void CallbackChannel::Emit(std::uint32_t code, std::int32_t arg1, const char* prefix, const std::string& text)
{
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t room = sizeof messageText_ - 1 - prefixLength;
    const std::size_t textLength = text.size() < room ? text.size() : room;
    std::memcpy(messageText_, prefix, prefixLength);
    std::memcpy(messageText_ + prefixLength, text.data(), textLength);
    messageText_[prefixLength + textLength] = '\0';
    if (log_ != nullptr)
        log_->Line(code, messageText_);
    ClearArguments();
    record_.Arg1 = arg1;
    record_.ItemText = messageText_;
    Send(ZP_ACTION_MESSAGE);
}

void CallbackChannel::Message(std::uint32_t code, const std::string& text)
{
    const std::uint32_t prefix = code >> 24;
    if ((prefix == kTraceLow || prefix == kTraceHigh) && level_ != Diagnostics::Trace)
        return;
    Emit(code, static_cast<std::int32_t>(code & 0xFFFF), PrefixText(prefix), text);
}

void CallbackChannel::Send(MessagePrefix prefix, const std::string& text)
{
    Message(static_cast<std::uint32_t>(prefix) << 24, text);
}

void CallbackChannel::Verbose(const std::string& text)
{
    if (level_ != Diagnostics::Quiet)
        Message(0, text);
}

void CallbackChannel::ErrorReport(std::uint32_t code, const std::string& text)
{
    if (errorReported_)
        return;
    errorReported_ = true;
    const std::uint32_t selector = (code >> 16) & 0xFF;
    std::string message;
    if (selector == 0x7F)
        message = text;
    else if (selector == 13)
        message = ErrorText(selector) + text;
    else
        message = ErrorText(selector);
    Emit(code, static_cast<std::int32_t>(code), "", message);
}
