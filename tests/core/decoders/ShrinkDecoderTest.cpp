// The Shrink decoder against streams of the test encoder (text, binary and
// repetitive data, with partial clears at every width, reused codes and
// entries hanging from freed codes), hand-made streams whose meaning two
// independent unzip programs confirmed (see check_with_references.py), and
// damaged streams. Every fixture is also decoded in small pieces, as the
// engine feeds it.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <tuple>

#include "tests/core/decoders/Chunkings.h"
#include "tests/core/decoders/DecodeDriver.h"
#include "tests/core/decoders/FixtureCases.h"
#include "core/decoders/inflate_shrink.h"

namespace {

using Result = ShrinkDecoder::Result;

DecodeOutcome<ShrinkDecoder> Decode(const Bytes& stream, std::uint64_t size, const Chunking& chunking)
{
    ShrinkDecoder decoder;
    const std::size_t inPiece = chunking.in ? chunking.in : stream.size() + 1;
    const std::size_t outPiece = chunking.out ? chunking.out : static_cast<std::size_t>(size);
    return DecodeInPieces(decoder, 0, size, stream.data(), stream.size(), inPiece, outPiece);
}

class ShrinkRoundTrip : public ::testing::TestWithParam<std::tuple<ShrinkCase, Chunking>> {};

TEST_P(ShrinkRoundTrip, DecodesWhatTheEncoderMade)
{
    const ShrinkCase& c = std::get<0>(GetParam());
    ShrinkStats stats;
    const Bytes stream = ShrinkEncode(c.data, c.options, &stats);

    // The fixture must still reach the edge case its row names.
    EXPECT_GE(stats.finalWidth, c.wantWidth);
    if (c.wantClearAndReuse) {
        EXPECT_GT(stats.partialClears, 0u);
        EXPECT_GT(stats.reusedCodes, 0u);
    }
    if (c.wantSelfDefined) {
        EXPECT_GT(stats.selfDefinedUses, 0u);
    }
    EXPECT_GE(stats.widestClear, c.wantClearAtWidth);
    if (c.wantFreedLastCode) {
        EXPECT_GT(stats.clearsFreeingLastCode, 0u);
    }
    if (c.wantThroughNewEntry) {
        EXPECT_GT(stats.throughNewEntry, 0u);
    }
    if (c.wantClearAfterWidening) {
        EXPECT_GT(stats.clearsAfterWidening, 0u);
    }

    const auto outcome = Decode(stream, c.data.size(), std::get<1>(GetParam()));
    ASSERT_EQ(outcome.broken, "");
    ASSERT_EQ(outcome.result, Result::Done);
    EXPECT_TRUE(outcome.output == c.data) << "output differs";
    EXPECT_EQ(outcome.consumed, stream.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShrinkRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(ShrinkCases()), ::testing::ValuesIn(AllChunkings())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

class ShrinkHandMade : public ::testing::TestWithParam<std::tuple<HandMadeCase, Chunking>> {};

TEST_P(ShrinkHandMade, GivesTheConfirmedOutputOrAnError)
{
    const HandMadeCase& c = std::get<0>(GetParam());
    SCOPED_TRACE(c.why);
    const auto outcome = Decode(c.stream, c.size, std::get<1>(GetParam()));
    ASSERT_EQ(outcome.broken, "");
    if (c.valid) {
        ASSERT_EQ(outcome.result, Result::Done);
        EXPECT_EQ(std::string(outcome.output.begin(), outcome.output.end()),
                  std::string(c.expected.begin(), c.expected.end()));
    } else {
        EXPECT_EQ(outcome.result, Result::DataError);
    }
}

std::vector<HandMadeCase> ShrinkHandMadeCases()
{
    std::vector<HandMadeCase> cases;
    for (auto& c : HandMadeCases())
        if (c.method == 1)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShrinkHandMade,
                         ::testing::Combine(::testing::ValuesIn(ShrinkHandMadeCases()),
                                            ::testing::Values(AllChunkings()[0], AllChunkings()[1])),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

TEST(ShrinkDecoder, TruncatedStreamIsADataError)
{
    for (const auto& data : {TextLike(20000, 7), RandomBytes(20000, 8)}) {
        const Bytes stream = ShrinkEncode(data);
        for (std::size_t keep : {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 1}) {
            SCOPED_TRACE(keep);
            const Bytes cut(stream.begin(), stream.begin() + keep);
            const auto outcome = Decode(cut, data.size(), AllChunkings()[2]);
            ASSERT_EQ(outcome.broken, "");
            EXPECT_EQ(outcome.result, Result::DataError);
            EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), data.begin()));
        }
    }
}

TEST(ShrinkDecoder, StaysInErrorAfterDamage)
{
    // 300 is beyond the next code to be assigned (258).
    const Bytes stream = PackShrinkCodes({{'a', 9}, {'b', 9}, {300, 9}, {'c', 9}, {'d', 9}});
    ShrinkDecoder decoder;
    ASSERT_EQ(decoder.Init(0, 10), Result::NeedInput);
    std::uint8_t out[16];
    std::size_t consumed = 0;
    std::size_t produced = 0;
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), consumed, out, sizeof out, produced), Result::DataError);
    EXPECT_EQ(produced, 2u);
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), consumed, out, sizeof out, produced), Result::DataError);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
}

TEST(ShrinkDecoder, StopsAtTheEntrySizeWithinAString)
{
    // "aaaa..." is sent as ever longer strings; a size that ends inside
    // one of them yields exactly that many bytes and leaves the rest unread.
    const Bytes data(100, 'a');
    const Bytes stream = ShrinkEncode(data);
    Bytes withTrailer = stream;
    withTrailer.insert(withTrailer.end(), {0xDE, 0xAD});
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{50}, std::uint64_t{100}}) {
        const auto outcome = Decode(withTrailer, size, AllChunkings()[0]);
        ASSERT_EQ(outcome.broken, "");
        EXPECT_EQ(outcome.result, Result::Done);
        EXPECT_EQ(outcome.output, Bytes(static_cast<std::size_t>(size), 'a'));
        EXPECT_LE(outcome.consumed, stream.size());
    }
}

TEST(ShrinkDecoder, InitStartsAFreshEntry)
{
    // A second entry through the same decoder must not see the first one's
    // table, width or leftover bits.
    const Bytes first = RandomBytes(20000, 9); // leaves 13-bit codes and a full table
    const Bytes second = TextLike(3000, 10);
    const Bytes firstStream = ShrinkEncode(first);
    const Bytes secondStream = ShrinkEncode(second);
    ShrinkDecoder decoder;
    const auto a = DecodeInPieces(decoder, 0, first.size() / 2, firstStream.data(), firstStream.size(), 100, 4096);
    ASSERT_EQ(a.result, Result::Done);
    const auto b =
        DecodeInPieces(decoder, 0, second.size(), secondStream.data(), secondStream.size(), 100, 4096);
    ASSERT_EQ(b.broken, "");
    ASSERT_EQ(b.result, Result::Done);
    EXPECT_TRUE(b.output == second);
}

} // namespace
