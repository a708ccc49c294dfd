// The block format: the decoder on hand-made blocks (each a line of items,
// written by the small BlockFixture below, which only lays out what it is
// told), the encoder by round trips, and the built-in table record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/messages/Zipextrlz77.h"
#include "core/messages/block_encoder.h"
#include "archive/messages/builtin_messages.h"
#include "core/messages/string_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lays out a block item by item: the length prefix, then flag bytes
// gathering eight items each.
class BlockFixture {
public:
    explicit BlockFixture(std::uint32_t decodedLength)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(decodedLength >> shift));
    }
    BlockFixture& Lit(const std::string& text)
    {
        for (char c : text) {
            Item(true);
            bytes_.push_back(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    // A reference to ring position `position` (0..4095) of `length` (3..18).
    BlockFixture& Ref(unsigned position, unsigned length)
    {
        Item(false);
        bytes_.push_back(static_cast<std::uint8_t>(position & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>((position >> 8) << 4 | (length - 3)));
        return *this;
    }
    BlockFixture& Raw(std::uint8_t byte)
    {
        bytes_.push_back(byte);
        return *this;
    }
    Bytes Bytes_() const { return bytes_; }

private:
    void Item(bool literal)
    {
        if (items_ == 8) {
            flag_ = bytes_.size();
            bytes_.push_back(0);
            items_ = 0;
        }
        if (literal)
            bytes_[flag_] |= static_cast<std::uint8_t>(1u << items_);
        ++items_;
    }
    Bytes bytes_;
    std::size_t flag_ = 0;
    unsigned items_ = 8;
};

// A source that hands out at most `piece` bytes per read, as a file or a
// pipe may.
class PieceSource final : public BlockSource {
public:
    PieceSource(const Bytes& data, std::size_t piece) : data_(data), piece_(piece) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min({count, piece_, data_.size() - position_});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(position_), n, static_cast<std::uint8_t*>(buffer));
        position_ += n;
        return n;
    }
    std::size_t Position() const { return position_; }

private:
    const Bytes& data_;
    std::size_t piece_;
    std::size_t position_ = 0;
};

struct Decoded {
    int result;
    Bytes output;
    std::size_t consumed;
};

Decoded Decode(const Bytes& input, std::uint32_t blockSize, std::size_t piece = SIZE_MAX)
{
    Decoded d{};
    PieceSource source(input, piece);
    VectorBlockSink sink(d.output);
    d.result = DecodeBlock(sink, source, blockSize);
    d.consumed = source.Position();
    return d;
}

struct DecodeCase {
    const char* label;
    Bytes input;
    std::uint32_t blockSize;
    int result;
    std::string output;
    std::size_t consumed;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.label; }

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes WithoutLast(Bytes b)
{
    b.pop_back();
    return b;
}

// Twenty distinct bytes fill ring positions 4080..4095 and then wrap to 0..3.
const std::string kTwenty = "ABCDEFGHIJKLMNOPQRST";
const std::string kLetters18 = "abcdefghijklmnopqr";

const Bytes kHello = BlockFixture(5).Lit("hello").Bytes_(); // 10 bytes

std::vector<DecodeCase> DecodeCases()
{
    const Bytes run = BlockFixture(9).Lit("ab").Ref(4080, 7).Bytes_();
    const Bytes longest = BlockFixture(36).Lit(kLetters18).Ref(4080, 18).Bytes_();
    const Bytes wrap = BlockFixture(24).Lit(kTwenty).Ref(4094, 4).Bytes_();
    const Bytes unwritten = BlockFixture(3).Ref(0, 3).Bytes_();
    return {
        {"LiteralsOnly", kHello, 10, 0, "hello", 10},
        {"EmptyBlock", {0, 0, 0, 0}, 4, 0, "", 4},
        // A reference that overlaps its own output repeats the pattern.
        {"OverlappingReferenceRepeatsPattern", run, static_cast<std::uint32_t>(run.size()), 0, "ababababa", run.size()},
        // Length nibble 15 is the longest reference: 18 bytes.
        {"LengthNibble15Copies18Bytes", longest, static_cast<std::uint32_t>(longest.size()), 0, kLetters18 + kLetters18,
         longest.size()},
        // Positions 4094, 4095, 0, 1 hold O, P, Q, R.
        {"ReferenceReadsAcrossTheRingEnd", wrap, static_cast<std::uint32_t>(wrap.size()), 0, kTwenty + "OPQR", wrap.size()},
        // A damaged block's reference to a position never written copies
        // zeros, the same on every run.
        {"UnwrittenPositionGivesZeros", unwritten, 7, 0, std::string(3, '\0'), 7},
        // Only the block is read; what follows belongs to someone else.
        {"BytesAfterTheBlockAreNotRead", Concat(kHello, FromText("next")), 10, 0, "hello", 10},
        // The input ends one byte before the size the block claims.
        {"InputOneByteShortOfBlockSize", WithoutLast(kHello), 10, -1, "hell", 9},
        // The size given is one byte short: the block is cut, the count
        // comes out at its end but the bytes do not add up.
        {"BlockSizeOneByteShort", kHello, 9, -2, "hell", 9},
        {"DecodedLengthDiffers", BlockFixture(6).Lit("hello").Bytes_(), 10, -2, "hello", 10},
        {"NoBlockSizeNeverCompletes", kHello, 0, -1, "hello", 10},
        {"BlockSizeSmallerThanPrefix", kHello, 3, -1, "", 4},
        {"PrefixMissing", {5, 0, 0}, 10, -1, "", 3},
    };
}

class DecodeBlockCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBlockCases, ResultOutputAndBytesConsumed)
{
    const DecodeCase& c = GetParam();
    // Whole, and in pieces as small as one byte: the same every time.
    for (std::size_t piece : {SIZE_MAX, std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE("read in pieces of " + std::to_string(piece));
        const Decoded d = Decode(c.input, c.blockSize, piece);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output);
        EXPECT_EQ(d.consumed, c.consumed);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DecodeBlockCases, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// A sink that takes only so many bytes, like a full disk.
class FullSink final : public BlockSink {
public:
    explicit FullSink(std::size_t room) : room_(room) {}
    std::size_t Write(const void*, std::size_t count) override
    {
        const std::size_t n = std::min(count, room_);
        room_ -= n;
        return n;
    }

private:
    std::size_t room_;
};

TEST(DecodeBlock, OutputThatFailsIsNotReportedAsSuccess)
{
    const Bytes input(20000, 'z');
    const Bytes block = EncodeBlock(input);
    MemoryBlockSource source(block.data(), block.size());
    FullSink sink(input.size() - 1);
    EXPECT_EQ(DecodeBlock(sink, source, static_cast<std::uint32_t>(block.size())), kBlockTruncated);
}

Bytes RandomBytes(std::size_t size, std::uint32_t seed, int alphabet = 256)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<std::uint8_t>('a' + byte(rng) % alphabet);
    return b;
}

struct RoundTripCase {
    const char* label;
    Bytes data;
    // The block must be at most this share of the input (1.0: no gain needed).
    double maxRatio;
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.label; }

std::vector<RoundTripCase> RoundTripCases()
{
    Bytes farRepeat = RandomBytes(4000, 7);
    farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.end());
    std::string words;
    for (int i = 0; words.size() < 30000; ++i)
        words += "Error while reading entry " + std::to_string(i % 97) + " of the archive\n";
    return {
        {"Empty", {}, 10.0},
        {"OneByte", {42}, 10.0},
        {"ShorterThanAMatch", {1, 1}, 10.0},
        {"RandomAroundTheRingSize", RandomBytes(4097, 1), 1.15},
        {"RandomLarge", RandomBytes(70000, 2), 1.15},
        {"SmallAlphabet", RandomBytes(30000, 3, 4), 0.8},
        {"Zeros", Bytes(100000, 0), 0.13},
        {"Text", Bytes(words.begin(), words.end()), 0.3},
        // The second half repeats the first from 4000 bytes back: only
        // references that reach across most of the ring can see it.
        {"RepeatFromAfar", farRepeat, 0.65},
    };
}

class EncodeBlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(EncodeBlockRoundTrip, DecodesToTheInput)
{
    const RoundTripCase& c = GetParam();
    const Bytes block = EncodeBlock(c.data);
    const Decoded d = Decode(block, static_cast<std::uint32_t>(block.size()));
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == c.data);
    EXPECT_EQ(d.consumed, block.size());
    EXPECT_LE(static_cast<double>(block.size()), 4 + c.maxRatio * static_cast<double>(c.data.size()))
        << "block of " << block.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeBlockRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// The record's head, then the block.
struct BuiltinRecord {
    std::uint16_t language, blockSize, nameLength;
    std::string name;
    Bytes block;
    std::uint32_t decodedLength;
};

BuiltinRecord ReadBuiltinRecord()
{
    const std::uint8_t* p = kBuiltinMessageRecord;
    BuiltinRecord r;
    r.language = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    r.blockSize = static_cast<std::uint16_t>(p[2] | p[3] << 8);
    r.nameLength = static_cast<std::uint16_t>(p[4] | p[5] << 8);
    r.name.assign(reinterpret_cast<const char*>(p + 6), r.nameLength);
    r.block.assign(p + 6 + r.nameLength, p + kBuiltinMessageRecordSize);
    r.decodedLength = std::uint32_t(r.block[0]) | std::uint32_t(r.block[1]) << 8 | std::uint32_t(r.block[2]) << 16 |
                      std::uint32_t(r.block[3]) << 24;
    return r;
}

TEST(BuiltinRecord, DecodesToTheAnnouncedSizeInAnyPieces)
{
    const BuiltinRecord r = ReadBuiltinRecord();
    EXPECT_EQ(r.language, 1033);
    EXPECT_EQ(r.name, "US");
    ASSERT_EQ(r.block.size(), r.blockSize);
    EXPECT_LT(r.decodedLength, kMaxTableImageBytes);
    // Real matches, not a literal copy.
    EXPECT_LT(r.blockSize * 2u, r.decodedLength);
    for (std::size_t piece : {SIZE_MAX, std::size_t(1), std::size_t(3), std::size_t(31)}) {
        SCOPED_TRACE("read in pieces of " + std::to_string(piece));
        const Decoded d = Decode(r.block, r.blockSize, piece);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.output.size(), r.decodedLength);
    }
    EXPECT_EQ(Decode(WithoutLast(r.block), r.blockSize).result, -1);
    EXPECT_EQ(Decode(r.block, r.blockSize - 1u).result, -2);
}

TEST(BuiltinRecord, LoadsAsATableOfWords)
{
    const BuiltinRecord r = ReadBuiltinRecord();
    TableImage table{1, 2, 3};
    EXPECT_EQ(LoadTable(table, kBuiltinMessageRecord, kBuiltinMessageRecordSize), 1033);
    EXPECT_EQ(table.size(), (r.decodedLength + 1) / 2 + 1);
    EXPECT_EQ(table.back(), 0xFFFF);
    // The image opens with the empty entry every resource file starts with.
    EXPECT_EQ(table[2], 32);
}

} // namespace
