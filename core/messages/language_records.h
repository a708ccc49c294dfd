// Language resources: table records (see string_table.h) one after another,
// and the rules that pick one of them for a language request such as "VN",
// "1066", "42" (a primary language) or "*" (the user's default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TableRecordInfo {
    std::size_t offset = 0; // of the record's head in the resource
    std::uint16_t language = 0;
    std::uint16_t blockSize = 0;
    std::string name;
};

// The records of a language resource in order. A record is only listed when
// its head and name fit; the walk stops at the first that does not, or when
// fewer than 8 bytes remain.
std::vector<TableRecordInfo> ListTableRecords(const std::uint8_t* data, std::size_t size);

// The upper-cased identifier at the start of a text: blanks skipped, then
// letters A to Z, digits and underscores, not starting with a digit.
std::string LeadingIdentifier(std::string_view text);

struct LanguageRequest {
    enum class Kind {
        None,        // nothing usable: no language
        Name,        // `name` holds two or more identifier characters
        Number,      // `number` is 1 to 65535
        UserDefault, // "*": the caller supplies the user's default locale
    };
    Kind kind = Kind::None;
    std::string name;
    std::uint32_t number = 0;
};

LanguageRequest ParseLanguageRequest(std::string_view lang);

// The built-in (US English) table serves a request for "US" or 1033.
constexpr std::uint32_t kBuiltinLanguage = 1033;
bool IsBuiltinLanguage(std::string_view name, std::uint32_t number);

// The index of the first record that matches, or -1. A non-zero number
// matches a record's language, or, below 1024, its primary language (the
// lower ten bits); otherwise the name is compared without regard to case
// with the identifier at the start of the record's name.
int MatchLanguageRecord(const std::vector<TableRecordInfo>& records, std::uint32_t number, std::string_view name);
