// The zip structure probe on archives built in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ZipBuilder.h"
#include "core/zipdir/ZipProbe.h"

namespace {

int Probe(std::vector<uint8_t> bytes)
{
    MemoryByteSource source(std::move(bytes));
    return ProbeZip(source);
}

TEST(ZipProbe, PlainArchive)
{
    EXPECT_EQ(Probe(TinyZip()), 0xF2);
}

TEST(ZipProbe, CommentMovesTheEndRecordButItIsFound)
{
    EXPECT_EQ(Probe(TinyZip("0123456789")), 0xF2);
    // Garbage after the comment: the record no longer ends the file.
    std::vector<uint8_t> z = TinyZip("0123456789");
    z.insert(z.end(), 5, 'X');
    EXPECT_EQ(Probe(z), 0xE2);
}

TEST(ZipProbe, StubPrependedWithoutFixingOffsets)
{
    std::vector<uint8_t> z = TinyZip();
    std::vector<uint8_t> sfx = {'M', 'Z'};
    sfx.resize(1000, 0);
    sfx.insert(sfx.end(), z.begin(), z.end());
    const int bits = Probe(sfx);
    EXPECT_EQ(bits & 0x60, 0);
    EXPECT_EQ(bits, 0x91);
}

TEST(ZipProbe, DisksThatDifferAreNotAnEndRecord)
{
    // The record at the end names other disks; no other record exists, but
    // one found at the very end still reports 0x80.
    EXPECT_EQ(Probe(TinyZip("", 1, 0)), 0x92);
}

TEST(ZipProbe, ShortAndEmptyFiles)
{
    EXPECT_EQ(Probe({}), 0);
    EXPECT_EQ(Probe({'P', 'K', 3}), 0);
    EXPECT_EQ(Probe(std::vector<uint8_t>(21, 0)), 0);
    EXPECT_EQ(Probe({'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x01);
}

TEST(ZipProbe, CentralOffsetOutsideTheFile)
{
    std::vector<uint8_t> z = TinyZip();
    // End record's central-directory offset: 6 bytes before its comment length.
    z[z.size() - 6] = 0xFF;
    z[z.size() - 5] = 0xFF;
    EXPECT_EQ(Probe(z), 0x92);
}

} // namespace
