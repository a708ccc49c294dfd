// The Implode decoder against streams of the test encoder (text, binary and
// repetitive data in all four forms: 4 or 8 KB dictionary, with or without
// the literal tree; matches at the greatest distance and length, and
// reaching before the start), a hand-made stream whose meaning two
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
#include "core/decoders/inflate_implode.h"

namespace {

using Result = ImplodeDecoder::Result;

DecodeOutcome<ImplodeDecoder> Decode(const Bytes& stream, std::uint16_t flags, std::uint64_t size,
                                     const Chunking& chunking)
{
    ImplodeDecoder decoder;
    const std::size_t inPiece = chunking.in ? chunking.in : stream.size() + 1;
    const std::size_t outPiece = chunking.out ? chunking.out : static_cast<std::size_t>(size);
    return DecodeInPieces(decoder, flags, size, stream.data(), stream.size(), inPiece, outPiece);
}

class ImplodeRoundTrip : public ::testing::TestWithParam<std::tuple<ImplodeCase, Chunking>> {};

TEST_P(ImplodeRoundTrip, DecodesWhatTheEncoderMade)
{
    const ImplodeCase& c = std::get<0>(GetParam());
    ImplodeStats stats;
    const Bytes stream = ImplodeEncode(c.data, c.options, &stats);

    // The fixture must still reach the edge case its row names.
    if (c.wantFarthest) {
        EXPECT_EQ(stats.farthestMatch, ImplodeWindow(c.options));
    }
    if (c.wantLongest) {
        EXPECT_EQ(stats.longestMatch, ImplodeMaxMatch(c.options));
    }
    if (c.wantBeforeStart) {
        EXPECT_GT(stats.matchesBeforeStart, 0u);
    }

    const auto outcome = Decode(stream, ImplodeFlags(c.options), c.data.size(), std::get<1>(GetParam()));
    ASSERT_EQ(outcome.broken, "");
    ASSERT_EQ(outcome.result, Result::Done);
    EXPECT_TRUE(outcome.output == c.data) << "output differs";
    if (!c.data.empty()) {
        EXPECT_EQ(outcome.consumed, stream.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImplodeRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(ImplodeCases()), ::testing::ValuesIn(AllChunkings())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

class ImplodeHandMade : public ::testing::TestWithParam<std::tuple<HandMadeCase, Chunking>> {};

TEST_P(ImplodeHandMade, GivesTheConfirmedOutputOrAnError)
{
    const HandMadeCase& c = std::get<0>(GetParam());
    SCOPED_TRACE(c.why);
    const auto outcome = Decode(c.stream, c.flags, c.size, std::get<1>(GetParam()));
    ASSERT_EQ(outcome.broken, "");
    if (c.valid) {
        ASSERT_EQ(outcome.result, Result::Done);
        EXPECT_TRUE(outcome.output == c.expected) << "output differs";
    } else {
        EXPECT_EQ(outcome.result, Result::DataError);
        EXPECT_TRUE(outcome.output.empty());
    }
}

std::vector<HandMadeCase> ImplodeHandMadeCases()
{
    std::vector<HandMadeCase> cases;
    for (auto& c : HandMadeCases())
        if (c.method == 6)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ImplodeHandMade,
                         ::testing::Combine(::testing::ValuesIn(ImplodeHandMadeCases()),
                                            ::testing::Values(AllChunkings()[0], AllChunkings()[1])),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

TEST(ImplodeDecoder, TruncatedStreamIsADataError)
{
    const Bytes data = TextLike(20000, 30);
    for (const ImplodeOptions& options : {ImplodeOptions{true, true, false}, ImplodeOptions{false, false, false}}) {
        const Bytes stream = ImplodeEncode(data, options);
        // Cuts inside the trees and inside the data.
        for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{40}, stream.size() / 2,
                                 stream.size() - 1}) {
            SCOPED_TRACE(keep);
            const Bytes cut(stream.begin(), stream.begin() + keep);
            const auto outcome = Decode(cut, ImplodeFlags(options), data.size(), AllChunkings()[2]);
            ASSERT_EQ(outcome.broken, "");
            EXPECT_EQ(outcome.result, Result::DataError);
            EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), data.begin()));
        }
    }
}

TEST(ImplodeDecoder, StaysInErrorAfterDamage)
{
    const Bytes stream = {3, 0xF0, 0xF0, 0xF0, 0xF0, 0, 0, 0}; // 64 one-bit codes
    ImplodeDecoder decoder;
    ASSERT_EQ(decoder.Init(0, 10), Result::NeedInput);
    std::uint8_t out[16];
    std::size_t consumed = 0;
    std::size_t produced = 0;
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), consumed, out, sizeof out, produced), Result::DataError);
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), consumed, out, sizeof out, produced), Result::DataError);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
}

TEST(ImplodeDecoder, StopsAtTheEntrySizeWithinAMatch)
{
    // One literal and a long match; sizes that end inside the match yield
    // exactly that many bytes and leave the rest of the input unread.
    const Bytes data(300, 'z');
    const ImplodeOptions options{true, true, false};
    const Bytes stream = ImplodeEncode(data, options);
    Bytes withTrailer = stream;
    withTrailer.insert(withTrailer.end(), {0xDE, 0xAD});
    for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{299},
                               std::uint64_t{300}}) {
        const auto outcome = Decode(withTrailer, ImplodeFlags(options), size, AllChunkings()[0]);
        ASSERT_EQ(outcome.broken, "");
        EXPECT_EQ(outcome.result, Result::Done);
        EXPECT_EQ(outcome.output, Bytes(static_cast<std::size_t>(size), 'z'));
        EXPECT_LE(outcome.consumed, stream.size());
    }
}

TEST(ImplodeDecoder, InitStartsAFreshEntry)
{
    // A second entry through the same decoder must see zeros before its
    // start, not the first entry's bytes, and its own form of stream.
    const Bytes first = RandomBytes(9000, 31);
    const ImplodeOptions firstOptions{true, true, false};
    const Bytes firstStream = ImplodeEncode(first, firstOptions);
    Bytes second(700, 0);
    const Bytes text = TextLike(3000, 32);
    second.insert(second.end(), text.begin(), text.end());
    const ImplodeOptions secondOptions{false, false, true};
    const Bytes secondStream = ImplodeEncode(second, secondOptions);

    ImplodeDecoder decoder;
    const auto a = DecodeInPieces(decoder, ImplodeFlags(firstOptions), first.size() / 2, firstStream.data(),
                                  firstStream.size(), 100, 4096);
    ASSERT_EQ(a.result, Result::Done);
    const auto b = DecodeInPieces(decoder, ImplodeFlags(secondOptions), second.size(), secondStream.data(),
                                  secondStream.size(), 100, 4096);
    ASSERT_EQ(b.broken, "");
    ASSERT_EQ(b.result, Result::Done);
    EXPECT_TRUE(b.output == second);
}

} // namespace
