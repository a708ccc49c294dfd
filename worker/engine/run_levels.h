// The numbers a run and its entries are judged by. Their values are the
// library's own and travel to the component (an entry's result is the
// Arg1 of its skip report), so they never change; the names only say what
// each one means.
#pragma once

#include <cstdint>

// How badly a run went. The run keeps the highest level reached, except
// where a level replaces another outright (nothing found, a missing end
// record); the summaries at the end read it.
enum RunLevel : int {
    kRunClean = 0,
    kRunWarning = 1,           // warnings given, everything written is usable
    kRunError = 2,             // an entry failed or was left out; the run went on
    kRunFatal = 3,             // the archive cannot be read on; the run ends
    kRunNothingDone = 11,      // nothing to act on: a pattern matched nothing, no entry was
                               // selected, or the archive was refused (several disks)
    kRunEndRecordMissing = 51, // the end record could not be read after the directory
};

// What became of one entry: its error number, 0 when it was written or
// tested (EntryOutcome, entry_outcome.h, carries it through the run).
enum EntryResult : int {
    kEntryDone = 0,
    kEntryWarning = 1,     // CRC error with the output kept, or a local method no decoder handles
    kEntryDataError = 2,   // damaged data, or the output deleted after a refused CRC
    kEntryNoMemory = 6,    // out of memory while decoding
    kEntryOutputError = 50 // the output could not be made or written, or the memory block does not fit
};
