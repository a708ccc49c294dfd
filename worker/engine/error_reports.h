// Every numbered report the worker sends, named once. The numbers travel to
// the component and are the library's own, so they never change.
//
// An error report (CallbackChannel::ErrorReport) keeps its text number in
// bits 16 to 23 (0x7F: the text given with it, 13: the system's text for an
// open failure with the path after it), the place it was raised in bits 8
// to 15 and its level in bits 0 to 7. Only the first one of a call is sent.
//
// A numbered message (CallbackChannel::Message) keeps its prefix
// (MessagePrefix) in bits 24 to 31 and its number in bits 0 to 15.
#pragma once

#include <cstdint>

#include "worker/engine/callback_channel.h"

namespace report {

// Opening the archive.
constexpr std::uint32_t kEndRecordMissing = 0x60103;    // no end record in the file's tail
constexpr std::uint32_t kSeveralDisks = 0x70206;        // a multi-disk archive
constexpr std::uint32_t kDirectoryMissing = 0x81203;    // no directory where the end record says
constexpr std::uint32_t kOpenFailed = 0xD010D;          // the archive file cannot be opened

// The central directory and the local headers.
constexpr std::uint32_t kCentralBad = 0x30103;
constexpr std::uint32_t kLocalImpossible = 0x30603;     // outside the data, or overlapping another entry
constexpr std::uint32_t kLocalReadFailed = 0x30803;
constexpr std::uint32_t kLocalBadSignature = 0x30A03;
constexpr std::uint32_t kLocalBadHeader = 0x30D03;
constexpr std::uint32_t kLocalBadName = 0x30E03;
constexpr std::uint32_t kLocalBadExtra = 0x30F03;
constexpr std::uint32_t kDosBackslashes = 0x31003;      // MS-DOS names with "\" between folders

// Reading, writing, memory.
constexpr std::uint32_t kReadFailed = 0xB010B;
constexpr std::uint32_t kWriteFailed = 0xE010E;
constexpr std::uint32_t kOutOfMemory = 0x40104;

// Stops, by where they were seen.
constexpr std::uint32_t kAbortedScan = 0x90109;         // during the pre-scan
constexpr std::uint32_t kAbortedBetween = 0x90209;      // between two entries
constexpr std::uint32_t kAbortedInflate = 0x90309;      // inside a compressed entry
constexpr std::uint32_t kAbortedStored = 0x90409;       // inside a stored entry

// The end of a run, with texts of their own.
constexpr std::uint32_t kSpecNotMatched = 0x7F0364;
constexpr std::uint32_t kNoFilesFound = 0x7F0464;
constexpr std::uint32_t kTestErrors = 0x7F0108;
constexpr std::uint32_t kTestSkipped = 0x7F0208;
constexpr std::uint32_t kTestBadPasswords = 0x7F0514;

// Numbered messages.
constexpr std::uint32_t kNoArchiveName = (std::uint32_t{kPlain} << 24) | 0x0110;     // "No zip filename received"
constexpr std::uint32_t kNoMemoryForInput = (std::uint32_t{kError} << 24) | 0x0104;  // the input buffer
constexpr std::uint32_t kNoMemoryForOutput = (std::uint32_t{kError} << 24) | 0x0304; // the output window

} // namespace report
