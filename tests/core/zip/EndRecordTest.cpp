// Finding the end record behind comments, appended bytes and odd sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ZipBuilder.h"
#include "core/zip/EndRecord.h"
#include "core/zip/LittleEndian.h"

namespace {

struct EndCase {
    const char* label;
    std::vector<uint8_t> bytes;
    EndRecordOutcome outcome;
    uint64_t endOffset;       // where the record is
    uint64_t logicalEnd;      // where the zip data ends
    bool garbage;
    std::string comment;
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.label; }

// Sizes of the two-file fixture, for the expected offsets.
const std::vector<uint8_t> kPlain = TwoFiles().Build();
const uint64_t kPlainEnd = kPlain.size() - 22;

std::vector<uint8_t> WithComment(const std::string& comment)
{
    FixtureArchive a = TwoFiles();
    a.comment = comment;
    return a.Build();
}

std::vector<EndCase> EndCases()
{
    const uint64_t size = kPlain.size();
    std::vector<EndCase> cases = {
        {"record ends the file", kPlain, EndRecordOutcome::Found, kPlainEnd, size, false, ""},
        {"ten-byte comment", WithComment("0123456789"), EndRecordOutcome::Found, kPlainEnd, size + 10, false,
         "0123456789"},
        {"100 zero bytes appended", AppendBytes(kPlain, 100, 0), EndRecordOutcome::Found, kPlainEnd, size, false, ""},
        {"100 X appended", AppendBytes(kPlain, 100, 'X'), EndRecordOutcome::Found, kPlainEnd, size, true, ""},
        {"600 zero bytes appended", AppendBytes(kPlain, 600, 0), EndRecordOutcome::Found, kPlainEnd, size, true, ""},
        {"511 blanks appended", AppendBytes(kPlain, 511, ' '), EndRecordOutcome::Found, kPlainEnd, size, false, ""},
        {"512 blanks appended", AppendBytes(kPlain, 512, ' '), EndRecordOutcome::Found, kPlainEnd, size, true, ""},
        // Bytes 0x80..0xFF are negative as signed bytes: filler.
        {"100 bytes 0xFF appended", AppendBytes(kPlain, 100, 0xFF), EndRecordOutcome::Found, kPlainEnd, size, false,
         ""},
        // "/" is 47, the first value that is not filler.
        {"100 slashes appended", AppendBytes(kPlain, 100, '/'), EndRecordOutcome::Found, kPlainEnd, size, true, ""},
        {"comment then garbage", AppendBytes(WithComment("abc"), 20, 'X'), EndRecordOutcome::Found, kPlainEnd,
         size + 3, true, "abc"},
        {"plain text", std::vector<uint8_t>(300, 'a'), EndRecordOutcome::NotFound, 0, 300, false, ""},
        {"empty file", {}, EndRecordOutcome::NotFound, 0, 0, false, ""},
        {"21 bytes", std::vector<uint8_t>(21, 0), EndRecordOutcome::NotFound, 0, 21, false, ""},
        {"22-byte empty archive", FixtureArchive().Build(), EndRecordOutcome::Found, 0, 22, false, ""},
    };
    // The search covers the last 65535 + 22 bytes (a record and the largest
    // comment): a record starting one byte further back is not found.
    std::vector<uint8_t> far = AppendBytes(kPlain, 65535 + 1, 0);
    cases.push_back({"record just out of reach", far, EndRecordOutcome::NotFound, 0, far.size(), false, ""});
    std::vector<uint8_t> near = AppendBytes(kPlain, 65535, 0);
    cases.push_back({"record at the edge of the search", near, EndRecordOutcome::Found, kPlainEnd, size, true, ""});
    return cases;
}

class EndRecordSearch : public testing::TestWithParam<EndCase> {};

TEST_P(EndRecordSearch, FindsTheRecordAndTheEndOfTheZipData)
{
    const EndCase& c = GetParam();
    MemoryByteSource source(c.bytes);
    const EndRecordLocation at = FindEndRecord(source);
    ASSERT_EQ(at.outcome, c.outcome);
    EXPECT_EQ(at.realFileSize, c.bytes.size());
    EXPECT_EQ(at.logicalEnd, c.logicalEnd);
    if (c.outcome == EndRecordOutcome::Found) {
        EXPECT_EQ(at.endOffset, c.endOffset);
        EXPECT_EQ(Le32(&c.bytes[at.endOffset]), zipfmt::kEndSignature);
    }
    EXPECT_EQ(at.garbageAfterComment, c.garbage);
    EXPECT_EQ(at.comment, c.comment);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndRecordSearch, testing::ValuesIn(EndCases()), CaseName());

// A comment length reaching past the end of the file: the comment holds
// what there is, and the zip data is taken to end where the record says,
// so the directory start computed from it stays right.
TEST(EndRecord, CommentCutShortByTheEndOfTheFile)
{
    std::vector<uint8_t> z = WithComment("0123456789");
    z.resize(z.size() - 4);
    MemoryByteSource source(z);
    const EndRecordLocation at = FindEndRecord(source);
    ASSERT_EQ(at.outcome, EndRecordOutcome::Found);
    EXPECT_EQ(at.comment, "012345");
    EXPECT_EQ(at.logicalEnd, z.size() + 4);
    EXPECT_FALSE(at.garbageAfterComment);
}

TEST(EndRecord, MultiVolumeMarkerAtTheStart)
{
    std::vector<uint8_t> z = Prepend(kPlain, 4, 0);
    const uint8_t marker[4] = {0x50, 0x4B, 7, 8};
    std::copy(marker, marker + 4, z.begin());
    MemoryByteSource marked(z);
    EXPECT_TRUE(FindEndRecord(marked).spanMarker);
    MemoryByteSource plain(kPlain);
    EXPECT_FALSE(FindEndRecord(plain).spanMarker);
}

// A source that claims a size beyond the reach of 32-bit offsets.
class HugeSource : public ByteSource {
public:
    uint64_t Size() override { return 0x100000000ull; }
    size_t ReadAt(uint64_t, void*, size_t) override { return 0; }
};

TEST(EndRecord, FilesOfFourGigabytesAreNotRead)
{
    HugeSource source;
    const EndRecordLocation at = FindEndRecord(source);
    EXPECT_EQ(at.outcome, EndRecordOutcome::TooLarge);
    EXPECT_EQ(at.realFileSize, 0x100000000ull);
}

} // namespace
