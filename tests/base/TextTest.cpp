// Wide text to an 8-bit code page only where it comes back exactly, and the
// form code page 1258 holds Vietnamese letters in (base letter and combining
// tone mark). The code pages are named, so the table holds on any machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/Text.h"

namespace {

struct Spelling {
    const char* name;
    unsigned codePage;
    const wchar_t* text;
    const char* exact;   // WideToMultiByteExact; null: none
    const char* spelled; // WideToMultiByteSpelled; null: none
};

const Spelling kSpellings[] = {
    {"letters the page has", 1258, L"C:\\T\u00E0i ch\u00EDnh", "C:\\T\xE0i ch\xEDnh", "C:\\T\xE0i ch\xEDnh"},
    {"tone mark over a circumflex", 1258, L"C:\\K\u1EBF to\u00E1n", nullptr, "C:\\K\xEA\xEC to\xE1n"},
    {"tilde over a circumflex", 1258, L"Nguy\u1EC5n", nullptr, "Nguy\xEA\xDEn"},
    // a, dot below, circumflex: the circumflex is the mark the page composes.
    {"dot below under a circumflex", 1258, L"\u1EAD", nullptr, "\xE2\xF2"},
    {"marks typed apart from the letter", 1258, L"Ke\u0302\u0301", nullptr, "K\xEA\xEC"},
    {"already in the page's form", 1258, L"K\u00EA\u0301", "K\xEA\xEC", "K\xEA\xEC"},
    // The system's best fit would give "A": another folder.
    {"fullwidth letter", 1258, L"C:\\\uFF21", nullptr, nullptr},
    {"fullwidth letter at 1252", 1252, L"C:\\\uFF21", nullptr, nullptr},
    {"no such letter at all", 1258, L"C:\\\u8868", nullptr, nullptr},
    {"no combining marks at 1252", 1252, L"K\u1EBF", nullptr, nullptr},
    {"the double-byte page", 932, L"C:\\\u8868", "C:\\\x95\x5C", "C:\\\x95\x5C"},
    {"empty", 1258, L"", "", ""},
};

TEST(Text, ConvertsOnlyWhatComesBackExactly)
{
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.name);
        const std::optional<std::string> exact = WideToMultiByteExact(s.codePage, s.text);
        const std::optional<std::string> spelled = WideToMultiByteSpelled(s.codePage, s.text);
        EXPECT_EQ(exact, s.exact ? std::optional<std::string>(s.exact) : std::nullopt);
        EXPECT_EQ(spelled, s.spelled ? std::optional<std::string>(s.spelled) : std::nullopt);
    }
}

TEST(Text, Utf8IsDecodedOnlyWhenValid)
{
    EXPECT_EQ(Utf8ToWideExact("caf\xC3\xA9"), std::optional<std::wstring>(L"caf\u00E9"));
    EXPECT_EQ(Utf8ToWideExact("caf\xE9"), std::nullopt);
    EXPECT_EQ(Utf8ToWideExact("\xED\xA0\x80"), std::nullopt); // a surrogate written as UTF-8
}

} // namespace
