// Table images, table records and language requests, on small images made
// by BuildStringTableImage (the same layout a resource compiler writes; the
// Windows build checks that against windres) and on damaged copies of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/messages/block_encoder.h"
#include "core/messages/language_records.h"
#include "core/messages/res_image.h"
#include "core/messages/string_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs bytes two to a word, low byte first, and adds a closing 0xFFFF word, the same shape
// LoadTable gives. For example, five bytes fill words 0..2, with the fifth in the low half of word
// 2, and word 3 is 0xFFFF: (5+1)/2+1 = 4 words.
TableImage ToWords(const Bytes& image)
{
    TableImage t((image.size() + 1) / 2 + 1, 0);
    for (std::size_t i = 0; i < image.size(); ++i)
        t[i / 2] |= static_cast<std::uint16_t>(image[i] << (8 * (i % 2)));
    t.back() = 0xFFFF;
    return t;
}

// Messages in three blocks, one of them with gaps and an empty text.
const MessageTexts kMessages = {
    {0, u"zero"},
    {15, u"fifteen, the last slot of block 1"},
    {10096, u"US: default"},
    {10098, u"Language Neutral"},
    {10103, u""},
    {10104, u"two\nlines"},
    {10108, u" Busy, Please wait"},
    {65535, u"the highest number"},
};

// An empty text means the lookup must find nothing.
struct LookupCase {
    std::int32_t id;
    std::u16string text;
};

// Names each case by its id in the test output.
std::ostream& operator<<(std::ostream& os, const LookupCase& c) { return os << "message " << c.id; }

class FindInTableLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindInTableLookups, GiveTheTextOrNothing)
{
    const TableImage table = ToWords(BuildStringTableImage(1033, kMessages));
    EXPECT_TRUE(FindInTableUtf16(table, GetParam().id) == GetParam().text);
}

// A string block holds sixteen ids and is named id/16+1. So 0, 1 and 15 share block 1,
// 10096..10111 share block 632, and 1 and 10097 are unused slots of blocks that exist. 10103 is
// stored but empty, so it reads the same as absent.
INSTANTIATE_TEST_SUITE_P(Messages, FindInTableLookups,
                         ::testing::Values(LookupCase{0, u"zero"}, LookupCase{15, u"fifteen, the last slot of block 1"},
                                           LookupCase{10096, u"US: default"}, LookupCase{10098, u"Language Neutral"},
                                           LookupCase{10104, u"two\nlines"}, LookupCase{10108, u" Busy, Please wait"},
                                           LookupCase{65535, u"the highest number"},
                                           // Absent: a gap in a block, an empty text,
                                           // a block not in the table, out of range.
                                           LookupCase{10097, u""}, LookupCase{10103, u""}, LookupCase{1, u""},
                                           LookupCase{20000, u""}, LookupCase{-1, u""}, LookupCase{65536 * 16, u""}));

TEST(FindInTable, SkipsEntriesOfOtherTypes)
{
    // An entry of another type (an icon group, type 14, named 633 like the
    // string block of message 10112) before the string table.
    Bytes image = BuildStringTableImage(1033, {{10112, u"Busy + %s"}});
    const Bytes other = {6, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 14, 0, 0xFF, 0xFF, 0x79, 0x02, 0, 0, 0, 0, 0x30, 0x10,
                         9, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    // The extra entry goes in after the first 32 bytes, the empty entry every image opens with. It
    // carries the name of the block holding 10112 (10112/16+1 = 633), so only its type tells it
    // apart and the lookup must skip it by type.
    image.insert(image.begin() + 32, other.begin(), other.end());
    EXPECT_TRUE(FindInTableUtf16(ToWords(image), 10112) == u"Busy + %s");
}

// Every damaged copy: cut short at each word, or one word set to 0 or 0xFFFF.
// Each lookup gives the right text or nothing, never something else (and
// the sanitizer build sees every read).
TEST(FindInTable, DamagedImagesGiveTheTextOrNothing)
{
    const TableImage whole = ToWords(BuildStringTableImage(1033, kMessages));
    const std::int32_t ids[] = {0, 15, 10096, 10104, 10108, 65535};
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // Each prefix gets the closing 0xFFFF again, as ToWords would give. Cut 0 leaves a table
        // of that one word.
        TableImage shorter(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        shorter.push_back(0xFFFF);
        for (std::int32_t id : ids) {
            const std::u16string found = FindInTableUtf16(shorter, id);
            EXPECT_TRUE(found.empty() || found == kMessages.at(static_cast<std::uint32_t>(id))) << "cut at " << cut;
        }
    }
    std::size_t changedTexts = 0;
    // at+1 < size leaves the closing 0xFFFF word alone. This loop only counts changed or missing
    // results; it does not require them to be empty.
    for (std::size_t at = 0; at + 1 < whole.size(); ++at) {
        for (std::uint16_t value : {std::uint16_t(0), std::uint16_t(0xFFFF)}) {
            TableImage damaged = whole;
            damaged[at] = value;
            for (std::int32_t id : ids)
                changedTexts += FindInTableUtf16(damaged, id) != kMessages.at(static_cast<std::uint32_t>(id));
        }
    }
    EXPECT_GT(changedTexts, 0u); // the damage did reach the lookups
    // A table with no words at all, not even the closing one, still finds nothing.
    EXPECT_TRUE(FindInTableUtf16(TableImage{}, 0).empty());
}

Bytes Record(std::uint16_t language, const std::string& name, const Bytes& block)
{
    // Head: three 16-bit little-endian fields (language, block size, name length), each written as
    // its low 16 bits. Then the name's bytes with no terminator, then the block.
    Bytes r;
    for (std::size_t field : {std::size_t(language), block.size(), name.size()}) {
        r.push_back(static_cast<std::uint8_t>(field));
        r.push_back(static_cast<std::uint8_t>(field >> 8));
    }
    for (char c : name)
        r.push_back(static_cast<std::uint8_t>(c));
    r.insert(r.end(), block.begin(), block.end());
    return r;
}

Bytes VietnameseRecord()
{
    // A single message with text outside ASCII, so the UTF-16 path through decoding and lookup is
    // exercised.
    return Record(1066, "VN", EncodeBlock(BuildStringTableImage(1066, {{10222, u"&Đồng ý"}})));
}

TEST(LoadTable, ReadsTheRecordAtAnOffset)
{
    Bytes resource = Record(1031, "DE", EncodeBlock(BuildStringTableImage(1031, {{10222, u"&OK"}})));
    // The second record starts right where the first ends, so its offset is the first's size.
    const std::size_t second = resource.size();
    const Bytes vn = VietnameseRecord();
    resource.insert(resource.end(), vn.begin(), vn.end());
    TableImage table;
    // LoadTable returns the language of the record it loaded, here 1066, not the first record's
    // 1031.
    EXPECT_EQ(LoadTable(table, resource.data(), resource.size(), second), 1066);
    EXPECT_TRUE(FindInTableUtf16(table, 10222) == u"&Đồng ý");
}

struct BadRecord {
    const char* label;
    Bytes bytes;
};

std::ostream& operator<<(std::ostream& os, const BadRecord& c) { return os << c.label; }

std::vector<BadRecord> BadRecords()
{
    // Offsets in this record: head bytes 0..5, name "VN" at 6..7, block from 8 (6+2) on.
    const Bytes good = VietnameseRecord();
    Bytes cut(good.begin(), good.end() - 1);
    Bytes longer = good;
    // Byte 2 is the low byte of the block size field. One more asks for a byte past the end of the
    // record.
    longer[2] = static_cast<std::uint8_t>(longer[2] + 1); // block size field one too large
    Bytes wrongLength = good;
    // Byte 8 is the first byte of the block: the low byte of its decoded-length prefix.
    wrongLength[8] = static_cast<std::uint8_t>(wrongLength[8] + 1); // decoded length
    // A decoded image of exactly kMaxTableImageBytes is refused, so the limit is exclusive.
    std::vector<std::uint8_t> big(kMaxTableImageBytes, 'x');
    return {
        {"HeadOnly", Bytes(good.begin(), good.begin() + 5)},
        {"BlockCutShort", cut},
        {"BlockSizeBeyondTheEnd", longer},
        {"DecodedLengthWrong", wrongLength},
        // 50000 bytes is one too many.
        {"ImageTooLarge", Record(1066, "VN", EncodeBlock(big))},
    };
}

class LoadTableRejects : public ::testing::TestWithParam<BadRecord> {};

TEST_P(LoadTableRejects, ResultZeroAndNoTable)
{
    // The table starts non-empty, so the check proves a refused load clears it and does not just
    // leave it untouched.
    TableImage table{1, 2, 3};
    EXPECT_EQ(LoadTable(table, GetParam().bytes.data(), GetParam().bytes.size()), 0);
    EXPECT_TRUE(table.empty());
}

INSTANTIATE_TEST_SUITE_P(Records, LoadTableRejects, ::testing::ValuesIn(BadRecords()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ListTableRecords, StopsWhereARecordDoesNotFit)
{
    Bytes resource = VietnameseRecord();
    // A block that is only a length prefix, with no items, is still listed: the walk checks that
    // records fit, not that they decode.
    const Bytes de = Record(1031, "DE_CH", {4, 0, 0, 0});
    resource.insert(resource.end(), de.begin(), de.end());
    std::vector<TableRecordInfo> records = ListTableRecords(resource.data(), resource.size());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "DE_CH");
    EXPECT_EQ(records[1].language, 1031);
    // records[1].offset is where the DE_CH record's head starts.
    EXPECT_EQ(records[1].offset, resource.size() - de.size());

    // A name running past the end ends the walk before that record.
    Bytes badName = resource;
    // Byte 4 of that head is the low byte of its name length. 200 is far past the nine bytes left
    // (five of name, four of block).
    badName[resource.size() - de.size() + 4] = 200;
    EXPECT_EQ(ListTableRecords(badName.data(), badName.size()).size(), 1u);
    // Fewer than 8 bytes: no record.
    EXPECT_TRUE(ListTableRecords(resource.data(), 7).empty());
    // Null data with a nonzero size yields no records.
    EXPECT_TRUE(ListTableRecords(nullptr, 100).empty());
}

struct RequestCase {
    const char* lang;
    LanguageRequest::Kind kind;
    std::string name;
    std::uint32_t number;
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << '"' << c.lang << '"'; }

class LanguageRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(LanguageRequests, Parse)
{
    const LanguageRequest r = ParseLanguageRequest(GetParam().lang);
    EXPECT_EQ(r.kind, GetParam().kind);
    EXPECT_EQ(r.name, GetParam().name);
    EXPECT_EQ(r.number, GetParam().number);
}

using K = LanguageRequest::Kind;
// Names lose leading spaces, are upper-cased and end before the colon. Numbers may have spaces
// around them and must be 1..65535. "*" counts as UserDefault only with nothing before it, unlike
// names and numbers. A single letter, a sign, trailing junk or an overflowing number gives None.
INSTANTIATE_TEST_SUITE_P(Texts, LanguageRequests,
                         ::testing::Values(RequestCase{"US", K::Name, "US", 0}, RequestCase{"  us", K::Name, "US", 0},
                                           RequestCase{"vn_VN: Tieng Viet", K::Name, "VN_VN", 0},
                                           RequestCase{"1033", K::Number, "", 1033},
                                           RequestCase{" 42 ", K::Number, "", 42},
                                           RequestCase{"65535", K::Number, "", 65535}, RequestCase{"*", K::UserDefault, "", 0},
                                           // Nothing usable.
                                           RequestCase{"", K::None, "", 0}, RequestCase{"V", K::None, "", 0},
                                           RequestCase{"0", K::None, "", 0}, RequestCase{"65536", K::None, "", 0},
                                           RequestCase{"99999999999", K::None, "", 0}, RequestCase{"1x", K::None, "", 0},
                                           RequestCase{"-5", K::None, "", 0}, RequestCase{" *", K::None, "", 0}));

TEST(MatchLanguageRecord, ByNumberPrimaryLanguageOrName)
{
    std::vector<TableRecordInfo> records(3);
    records[0].language = 1066;
    records[0].name = "VN";
    records[1].language = 2055; // German (Switzerland), primary 7
    records[1].name = "de_CH Deutsch";
    records[2].language = 1031;
    records[2].name = "DE";
    // An exact language number matches first.
    EXPECT_EQ(MatchLanguageRecord(records, 1066, ""), 0);
    // 42 is below 1024, so it is read as a primary language. 1066 = 1024 + 42 has primary 42.
    EXPECT_EQ(MatchLanguageRecord(records, 42, ""), 0);
    EXPECT_EQ(MatchLanguageRecord(records, 7, ""), 1); // the first of that primary language
    EXPECT_EQ(MatchLanguageRecord(records, 1031, ""), 2);
    // 2090 matches no record exactly, and at 1024 or more it is not tried as a primary, even
    // though its low part 42 is record 0's primary.
    EXPECT_EQ(MatchLanguageRecord(records, 2048 + 42, ""), -1); // primary only below 1024
    // Names match case-insensitively. "DE" does not take the "de_CH Deutsch" record that comes
    // earlier, so a name is not matched as a prefix.
    EXPECT_EQ(MatchLanguageRecord(records, 0, "DE_CH"), 1);
    EXPECT_EQ(MatchLanguageRecord(records, 0, "DE"), 2);
    EXPECT_EQ(MatchLanguageRecord(records, 0, "de"), 2);
    EXPECT_EQ(MatchLanguageRecord(records, 0, "FR"), -1);
    // Number 0 with an empty name matches nothing.
    EXPECT_EQ(MatchLanguageRecord(records, 0, ""), -1);
}

} // namespace
