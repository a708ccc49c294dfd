/*
 * RunUnzipCall runs one unzip command from start to finish and never lets an exception out. It
 * allocates the call state and registers it for aborts, then tells the component the abort handle.
 * It opens an optional diagnostic log that may raise the message level, checks the command record
 * and runs the extraction. Finally it turns the entry count, the stop flags and any refusal into
 * the result. Every path that reaches the registration ends by sending the abort-handle action
 * again with argument 0.
 */
#include "worker/engine/call_frame.h"

#include <atomic>
#include <memory>
#include <new>

#include "core/base/Format.h"
#include "worker/engine/abort_registry.h"
#include "worker/engine/callback_channel.h"
#include "worker/engine/error_reports.h"
#include "worker/engine/extraction.h"
#include "worker/engine/platform.h"

namespace {

// The per-call state. The callback record is its beginning: the component
// receives the state's own address with every callback.
struct CallState {
    ZpCallbackRecord record;
    std::atomic<std::uint32_t> stopFlags{0};
};

// The flags are checked in order of precedence: a handler failure or exception beats abort, abort
// beats cancel, and with no flag set the count of entries acted on is the result. For example,
// flags 0x06 (cancel and abort) give ZP_RESULT_ABORTED.
std::int32_t ResultFrom(int actedOn, std::uint32_t flags)
{
    if (flags & (stopflag::kHandlerFailed | stopflag::kException))
        return ZP_RESULT_EXCEPTION;
    if (flags & stopflag::kAbort)
        return ZP_RESULT_ABORTED;
    if (flags & stopflag::kCancel)
        return ZP_RESULT_CANCELLED;
    return actedOn;
}

} // namespace

std::int32_t RunUnzipCall(const ZpUnzipCommand* command, WorkerPlatform& platform,
                          void (*testHook)(ExtractionOptions&)) noexcept
{
    if (command == nullptr)
        return ZP_RESULT_NO_RECORD;
    std::unique_ptr<CallState> state(new (std::nothrow) CallState());
    if (!state)
        return ZP_RESULT_NO_MEMORY;
    // The component receives the state's address through the record, so the record must sit at
    // offset zero for that address to also be the record's.
    static_assert(offsetof(CallState, record) == 0, "the callback record starts the call state");

    ZpCallbackRecord& record = state->record;
    record.Caller = command->Caller;
    record.WorkerVersion = ZP_WORKER_VERSION;
    record.IsZipOperation = 0;
    CallbackChannel channel(record, command->CallbackProc, command->Caller, state->stopFlags);
    Diagnostics level = command->TraceOn ? Diagnostics::Trace
                        : command->VerboseOn ? Diagnostics::Verbose
                                             : Diagnostics::Quiet;
    channel.SetLevel(level);

    std::int32_t result = 0;
    {
        // The block bounds the registration and the log, so both end before the handle is cleared
        // below.
        AbortRegistration registration(state.get(), state->stopFlags);
        channel.ClearArguments();
        record.Arg1 = static_cast<std::int32_t>(registration.Handle());
        channel.Send(ZP_ACTION_ABORT_HANDLE);

        std::unique_ptr<DiagnosticLog> log;
        try {
            log = platform.OpenLog();
        } catch (...) {
            log.reset(); // a log that cannot be had is no reason to fail
        }
        if (log) {
            // A log level of 2 or more forces trace. Level 1 only lifts quiet to verbose and never
            // lowers a trace that the command asked for.
            if (log->Level() >= 2)
                level = Diagnostics::Trace;
            else if (log->Level() == 1 && level == Diagnostics::Quiet)
                level = Diagnostics::Verbose;
            channel.SetLevel(level);
            channel.SetLog(log.get());
        }

        if (command->RecordCheck != ZP_RECORD_CHECK) {
            result = ZP_RESULT_BAD_RECORD;
        } else if (command->ArchivePath == nullptr) {
            channel.Message(report::kNoArchiveName, "No zip filename received");
            result = ZP_RESULT_NO_ARCHIVE;
        } else {
            int actedOn = 0;
            std::int32_t refusal = 0;
            try {
                channel.Verbose(Format("Using ZPWork.dll version %i.%02i.%i.%i %s", kBuildMajor, kBuildMinor,
                                       kBuildRelease, kBuildNumber, platform.LibraryPath().c_str()));
                ExtractionOptions options = ExtractionOptions::FromCommand(*command);
                if (testHook != nullptr)
                    testHook(options);
                Extraction extraction(channel, platform.Files(), platform.Codes(), std::move(options));
                actedOn = extraction.Run();
                refusal = extraction.Refusal();
                channel.Verbose(Format("Files acted on = %d", actedOn));
            } catch (const std::bad_alloc&) {
                // This path leaves the stop flags untouched. Unless some other flag is set, the
                // result is the count acted on so far, which is 0 if Run never returned.
                channel.ErrorReport(report::kOutOfMemory);
            } catch (...) {
                // Nothing escapes the library; an unexpected failure reads
                // like one in a handler.
                state->stopFlags.fetch_or(stopflag::kException);
            }
            result = ResultFrom(actedOn, state->stopFlags.load());
            // A stop asked for while the refusal was told still reads as a stop.
            if (result >= 0 && refusal != 0)
                result = refusal;
        }
        // The log is detached from the channel before it is destroyed, so no later message can
        // reach a freed log.
        channel.SetLog(nullptr);
        log.reset();
    }
    // Clearing the arguments also points ItemText at an always-living empty text before the final
    // handle-0 notice.
    channel.ClearArguments();
    record.Arg1 = 0;
    channel.Send(ZP_ACTION_ABORT_HANDLE);
    return result;
}
