/*
 * Reads the records of a language resource and picks one for a language request. ListTableRecords
 * walks the records by their six-byte heads, and ParseLanguageRequest sorts a request text into a
 * name, a number, the user's default or nothing. MatchLanguageRecord then tests each listed record
 * against the request's number or name. LeadingIdentifier is used both for the request and for
 * record names, so both sides are compared in the same upper-cased form.
 */
#include "core/messages/language_records.h"

#include "core/messages/string_table.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// 1 to 65535, or 0 when the text is anything else.
std::uint32_t ParseLanguageNumber(std::string_view text)
{
    // Blanks around a number are allowed, so " 1066 " gives 1066.
    text = TrimBlanks(text);
    if (text.empty())
        return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after every digit, so the value never exceeds 65535 * 10 + 9 and cannot wrap;
        // "65536" gives 0, as does "0".
        if (value > 0xFFFF)
            return 0;
    }
    return value;
}

} // namespace

std::vector<TableRecordInfo> ListTableRecords(const std::uint8_t* data, std::size_t size)
{
    std::vector<TableRecordInfo> records;
    if (data == nullptr)
        return records;
    std::size_t offset = 0;
    // Checking offset <= size first keeps size - offset from wrapping.
    while (offset <= size && size - offset >= 8) {
        const std::uint8_t* head = data + offset;
        TableRecordInfo record;
        record.offset = offset;
        record.language = static_cast<std::uint16_t>(head[0] | head[1] << 8);
        record.blockSize = static_cast<std::uint16_t>(head[2] | head[3] << 8);
        const std::size_t nameLength = static_cast<std::size_t>(head[4] | head[5] << 8);
        // Only the name has to fit for the record to be listed; a block that is cut short is
        // reported here and only stops the walk below. Example: size 20, name length 4, block size
        // 20 gives a record size of 30, so the record is listed and the walk ends.
        if (size - offset - kTableRecordHeadSize < nameLength)
            break;
        record.name.assign(reinterpret_cast<const char*>(head + kTableRecordHeadSize), nameLength);
        records.push_back(std::move(record));
        // A block that runs past the end leaves nothing to walk to.
        const std::size_t recordSize = kTableRecordHeadSize + nameLength + records.back().blockSize;
        if (recordSize > size - offset)
            break;
        offset += recordSize;
    }
    return records;
}

std::string LeadingIdentifier(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string name;
    // A leading digit yields an empty name, which is how "1066" reaches the number check in
    // ParseLanguageRequest.
    if (i < text.size() && IsDigit(text[i]))
        return name;
    for (; i < text.size() && (IsLetter(text[i]) || IsDigit(text[i]) || text[i] == '_'); ++i)
        name += Upper(text[i]);
    return name;
}

LanguageRequest ParseLanguageRequest(std::string_view lang)
{
    LanguageRequest request;
    std::string name = LeadingIdentifier(lang);
    // A single letter is no name: "X" fails the "*" and number checks as well and stays
    // Kind::None. "*" must be exact, with no blanks.
    if (name.size() >= 2) {
        request.kind = LanguageRequest::Kind::Name;
        request.name = std::move(name);
    } else if (lang == "*") {
        request.kind = LanguageRequest::Kind::UserDefault;
    } else if (const std::uint32_t number = ParseLanguageNumber(lang); number != 0) {
        request.kind = LanguageRequest::Kind::Number;
        request.number = number;
    }
    return request;
}

bool IsBuiltinLanguage(std::string_view name, std::uint32_t number)
{
    return name == "US" || number == kBuiltinLanguage;
}

int MatchLanguageRecord(const std::vector<TableRecordInfo>& records, std::uint32_t number, std::string_view name)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TableRecordInfo& record = records[i];
        // Records are tried in order and the first match wins. Example: request 9 matches a record
        // of 1033, since 1033 & 0x3FF is 9, unless an earlier record matches.
        const bool matches = number != 0
                                 ? (record.language == number || (number < 1024 && (record.language & 0x3FFu) == number))
                                 : (!name.empty() && LeadingIdentifier(record.name) == LeadingIdentifier(name));
        if (matches)
            return static_cast<int>(i);
    }
    return -1;
}
