/*
 * Fills the channel's record with the entry name, reason (Arg2) and error (Arg1), sends it as
 * skipped, then counts it.
 */
#include "worker/engine/stage_types.h"

#include "worker/engine/callback_channel.h"

void ReportSkipped(CallbackChannel& channel, RunTally& tally, const std::string& name, int reason, int error)
{
    channel.ClearArguments();
    channel.Record().ItemText = name.c_str();
    channel.Record().Arg2 = reason;
    channel.Record().Arg1 = error;
    channel.Send(ZP_ACTION_SKIPPED);
    ++tally.skipped;
}
