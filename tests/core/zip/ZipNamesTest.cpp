// Paths and name matching of the archive component, as case tables.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/text/MultiByte.h"
#include "core/zip/ZipNames.h"

namespace {

struct DelimitCase {
    const char* path;
    bool want;
    const char* expected;
};
std::ostream& operator<<(std::ostream& os, const DelimitCase& c)
{
    return os << "DelimitPath(\"" << c.path << "\", " << c.want << ")";
}
class Delimit : public ::testing::TestWithParam<DelimitCase> {};
TEST_P(Delimit, Path) { EXPECT_EQ(DelimitPath(GetParam().path, GetParam().want), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, Delimit,
    ::testing::Values(DelimitCase{"C:\\data", true, "C:\\data\\"},
                      DelimitCase{"a/b", true, "a/b/"},               // keeps the separator in use
                      DelimitCase{"a\\b/c", true, "a\\b/c/"},         // the last one seen
                      DelimitCase{"C:\\data\\\\", false, "C:\\data\\"}, // only one removed
                      DelimitCase{"C:\\data\\", true, "C:\\data\\"},
                      DelimitCase{"C:\\data", false, "C:\\data"},
                      DelimitCase{"", true, "\\"},
                      DelimitCase{"", false, ""}));

struct ConcatCase {
    const char* path;
    const char* tail;
    const char* expected;
};
std::ostream& operator<<(std::ostream& os, const ConcatCase& c)
{
    return os << "PathConcat(\"" << c.path << "\", \"" << c.tail << "\")";
}
class Concat : public ::testing::TestWithParam<ConcatCase> {};
TEST_P(Concat, Joins) { EXPECT_EQ(PathConcat(GetParam().path, GetParam().tail), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, Concat,
    ::testing::Values(ConcatCase{"C:\\a\\", "\\b", "C:\\a\\b"}, ConcatCase{"C:\\a", "b", "C:\\a\\b"},
                      ConcatCase{"C:\\a\\", "b", "C:\\a\\b"}, ConcatCase{"C:\\a", "\\b", "C:\\a\\b"},
                      ConcatCase{"C:", "b", "C:b"}, ConcatCase{"", "b", "b"}, ConcatCase{"C:\\a", "", "C:\\a"}));

struct MatchCase {
    const char* spec;
    const char* name;
    bool expected;
};
std::ostream& operator<<(std::ostream& os, const MatchCase& c)
{
    return os << "FileNameMatch(\"" << c.spec << "\", \"" << c.name << "\")";
}
class Match : public ::testing::TestWithParam<MatchCase> {};
TEST_P(Match, Name) { EXPECT_EQ(FileNameMatch(GetParam().spec, GetParam().name), GetParam().expected); }
INSTANTIATE_TEST_SUITE_P(Cases, Match,
    ::testing::Values(MatchCase{"*.exe", "report.EXE", true}, MatchCase{"*.*", "README", true},
                      MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
                      MatchCase{"a", "a.b.txt", false}, MatchCase{"dir/*.txt", "dir\\x.txt", true},
                      MatchCase{"*.txt", "notes.txt.bak", false},   // the extension is after the last dot
                      MatchCase{"*.txt", "dir.d\\notes", false},    // a dot in a folder is no extension
                      MatchCase{"r*e.txt", "readme.txt", true},     // star before the extension
                      MatchCase{"*me*", "readme.txt", true},        // no dot in spec: whole names
                      MatchCase{"a*b*c", "aXbYbZc", true},          // only the last star retried
                      MatchCase{"a*bc", "abcbc", true},
                      MatchCase{"a*", "a", true},                   // trailing stars match nothing
                      MatchCase{"a**", "abc", true},
                      MatchCase{"?", "a.", false},                  // "?" against the dot: no spec dot, "a." longer
                      MatchCase{"?.", "a.", true},
                      MatchCase{"ab", "abc", false},                // pattern used up with text left
                      MatchCase{"abc", "ab", false},
                      MatchCase{"*.", "readme", false},             // only ".*" stands for "no extension"
                      MatchCase{"readme*", "README.TXT", true},
                      MatchCase{"readme", "readme.txt", false},
                      MatchCase{"", "a", false}, MatchCase{"a", "", false}));

TEST(NameHelpers, SlashesAndWildcards)
{
    EXPECT_EQ(SetSlash("a/b\\c", 0), "a\\b\\c");
    EXPECT_EQ(SetSlash("a/b\\c", 1), "a/b/c");
    EXPECT_TRUE(IsWild("a*"));
    EXPECT_TRUE(IsWild("?"));
    EXPECT_FALSE(IsWild("abc"));
}

// In a double-byte code page, 0x5C ("\") and 0x2A ("*") also occur as
// trail bytes; they must never count as a separator or a wildcard.
TEST(NameHelpers, TrailBytesAreNeverSeparatorsOrWildcards)
{
    SetLeadByteRangeForTesting(0x81, 0x9F);
    const std::string dbcsBackslash = "x\x81\\";
    const std::string dbcsStar = "\x81*";
    EXPECT_EQ(DelimitPath(dbcsBackslash, false), dbcsBackslash);
    EXPECT_EQ(DelimitPath(dbcsBackslash, true), dbcsBackslash + "\\");
    EXPECT_FALSE(IsWild(dbcsStar));
    EXPECT_EQ(SetSlash("\x81/", 1), "\x81/");
    EXPECT_TRUE(FileNameMatch("?", "\x81\x40"));          // one character, two bytes
    EXPECT_FALSE(FileNameMatch("\x81\x40", "\x81\x41"));
    EXPECT_TRUE(FileNameMatch("*\x81\x40.txt", "ab\x81\x40.txt"));
    EXPECT_EQ(PathConcat("a\x81\\", "b"), "a\x81\\\\b");  // the trail byte is no separator
    SetLeadByteRangeForTesting(1, 0);
}

} // namespace
