// The worker's side of the callback protocol: one action code at a time
// through the component's callback function, the stop flags that the
// answers and ZP_Abort raise, and the messages built on top of it (prefixes,
// diagnostic levels, error reports of which only the first one is sent).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "worker/protocol/ZpRecords.h"

class DiagnosticLog;

// Stop flags of a call. Loops end at their next check when any is set.
namespace stopflag {
constexpr std::uint32_t kCancel = 0x02;        // the callback asked to stop
constexpr std::uint32_t kAbort = 0x04;         // ZP_Abort
constexpr std::uint32_t kHandlerFailed = 0x10; // the component's handler raised
constexpr std::uint32_t kException = 0x20;     // an exception left the callback
} // namespace stopflag

// Prefix numbers of a message code (bits 24 to 31).
enum MessagePrefix : std::uint32_t {
    kPlain = 0,
    kWarning = 1,   // "Warning: "
    kError = 2,     // "Error: "
    kTraceLow = 3,  // "trace: ", trace level only
    kTraceHigh = 4, // "Trace: ", trace level only
    kDebug = 5,     // "Debug: "
};

enum class Diagnostics { Quiet, Verbose, Trace };

// What parts of the engine that only talk use (so they can be tested alone).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void Send(MessagePrefix prefix, const std::string& text) = 0;
};

class CallbackChannel final : public MessageSink {
public:
    // The record is the start of the call state; proc may be null (no
    // callbacks); the stop flags live in the call state too, where ZP_Abort
    // reaches them.
    CallbackChannel(ZpCallbackRecord& record, ZpCallbackProc proc, void* caller, std::atomic<std::uint32_t>& stop);

    void SetLog(DiagnosticLog* log) { log_ = log; }
    void SetLevel(Diagnostics level) { level_ = level; }
    Diagnostics Level() const { return level_; }
    std::uint32_t StopFlags() const { return stop_.load(); }
    bool Stopped() const { return StopFlags() != 0; }

    ZpCallbackRecord& Record() { return record_; }
    // Zeroes the argument area, which is also the answer text, and points
    // ItemText at an empty text, before a callback's arguments are filled
    // in. A text set afterwards must live until the callback returns.
    void ClearArguments();
    // Sends one action code with its arguments already in the record;
    // returns the stop flags afterwards.
    std::uint32_t Send(std::int32_t action);
    // The answer text, cut to what the record can hold.
    std::string Reply() const;

    // A message (code 4) with a code whose bits 24 to 31 name its prefix.
    void Message(std::uint32_t code, const std::string& text);
    void Send(MessagePrefix prefix, const std::string& text) override;
    void Verbose(const std::string& text);
    // An error report: the code's bits 16 to 23 pick the text; 0x7F takes
    // the given text, 13 formats it with the given text. Only the first
    // report of a call is sent.
    void ErrorReport(std::uint32_t code, const std::string& text = {});
    bool ErrorReported() const { return errorReported_; }

private:
    void Emit(std::uint32_t code, std::int32_t arg1, const char* prefix, const std::string& text);

    ZpCallbackRecord& record_;
    ZpCallbackProc proc_;
    void* caller_;
    std::atomic<std::uint32_t>& stop_;
    DiagnosticLog* log_ = nullptr;
    Diagnostics level_ = Diagnostics::Quiet;
    bool errorReported_ = false;
    // Message texts are built here, prefix included; ItemText points to it.
    char messageText_[512] = {};
};
