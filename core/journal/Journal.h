// The commit journal as text: what a transaction writes before it moves
// the first file, and what the next start reads back to put the old files
// in place again after a run was killed or lost power.
//
// The reader is a pure function over the journal's bytes, so that the same
// code runs natively under a fuzzer. It trusts nothing: the file may be cut
// short, padded with NUL bytes by a write the disk never finished, or made
// by someone else. A line it cannot take whole is left out and said why;
// only a journal with its header and its end line counts at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// One file of the commit: where it goes, its new file staged beside it,
// the name its old file is kept aside under, whether there was an old
// file, and that file's attributes (they go back with it).
struct Entry {
    std::string target, staged, aside;
    bool existed = false;
    std::uint32_t attributes = 0;
};

// Names of the transaction's own beside a target: "<target>" + mark +
// hexadecimal digits.
inline constexpr char kStagedMark[] = ".~zn";
inline constexpr char kAsideMark[] = ".~zo";
// How many digits a suffix has when written, and what a reader accepts
// (older journals wrote 8).
inline constexpr std::size_t kSuffixDigits = 8;
inline constexpr std::size_t kMinSuffixDigits = 8, kMaxSuffixDigits = 32;
// The longest target taken: the setup names its files through the
// system's ANSI calls, which end at MAX_PATH.
inline constexpr std::size_t kMaxTargetLength = 259;
// No journal of ours comes near this; a larger file is not read.
inline constexpr std::size_t kMaxJournalBytes = 256 * 1024;

// Whether name is "<target><mark><digits>" with an accepted number of
// hexadecimal digits.
bool IsSideName(std::string_view name, std::string_view target, std::string_view mark);
// Whether name (a file name, no folder) ends in a staged or kept-aside
// suffix of the transaction's, after at least one character.
bool HasSideSuffix(std::string_view name);

// The journal's bytes: header line, one line per entry, the end line.
std::string Write(std::string_view header, const std::vector<Entry>& entries);

struct Reading {
    enum class Status {
        Whole,       // header and end line there; entries holds what can be acted on
        NotJournal,  // no header of ours: names nothing to undo
        Unfinished,  // header but no end line: cut short, nothing can be trusted
    };
    Status status = Status::NotJournal;
    std::vector<Entry> entries;
    // One line each for what was left out: the line's number and why.
    std::vector<std::string> ignored;
};

// Reads a journal. An entry is taken only when it has exactly five fields,
// no control character or NUL in any of them, an absolute path of a local
// drive as its target (no "." or ".." part, no device name, no stream),
// its staged and kept-aside names beside the target under the
// transaction's marks, "0" or "1" for whether it existed and its
// attributes as hexadecimal digits. Everything else is left out and listed
// in ignored; a second entry for a target already taken is left out too.
Reading Read(std::string_view bytes, std::string_view header);

// Whether path is an absolute path below a drive letter ("C:\..."), no
// longer than kMaxTargetLength, with
// no empty, "." or ".." part, no part that names a device ("CON", "NUL",
// "COM1", "LPT1"... with or without an extension), no stream (":") or
// wildcard in a part, no part that ends in a dot or blank, and no control
// character. What the system would read as another file than the one
// written here is refused.
bool IsPlainLocalPath(std::string_view path);

} // namespace journal
