// The record decoder that the component's directory reader and the worker's
// extraction share: every field where the format puts it, and a table of
// hostile headers, each refused with its fault before anything past the
// caller's limit is read.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/zip/ZipRecords.h"
#include "tests/support/CaseName.h"
#include "tests/support/ZipBuilder.h"

namespace {

std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i + 1);
    return b;
}

TEST(ZipRecords, EveryFieldWhereTheFormatPutsIt)
{
    // Bytes 1, 2, 3... after each signature: each field reads its own bytes.
    std::vector<uint8_t> b = Counting(46);
    b[0] = 0x50, b[1] = 0x4B, b[2] = 5, b[3] = 6;
    zipfmt::EndRecord e;
    ASSERT_TRUE(zipfmt::DecodeEndRecord(b.data(), e));
    EXPECT_EQ(e.thisDisk, 0x0605);
    EXPECT_EQ(e.directoryDisk, 0x0807);
    EXPECT_EQ(e.entriesOnDisk, 0x0A09);
    EXPECT_EQ(e.entriesTotal, 0x0C0B);
    EXPECT_EQ(e.directorySize, 0x100F0E0Du);
    EXPECT_EQ(e.directoryOffset, 0x14131211u);
    EXPECT_EQ(e.commentLength, 0x1615);

    b[2] = 1, b[3] = 2;
    zipfmt::CentralHeader c;
    ASSERT_TRUE(zipfmt::DecodeCentralHeader(b.data(), c));
    EXPECT_EQ(c.versionMadeBy, 0x0605);
    EXPECT_EQ(c.HostSystem(), 6);
    EXPECT_EQ(c.versionNeeded, 0x0807);
    EXPECT_EQ(c.flags, 0x0A09);
    EXPECT_EQ(c.method, 0x0C0B);
    EXPECT_EQ(c.dosTime, 0x0E0D);
    EXPECT_EQ(c.dosDate, 0x100F);
    EXPECT_EQ(c.crc, 0x14131211u);
    EXPECT_EQ(c.compressedSize, 0x18171615u);
    EXPECT_EQ(c.size, 0x1C1B1A19u);
    EXPECT_EQ(c.nameLength, 0x1E1D);
    EXPECT_EQ(c.extraLength, 0x201F);
    EXPECT_EQ(c.commentLength, 0x2221);
    EXPECT_EQ(c.diskStart, 0x2423);
    EXPECT_EQ(c.internalAttributes, 0x2625);
    EXPECT_EQ(c.externalAttributes, 0x2A292827u);
    EXPECT_EQ(c.localHeaderOffset, 0x2E2D2C2Bu);

    b[2] = 3, b[3] = 4;
    zipfmt::LocalHeader l;
    ASSERT_TRUE(zipfmt::DecodeLocalHeader(b.data(), l));
    EXPECT_EQ(l.versionNeeded, 0x0605);
    EXPECT_EQ(l.flags, 0x0807);
    EXPECT_EQ(l.method, 0x0A09);
    EXPECT_EQ(l.dosTime, 0x0C0B);
    EXPECT_EQ(l.dosDate, 0x0E0D);
    EXPECT_EQ(l.crc, 0x1211100Fu);
    EXPECT_EQ(l.compressedSize, 0x16151413u);
    EXPECT_EQ(l.size, 0x1A191817u);
    EXPECT_EQ(l.nameLength, 0x1C1B);
    EXPECT_EQ(l.extraLength, 0x1E1D);

    // A signature of another record is no record of this kind.
    EXPECT_FALSE(zipfmt::DecodeEndRecord(b.data(), e));
    EXPECT_FALSE(zipfmt::DecodeCentralHeader(b.data(), c));
}

TEST(ZipRecords, EndRecordNearestTheEndWins)
{
    FixtureArchive inner;
    inner.Add(Stored("old.txt", "x"));
    FixtureArchive outer;
    outer.Add(Stored("new.txt", "y"));
    const std::vector<uint8_t> old = inner.Build();
    // The outer archive's comment holds a whole older archive, whose record
    // then ends the file.
    outer.comment.assign(old.begin(), old.end());
    const std::vector<uint8_t> z = outer.Build();
    const size_t innerEnd = outer.layout.end + 22 + inner.layout.end;
    zipfmt::EndRecord r;
    EXPECT_EQ(zipfmt::FindEndRecordIn(z.data(), z.size(), z.size(), r), innerEnd);
    EXPECT_EQ(r.commentLength, 0);
    // Below a given start the one before it is found.
    EXPECT_EQ(zipfmt::FindEndRecordIn(z.data(), z.size(), innerEnd, r), outer.layout.end);
    EXPECT_EQ(r.commentLength, old.size());
    // A signature too near the end to hold a whole record is none.
    const std::vector<uint8_t> cut(z.begin(), z.begin() + outer.layout.end + 21);
    EXPECT_EQ(zipfmt::FindEndRecordIn(cut.data(), cut.size(), cut.size(), r), zipfmt::kNoRecord);
    EXPECT_EQ(zipfmt::FindEndRecordIn(z.data(), 21, 21, r), zipfmt::kNoRecord);
}

// One archive, its entry with a name, extra field and comment, patched per
// case. Central cases read the entry's central header, local cases its
// local header; the limit is where the directory reader would stop (the
// end record, or the directory for local headers) unless a case moves it.
enum class Kind { Central, Local };

struct Patchable {
    std::vector<uint8_t> z;
    uint64_t at;      // the header read
    uint64_t limit;
};

struct RecordCase {
    const char* label;
    Kind kind;
    std::function<void(Patchable&)> patch;
    zipfmt::RecordFault fault;
    uint16_t longestName = 0xFFFF;
};

std::ostream& operator<<(std::ostream& os, const RecordCase& c) { return os << c.label; }

using F = zipfmt::RecordFault;

std::vector<RecordCase> RecordCases()
{
    return {
        {"central well formed", Kind::Central, [](Patchable&) {}, F::None},
        {"central header past the limit", Kind::Central, [](Patchable& p) { p.at = p.limit + 1; }, F::HeaderOutside},
        {"central header cut by the limit", Kind::Central, [](Patchable& p) { p.limit = p.at + 45; },
         F::HeaderOutside},
        {"central header where the file has no bytes", Kind::Central,
         [](Patchable& p) {
             p.z.resize(p.at + 40);
             p.limit = p.at + 1000;
         },
         F::HeaderUnreadable},
        {"central signature wrong", Kind::Central, [](Patchable& p) { p.z[p.at] ^= 1; }, F::BadSignature},
        {"central name longer than the caller allows", Kind::Central, [](Patchable&) {}, F::NameTooLong, 4},
        {"central name length 65535", Kind::Central,
         [](Patchable& p) { Put16(p.z, p.at + field::kCentralNameLength, 0xFFFF); }, F::NameOutside},
        {"central extra field past the limit", Kind::Central,
         [](Patchable& p) { Put16(p.z, p.at + field::kCentralExtraLength, 0xFFFF); }, F::ExtraOutside},
        {"central comment past the limit", Kind::Central,
         [](Patchable& p) { Put16(p.z, p.at + field::kCentralCommentLength, 0xFFFF); }, F::CommentOutside},
        {"central comment one byte past the limit", Kind::Central,
         [](Patchable& p) { p.limit = p.at + 46 + 5 + 4 + 3; }, F::CommentOutside},
        {"central name where the file has no bytes", Kind::Central,
         [](Patchable& p) {
             p.z.resize(p.at + 48);
             p.limit = p.at + 1000;
         },
         F::NameUnreadable},
        {"central comment where the file has no bytes", Kind::Central,
         [](Patchable& p) {
             p.z.resize(p.at + 46 + 5 + 4 + 2);
             p.limit = p.at + 1000;
         },
         F::CommentUnreadable},
        {"local well formed", Kind::Local, [](Patchable&) {}, F::None},
        {"local header past the limit", Kind::Local, [](Patchable& p) { p.at = p.limit; }, F::HeaderOutside},
        {"local header cut by the limit", Kind::Local, [](Patchable& p) { p.limit = p.at + 29; }, F::HeaderOutside},
        {"local header where the file has no bytes", Kind::Local,
         [](Patchable& p) {
             p.z.resize(20);
             p.limit = 1000;
         },
         F::HeaderUnreadable},
        {"local signature wrong", Kind::Local, [](Patchable& p) { p.z[p.at + 3] = 0x03; }, F::BadSignature},
        {"local name runs into the directory", Kind::Local,
         [](Patchable& p) { Put16(p.z, p.at + field::kLocalNameLength, 0xFFFF); }, F::NameOutside},
        {"local name where the file has no bytes", Kind::Local,
         [](Patchable& p) {
             p.z.resize(32);
             p.limit = 1000;
         },
         F::NameUnreadable},
        {"local extra field runs into the directory", Kind::Local,
         [](Patchable& p) { Put16(p.z, p.at + field::kLocalExtraLength, 0xFFFF); }, F::ExtraOutside},
    };
}

class HostileRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(HostileRecords, GiveTheirFault)
{
    const RecordCase& c = GetParam();
    FixtureArchive a;
    a.Add(Stored("a.txt", "alpha", 3, 20, 0, "XY12", "note"));
    Patchable p{a.Build(), 0, 0};
    p.at = c.kind == Kind::Central ? a.layout.directory : 0;
    p.limit = c.kind == Kind::Central ? a.layout.end : a.layout.directory;
    c.patch(p);
    MemoryByteSource source(p.z);
    if (c.kind == Kind::Central) {
        zipfmt::CentralLimits limits;
        limits.limit = p.limit;
        limits.longestName = c.longestName;
        zipfmt::CentralRecord r;
        ASSERT_EQ(zipfmt::ReadCentralRecord(source, p.at, limits, r), c.fault);
        if (c.fault == F::None) {
            EXPECT_EQ(r.header.HostSystem(), 3);
            EXPECT_EQ(r.header.size, 5u);
            EXPECT_EQ(r.name, "a.txt");
            EXPECT_EQ(r.extra, "XY12");
            EXPECT_EQ(r.comment, "note");
        }
    } else {
        zipfmt::LocalRecord r;
        ASSERT_EQ(zipfmt::ReadLocalRecord(source, p.at, p.limit, r), c.fault);
        if (c.fault == F::None) {
            EXPECT_EQ(r.name, "a.txt");
            EXPECT_EQ(r.header.size, 5u);
            EXPECT_EQ(r.dataPos, 30u + 5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRecords, testing::ValuesIn(RecordCases()), CaseName());

// A reader that needs only the name has the extra field and comment checked
// against the limit all the same, but not read.
TEST(ZipRecords, NameOnlyStillChecksTheWholeHeader)
{
    FixtureArchive a;
    a.Add(Stored("a.txt", "alpha", 0, 20, 0, "XY12", "note"));
    std::vector<uint8_t> z = a.Build();
    zipfmt::CentralLimits limits;
    limits.limit = a.layout.end;
    limits.readExtraAndComment = false;
    zipfmt::CentralRecord r;
    MemoryByteSource whole(z);
    ASSERT_EQ(zipfmt::ReadCentralRecord(whole, a.layout.directory, limits, r), F::None);
    EXPECT_EQ(r.name, "a.txt");
    EXPECT_TRUE(r.extra.empty());
    EXPECT_TRUE(r.comment.empty());

    limits.limit = a.layout.end - 1;
    EXPECT_EQ(zipfmt::ReadCentralRecord(whole, a.layout.directory, limits, r), F::CommentOutside);
}

} // namespace
