// The commit journal's text: written and read back whole, and the hostile
// or damaged journals a recovery may meet, each taken apart line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/journal/Journal.h"

namespace {

// Read compares the journal's first line with this header, so a journal written under any other
// header reads as NotJournal.
constexpr char kHeader[] = "Test setup journal 1";

// Brace order is target, staged, aside, existed, attributes. Both side names are the target plus a
// side suffix of eight hex digits, the aside one in capitals, so the suffix check must accept
// either case.
journal::Entry EntryFor(const std::string& target, bool existed = true, std::uint32_t attributes = 0x20)
{
    return {target, target + ".~zn0123abcd", target + ".~zo4567CDEF", existed, attributes};
}

// The line format in full: five tab-separated fields (target, staged name, aside name, existed as
// 1, attributes as hexadecimal without a prefix), ended by CR LF. Only the staged and aside digits
// differ from EntryFor's names.
std::string Line(const std::string& target)
{
    return target + "\t" + target + ".~zn00000001\t" + target + ".~zo00000002\t1\t20\r\n";
}

// A journal counts as Whole only with the closing "end" line and its CR LF; the Unfinished cases
// below cut exactly there.
std::string Journal(const std::string& lines) { return std::string(kHeader) + "\r\n" + lines + "end\r\n"; }

TEST(Journal, WrittenEntriesReadBackAsTheyWere)
{
    // The cases cover a file that did not exist with attributes 0, the full 32-bit attribute
    // range, and a folder name outside ASCII, which must come back byte for byte.
    const std::vector<journal::Entry> entries = {EntryFor("C:\\Corvenna\\velkor.exe", true, 0x21),
                                                 EntryFor("C:\\Windows\\system32\\gds32.dll", false, 0),
                                                 EntryFor("D:\\Kế toán\\plovres.exe", true, 0xFFFFFFFF)};
    const journal::Reading r = journal::Read(journal::Write(kHeader, entries), kHeader);
    ASSERT_EQ(r.status, journal::Reading::Status::Whole);
    // ignored lists the lines Read left out; a clean round trip leaves none.
    EXPECT_TRUE(r.ignored.empty());
    ASSERT_EQ(r.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(r.entries[i].target, entries[i].target);
        EXPECT_EQ(r.entries[i].staged, entries[i].staged);
        EXPECT_EQ(r.entries[i].aside, entries[i].aside);
        EXPECT_EQ(r.entries[i].existed, entries[i].existed);
        EXPECT_EQ(r.entries[i].attributes, entries[i].attributes);
    }
}

// Lines that must never reach the recovery; the journal around them is
// whole, and the good line after each is still taken.
TEST(Journal, HostileLinesAreLeftOutAndSaid)
{
    // The last case repeats this line, so the duplicate check is what drops it and the count of
    // two still holds.
    const std::string good = Line("C:\\Corvenna\\velkor.exe");
    const std::string t = "C:\\Corvenna\\plovres.exe";
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a NUL inside the target", "C:\\Corvenna\\velkor.exe" + std::string(1, '\0') + "x\tC:\\Corvenna\\velkor.exe" +
                                        std::string(1, '\0') + "x.~zn00000001\tC:\\Corvenna\\velkor.exe" +
                                        std::string(1, '\0') + "x.~zo00000002\t1\t20\r\n"},
        {"a control character", Line("C:\\Corvenna\\vel\x01kor.exe")},
        {"a parent part", Line("C:\\Corvenna\\..\\victim\\y.txt")},
        {"a current-folder part", Line("C:\\Corvenna\\.\\velkor.exe")},
        {"a relative path", Line("Corvenna\\velkor.exe")},
        {"a share", Line("\\\\server\\share\\velkor.exe")},
        {"the device namespace", Line("\\\\?\\C:\\Corvenna\\velkor.exe")},
        {"a device name", Line("C:\\Corvenna\\nul.txt")},
        {"a COM port", Line("C:\\Corvenna\\COM1")},
        {"a stream", Line("C:\\Corvenna\\velkor.exe:evil")},
        {"a trailing dot", Line("C:\\Corvenna\\velkor.exe.")},
        {"forward slashes", Line("C:\\Corvenna/velkor.exe")},
        {"an empty part", Line("C:\\Corvenna\\\\velkor.exe")},
        {"staged file elsewhere", t + "\tC:\\victim\\x.~zn00000001\t" + t + ".~zo00000002\t1\t20\r\n"},
        {"kept-aside file elsewhere", t + "\t" + t + ".~zn00000001\tC:\\victim\\x.~zo00000002\t1\t20\r\n"},
        {"a side name that is the target", t + "\t" + t + "\t" + t + "\t1\t20\r\n"},
        {"too few digits", t + "\t" + t + ".~zn0001\t" + t + ".~zo00000002\t1\t20\r\n"},
        {"not hexadecimal", t + "\t" + t + ".~zn0000000g\t" + t + ".~zo00000002\t1\t20\r\n"},
        {"four fields", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\t1\r\n"},
        {"six fields", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\t1\t20\tx\r\n"},
        {"existed neither 0 nor 1", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\tyes\t20\r\n"},
        {"attributes not hexadecimal", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\t1\t-1\r\n"},
        {"attributes too long", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\t1\t100000000\r\n"},
        {"a line without its CR", t + "\t" + t + ".~zn00000001\t" + t + ".~zo00000002\t1\t20\n"},
        {"a very long target", Line("C:\\" + std::string(40000, 'a'))},
        {"the same target again", good},
    };
    for (const auto& c : cases) {
        // Each bad line sits between two good ones. Still Whole with both good entries proves that
        // one bad line costs only itself. The LF-only case also shows that the reader still finds
        // the line after it.
        const journal::Reading r = journal::Read(Journal(good + c.line + Line(t)), kHeader);
        EXPECT_EQ(r.status, journal::Reading::Status::Whole) << c.what;
        ASSERT_EQ(r.entries.size(), 2u) << c.what;
        EXPECT_EQ(r.entries[0].target, "C:\\Corvenna\\velkor.exe") << c.what;
        EXPECT_EQ(r.entries[1].target, t) << c.what;
        EXPECT_EQ(r.ignored.size(), 1u) << c.what;
    }
}

// Whatever is not a whole journal of ours names nothing to act on.
TEST(Journal, NothingIsTakenFromWhatIsNotAWholeJournal)
{
    // Cutting five bytes removes "end\r\n" entirely; cutting two leaves "end" without its line
    // end. Both are Unfinished, not NotJournal.
    const std::string whole = Journal(Line("C:\\Corvenna\\velkor.exe"));
    const struct {
        const char* what;
        std::string bytes;
        journal::Reading::Status status;
    } cases[] = {
        {"empty", "", journal::Reading::Status::NotJournal},
        {"another header", "Other journal 1\r\n" + Line("C:\\Corvenna\\velkor.exe") + "end\r\n",
         journal::Reading::Status::NotJournal},
        {"the header cut", std::string(kHeader).substr(0, 5), journal::Reading::Status::NotJournal},
        {"a NUL in the header", std::string("Test\0setup journal 1\r\n", 23) + "end\r\n", journal::Reading::Status::NotJournal},
        {"cut before the end line", whole.substr(0, whole.size() - 5), journal::Reading::Status::Unfinished},
        {"the end line without its line end", whole.substr(0, whole.size() - 2), journal::Reading::Status::Unfinished},
        {"NUL bytes where the end should be", whole.substr(0, whole.size() - 5) + std::string(64, '\0'),
         journal::Reading::Status::Unfinished},
        {"larger than any journal", std::string(kHeader) + "\r\n" + std::string(journal::kMaxJournalBytes, 'x') + "\r\nend\r\n",
         journal::Reading::Status::NotJournal},
    };
    // Even an Unfinished journal whose lines are valid gives no entries: a recovery acts only on a
    // Whole one.
    for (const auto& c : cases) {
        const journal::Reading r = journal::Read(c.bytes, kHeader);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(r.entries.empty()) << c.what;
    }
}

TEST(Journal, PlainLocalPaths)
{
    // A lower-case drive, dots inside a name, non-ASCII parts and a device name followed by more
    // letters ("nulx") all pass.
    for (const char* path : {"C:\\Corvenna\\velkor.exe", "d:\\Sổ sách\\a.b.c", "C:\\x", "C:\\Corvenna\\console\\nulx"})
        EXPECT_TRUE(journal::IsPlainLocalPath(path)) << path;
    // Drive-only or rootless forms, a digit for a drive, a trailing backslash or space, wildcards,
    // and device names are refused. A device name is refused even with an extension or as a folder
    // ("con.d").
    for (const char* path : {"", "C:", "C:\\", "C:x", "1:\\x", "C:\\x\\", "C:\\a\\..\\b", "C:\\LPT9.txt", "C:\\aux",
                             "C:\\x ", "C:\\con.d\\x", "C:\\a*b", "C:\\a?b", "C:\\CONOUT$"})
        EXPECT_FALSE(journal::IsPlainLocalPath(path)) << path;
}

TEST(Journal, SideSuffixes)
{
    // Eight and thirty-two hex digits both pass, in either case.
    for (const char* name : {"velkor.exe.~zn0123abcd", "gds32.dll.~zoFFFFFFFF", "x.~zn0123456789abcdef0123456789abcdef"})
        EXPECT_TRUE(journal::HasSideSuffix(name)) << name;
    // A name that is only the suffix, four or thirty-three digits, a non-hex digit or a letter
    // other than n or o after ".~z" all fail.
    for (const char* name : {".~zn0123abcd", "velkor.exe", "velkor.exe.~zn0123", "velkor.exe.~zx0123abcd",
                             "velkor.exe.~zn0123abcg", "x.~zn0123456789abcdef0123456789abcdef0"})
        EXPECT_FALSE(journal::HasSideSuffix(name)) << name;
}

} // namespace
