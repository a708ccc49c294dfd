// Language selection in a program that carries a language resource (see
// CMakeLists.txt): VN (1066), EN (1033, not the built-in table) and a
// damaged FR record, in that order.

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

#include "base/Text.h"
#include "archive/messages/Zpmsgstr.h"

namespace {

// The Vietnamese texts as the component sees them: in the ANSI code page.
std::string Vn(const wchar_t* text) { return WideToAnsi(text); }

class Languages : public ::testing::Test {
protected:
    void TearDown() override { SetZipLanguage(""); }
};

struct Selection {
    const char* lang;
    const char* selected;
};

std::ostream& operator<<(std::ostream& os, const Selection& s) { return os << '"' << s.lang << '"'; }

class SelectVietnamese : public ::testing::TestWithParam<Selection> {
protected:
    void TearDown() override { SetZipLanguage(""); }
};

TEST_P(SelectVietnamese, ByNameNumberOrPrimaryLanguage)
{
    EXPECT_EQ(SetZipLanguage(GetParam().lang), GetParam().selected);
    EXPECT_EQ(GetZipLanguage(0, 0), "VN");
    EXPECT_EQ(GetZipLanguage(0, -1), "0x042A");
    EXPECT_EQ(ZipLoadStr(10222), Vn(L"&Đồng ý"));
}

INSTANTIATE_TEST_SUITE_P(Requests, SelectVietnamese,
                         ::testing::Values(Selection{"VN", "VN"}, Selection{"  vn", "VN"}, Selection{"Vn: Tieng Viet", "VN"},
                                           Selection{"1066", "VN"}, Selection{"42", "VN"}));

TEST_F(Languages, MissingNumbersComeFromTheBuiltInTable)
{
    ASSERT_EQ(SetZipLanguage("VN"), "VN");
    EXPECT_EQ(ZipLoadStr(10096), Vn(L"VN: Tiếng Việt"));
    EXPECT_EQ(ZipFmtLoadStr(10650, {"ZPWork179.dll"}), Vn(L"Không nạp được ZPWork179.dll"));
    EXPECT_EQ(ZipLoadStr(10651), "Unable to load %s - It is old or corrupt");
    EXPECT_EQ(ZipLoadStr(10224), "&Abort");
    EXPECT_EQ(ZipLoadStr(10099), "Resource missing for 10099");
}

TEST_F(Languages, EnglishByNumberIsTheBuiltInTable)
{
    // By name the other English table is found ...
    EXPECT_EQ(SetZipLanguage("en"), "EN");
    EXPECT_EQ(ZipLoadStr(10222), "&Okay");
    // ... but 1033, US, and the user's locale when it is 1033, mean the
    // built-in one, whatever the resource holds.
    for (const char* lang : {"1033", "US", " us"}) {
        EXPECT_EQ(SetZipLanguage(lang), "") << lang;
        EXPECT_EQ(ZipLoadStr(10222), "&OK") << lang;
        EXPECT_EQ(GetZipLanguage(0, 0), "US: default") << lang;
    }
    if (LANGIDFROMLCID(GetUserDefaultLCID()) == 1033) {
        EXPECT_EQ(SetZipLanguage("*"), "");
        EXPECT_EQ(ZipLoadStr(10222), "&OK");
    } else {
        // Elsewhere "*" is the user's language: the same as asking by number.
        const std::string byNumber = SetZipLanguage(std::to_string(LANGIDFROMLCID(GetUserDefaultLCID())));
        EXPECT_EQ(SetZipLanguage("*"), byNumber);
    }
}

TEST_F(Languages, ADamagedOrMissingRecordSelectsNothing)
{
    for (const char* lang : {"FR", "1036", "DE", "7", "x"}) {
        ASSERT_EQ(SetZipLanguage("VN"), "VN");
        // Every selection starts by dropping the previous one.
        EXPECT_EQ(SetZipLanguage(lang), "") << lang;
        EXPECT_EQ(GetZipLanguage(0, 0), "US: default") << lang;
        EXPECT_EQ(ZipLoadStr(10222), "&OK") << lang;
    }
}

TEST_F(Languages, RecordsOfTheResourceByIndex)
{
    EXPECT_EQ(GetZipLanguage(1, 0), "VN");
    EXPECT_EQ(GetZipLanguage(2, 0), "EN");
    EXPECT_EQ(GetZipLanguage(3, 0), "FR"); // listed, though it does not load
    EXPECT_EQ(GetZipLanguage(4, 0), "><");
    EXPECT_EQ(GetZipLanguage(1, -1), "0x042A");
    EXPECT_EQ(GetZipLanguage(3, -1), "0x040C");
    EXPECT_EQ(GetZipLanguage(4, -1), "><");
    char vietnamese[128] = {};
    ASSERT_GT(GetLocaleInfoA(1066, LOCALE_SENGLANGUAGE, vietnamese, sizeof vietnamese), 0);
    EXPECT_EQ(GetZipLanguage(1, LOCALE_SENGLANGUAGE), vietnamese);
}

} // namespace
