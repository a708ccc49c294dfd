// Message lookups through the built-in table, in a program without a
// language resource.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/messages/Zpmsgstr.h"

namespace {

// Every text the design gives, as the program must return it.
const std::vector<std::pair<int, std::string>> kTexts = {
    {10096, "US: default"},
    {10098, "Language Neutral"},
    {10101, "Fatal Error in DLL: abort exception"},
    {10102, "Error - no zip file specified!"},
    {10103, "Requested memory not available"},
    {10104, "Error - passwords do NOT match\nPassword ignored"},
    {10106, "Exception in Event handler "},
    {10107, "Was busy, Instructions may have been lost!"},
    {10108, " Busy, Please wait"},
    {10109, "not Active"},
    {10110, "Index (%d) outside range 1..%d"},
    {10112, "Busy + %s"},
    {10113, "Exception in Event "},
    {10118, "DLL Error - Aborting"},
    {10119, "DLL Error - Busy"},
    {10120, "DLL Error - User Cancelled"},
    {10121, "DLL Error - Not enough memory"},
    {10122, "DLL Error - Invalid structure"},
    {10123, "DLL Error - Exception in handler "},
    {10124, "critical DLL Error %d"},
    {10125, " Unknown error %d"},
    {10126, "Skipped %s %d"},
    {10150, "Error - no add password given"},
    {10151, "Error - no extract password given"},
    {10154, "Password"},
    {10155, "Enter Password "},
    {10156, "Confirm Password "},
    {10159, " for file: "},
    {10201, "Seek error reading Zip archive!"},
    {10202, "Unknown error in List() function\n"},
    {10203, "Warning - Error in zip structure!"},
    {10204, "Warning - Garbage at the end of the zipfile!"},
    {10205, "File larger than 4GB"},
    {10206, "Unknown Compression Method"},
    {10220, "&Yes"},
    {10221, "&No"},
    {10222, "&OK"},
    {10223, "&Cancel"},
    {10224, "&Abort"},
    {10225, "&Retry"},
    {10226, "&Ignore"},
    {10227, "CancelAll"},
    {10228, "NoToAll"},
    {10229, "YesToAll"},
    {10301, "Error - no files to zip!"},
    {10306, "Input stream may not be set to the output stream"},
    {10501, "Fatal Error in UnzWork.DLL: abort exception"},
    {10502, "Warning - Unattended Extract: possible not all files extracted"},
    {10504, "Extract directory '%s' must exist"},
    {10650, "Failed to load %s"},
    {10651, "Unable to load %s - It is old or corrupt"},
    {10652, "Loaded %s"},
    {10653, "Unloaded %s"},
    {11001, "Input file does not exist"},
    {11002, "Zip file could not be opened"},
    {11003, "Not a valid drive: %s"},
    {11004, "Drive %s is NOT defined"},
    {11007, "User canceled operation"},
    {11008, "Seek error in input file"},
    {11011, "Error while reading the End Of Central Directory"},
    {11013, "Error while reading a central header"},
    {11015, "A central header signature is wrong"},
    {11017, "Error while reading a central file name"},
    {11022, "Error while reading a file comment"},
    {11036, "This archive is not a valid Zip archive"},
    {11037, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {11038, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {11045, "This is the first file in a backup set,\nplease choose the last file of this set"},
    {11049, "Unknown Error"},
    {11051, "Cannot write to %s"},
    {11401, "*Resetting Archive bit"},
    {11402, "*Copying Zip File"},
    {11403, "*SFX"},
    {11404, "*??"},
    {11405, "*Finalising"},
    {11406, "*Copying"},
    {11407, "*Central Directory"},
    {11408, "*Checking"},
    {11409, "*Loading Directory"},
    {11410, "*Joining split zip file"},
    {11411, "*Splitting zip file"},
};

// Numbers the table carries with texts of its own choosing.
std::vector<int> NumbersWithOwnTexts()
{
    // Numbers listed one by one have texts the test does not pin down. They are checked only for
    // being non-empty and not the missing-number text; the ranges below add the rest.
    std::vector<int> ids = {10097, 10105, 10111, 10302, 10303, 10304, 10307, 10308, 10401, 10402,
                            11005, 11006, 11009, 11010, 11012, 11014, 11016, 11050, 11101, 11102,
                            11201, 11350, 11351, 11500, 11501};
    // Appends every number from first to last, both included; for example, range(10140, 10144)
    // adds the five numbers 10140 to 10144.
    auto range = [&](int first, int last) {
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    };
    range(10140, 10144);
    range(10180, 10186);
    range(10801, 10809);
    range(10901, 10912);
    range(11018, 11021);
    range(11023, 11035);
    range(11039, 11044);
    range(11046, 11048);
    range(11301, 11305);
    range(11307, 11313);
    range(11450, 11457);
    range(11600, 11603);
    return ids;
}

// Compares the whole returned text with every entry of kTexts. Streaming the id names the entry
// that fails, and the loop goes on through the rest.
TEST(ZipLoadStr, GivesEveryTextExactly)
{
    for (const auto& [id, text] : kTexts)
        EXPECT_EQ(ZipLoadStr(id), text) << "message " << id;
}

// Shows that each of these numbers has its own entry in the table, whatever its wording.
TEST(ZipLoadStr, NumbersWithoutAGivenTextStillHaveOne)
{
    for (int id : NumbersWithOwnTexts()) {
        const std::string text = ZipLoadStr(id);
        // A number the table lacks comes back as "Resource missing for <id>", so the absence of
        // that phrase shows the number was found.
        EXPECT_EQ(text.find("Resource missing"), std::string::npos) << "message " << id;
        EXPECT_FALSE(text.empty()) << "message " << id;
    }
}

TEST(ZipLoadStr, MissingNumbersAreNamed)
{
    // Covers the gaps between known numbers (10099, 10100), zero, a negative id, 65535 and a large
    // int. The id is printed in decimal, sign included, so -1 gives "Resource missing for -1".
    for (int id : {10099, 10100, 0, -1, 65535, 2000000000})
        EXPECT_EQ(ZipLoadStr(id), "Resource missing for " + std::to_string(id));
}

TEST(ZipFmtLoadStr, FormatsTheTextWithItsArguments)
{
    // The single %s of message 10650 takes the string argument.
    EXPECT_EQ(ZipFmtLoadStr(10650, {"ZPWork179.dll"}), "Failed to load ZPWork179.dll");
    // Arguments fill the specifiers in order: 12 goes to the first %d and 9 to the second.
    EXPECT_EQ(ZipFmtLoadStr(10110, {12, 9}), "Index (12) outside range 1..9");
    // A braced list and an explicit FormatArg vector give the same text.
    EXPECT_EQ(ZipFmtLoadStr(11038, std::vector<FormatArg>{3}), ZipFmtLoadStr(11038, {3}));
    // The number is put in as it is, before the fixed "th" of the text, so 3 gives "3th".
    EXPECT_EQ(ZipFmtLoadStr(11038, {3}), "This is the 3th disk in a backup set,\nplease insert the last disk of this set");
    // A wrong argument kind shows in the text instead of crashing.
    EXPECT_EQ(ZipFmtLoadStr(10124, {"not a number"}), "critical DLL Error %d");
    // A missing number gives the missing-number text, and its arguments are left unused.
    EXPECT_EQ(ZipFmtLoadStr(10099, {"x"}), "Resource missing for 10099");
}

// Without a language resource, every request, by name, by number, "*" or empty, selects nothing
// and returns "". Message 10222 stays the built-in "&OK".
TEST(SetZipLanguage, TheBuiltInTableNeedsNoSelection)
{
    for (const char* lang : {"US", "1033", "  us", "us-en", "*", "", "VN", "1066", "42"}) {
        EXPECT_EQ(SetZipLanguage(lang), "") << '"' << lang << '"';
        EXPECT_EQ(ZipLoadStr(10222), "&OK");
    }
}

TEST(GetZipLanguage, WithoutALanguageResource)
{
    // Puts the built-in table in force before the current language is read.
    SetZipLanguage("");
    // Index 0 is the language in force. Second argument 0 gives its name text (message 10096), and
    // -1 gives its id in hexadecimal, 0x0409 here.
    EXPECT_EQ(GetZipLanguage(0, 0), "US: default");
    EXPECT_EQ(GetZipLanguage(0, -1), "0x0409");
    // Index 1 asks for the first record of a language resource; with none, both forms give "><".
    EXPECT_EQ(GetZipLanguage(1, 0), "><");
    EXPECT_EQ(GetZipLanguage(1, -1), "><");
    // Other information comes from the system, for the language's locale.
    char english[128] = {};
    // The expected text comes from the system for locale 1033. A LOCALE_* constant as the second
    // argument asks for that item of the language's locale.
    ASSERT_GT(GetLocaleInfoA(1033, LOCALE_SENGLANGUAGE, english, sizeof english), 0);
    EXPECT_EQ(GetZipLanguage(0, LOCALE_SENGLANGUAGE), english);
    // A negative index gives the current language's id, the same as index 0.
    EXPECT_EQ(GetZipLanguage(-3, -1), "0x0409");
}

} // namespace
