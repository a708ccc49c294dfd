// What a call of an incremental decoder ended with, in the manner of zlib's
// z_stream: the same five results for every decoder of entry data, so the
// worker passes them on as they are.
#pragma once

enum class DecodeResult {
    NeedInput,   // all input consumed, more is needed; none left: the data is cut short
    OutputFull,  // the output piece is full; call again with room
    Done,        // the entry's data is complete; unread input is not its
    DataError,   // damaged data; the decoder stays failed
    OutOfMemory, // only when preparing: the tables could not be allocated
};
