// The built-in English message table as the program carries it: one table
// record (language 1033, name "US"), made at build time from
// builtin_messages.rc by mkmsgtable.
#pragma once

#include <cstddef>
#include <cstdint>

extern const std::uint8_t kBuiltinMessageRecord[];
extern const std::size_t kBuiltinMessageRecordSize;
