// Message tables in memory. A table image is the decoded form of a table
// record: a Win32 resource file (".res" layout) whose string-table entries
// hold the messages, kept as 16-bit words with one 0xFFFF word after them.
// String table block n holds messages 16 * (n - 1) to 16 * (n - 1) + 15,
// each a 16-bit length and that many UTF-16 code units.
//
// A table record (the built-in one, or one of a language resource):
//   language     16-bit  Windows language identifier
//   block size   16-bit  size of the compressed block, length prefix included
//   name length  16-bit
//   name         8-bit characters, not terminated
//   block        the table image in the block format of Zipextrlz77.h
//
// Portable, and every read is bounds-checked: a damaged table yields no
// text, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TableImage = std::vector<std::uint16_t>;

// A decoded table must stay below this many bytes.
constexpr std::size_t kMaxTableImageBytes = 50000;
constexpr std::size_t kTableRecordHeadSize = 6;

// The text of message `id` in a table image; empty when the table has no
// such message or is damaged.
std::u16string FindInTableUtf16(const TableImage& table, std::int32_t id);

// Decodes the record at `offset` of the given bytes into `table` and returns
// the record's language, or 0 (with `table` empty) when the record does not
// fit, its block does not decode exactly, or the image is too large.
std::uint16_t LoadTable(TableImage& table, const std::uint8_t* data, std::size_t size, std::size_t offset = 0);
