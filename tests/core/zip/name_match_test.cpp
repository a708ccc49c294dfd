// Pattern matching, as a table of pattern, entry name and
// whether they match.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/zip/name_match.h"
#include "core/zip/ZipNames.h"

namespace {

struct MatchCase {
    std::string spec;
    std::string name;
    bool matches;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c)
{
    return os << '"' << c.spec << "\" vs \"" << c.name << "\" -> " << (c.matches ? "match" : "no match");
}

class NameMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatch, Table)
{
    EXPECT_EQ(MatchesSpec(GetParam().spec, GetParam().name), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Specs, NameMatch,
    ::testing::Values(
        // Extension parts are compared on their own, so "*.txt" reaches
        // into folders.
        MatchCase{"*.txt", "docs/readme.txt", true}, MatchCase{"*.txt", "readme", false},
        MatchCase{"*.txt", "readme.txt.bak", false}, MatchCase{"*.t?t", "a.txt", true},
        // Without a ".", only a name without "." or a trailing "*" match.
        MatchCase{"readme", "readme", true}, MatchCase{"readme", "readme.txt", false},
        MatchCase{"readme*", "readme", true}, MatchCase{"readme*", "readme.txt", true},
        MatchCase{"?eadme", "readme", true}, MatchCase{"docs/*", "docs/sub/a.txt", true},
        // Case and separators do not matter.
        MatchCase{"DOCS\\README.TXT", "docs/readme.txt", true}, MatchCase{"docs/*.TXT", "Docs\\Readme.txt", true},
        MatchCase{"*.*", "a.b", true}, MatchCase{"*.*", "ab", false},
        MatchCase{"", "anything", false},
        // Many stars cost no more than a pass per star.
        MatchCase{"*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
        // The ";" form: folder, name and extension apart.
        MatchCase{";docs/*.txt", "docs/readme.txt", true}, MatchCase{";docs/*.txt", "other/readme.txt", false}));

TEST(NameMatch, WildcardsAreRecognised)
{
    EXPECT_TRUE(IsWild("*.txt"));
    EXPECT_TRUE(IsWild("a?c"));
    EXPECT_FALSE(IsWild("readme.txt"));
}

} // namespace
