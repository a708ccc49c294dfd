// Formatting message texts with arguments. The format comes from a table
// and may be wrong; a wrong or missing argument must show, never crash.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/messages/message_format.h"

namespace {

struct FormatCase {
    const char* label;
    std::string format;
    std::vector<FormatArg> args;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.label; }

class FormatMessageTextCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatMessageTextCases, Formats)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatMessageText(c.format, c.args.data(), c.args.size()), c.expected);
}

const char* const kNull = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Texts, FormatMessageTextCases,
    ::testing::Values(
        FormatCase{"TextArgument", "Failed to load %s", {"ZPWork179.dll"}, "Failed to load ZPWork179.dll"},
        FormatCase{"TwoNumbers", "Index (%d) outside range 1..%d", {7, 5}, "Index (7) outside range 1..5"},
        FormatCase{"TextAndNumber", "Skipped %s %d", {std::string("a.txt"), -3}, "Skipped a.txt -3"},
        FormatCase{"PrecisionOne", "%.1d|%.1d", {0, 42}, "0|42"},
        FormatCase{"WidthFlagsAndHex", "[%5d|%-4s|%03d|%x|%X]", {42, "ab", 7, 255, -1}, "[   42|ab  |007|ff|FFFFFFFF]"},
        FormatCase{"VersionDigits", " %d.%2.2d.%2.2d.%2.2d ", {1, 79, 8, 1}, " 1.79.08.01 "},
        FormatCase{"LongNumbers", "%d %u", {INT64_MIN, 4294967295u}, "-9223372036854775808 4294967295"},
        FormatCase{"PercentSign", "100%% done", {}, "100% done"},
        FormatCase{"NullText", "[%s]", {kNull}, "[]"},
        FormatCase{"ExtraArgumentsIgnored", "no conversions", {1, "x"}, "no conversions"},
        // Wrong or missing arguments stay visible as written.
        FormatCase{"TextForNumber", "critical DLL Error %d", {"oops"}, "critical DLL Error %d"},
        FormatCase{"NumberForText", "Loaded %s", {179}, "Loaded %s"},
        FormatCase{"MissingArgument", "%s and %s", {"one"}, "one and %s"},
        FormatCase{"WrongKindStillUsesItsArgument", "%d %s", {"a", "b"}, "%d b"},
        // Conversions this formatter does not know are text, not a call of
        // the C formatter with the wrong argument.
        FormatCase{"UnknownConversions", "%n %p %c %f %ls", {1, 2, 3, 4, 5}, "%n %p %c %f %ls"},
        FormatCase{"LoneAndTrailingPercent", "50% of %", {}, "50% of %"},
        FormatCase{"HugeWidth", "%99999999d", {1}, "%99999999d"},
        FormatCase{"MeaninglessFlagsDropped", "%#d %+s %0s", {5, "a", "b"}, "5 a b"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
