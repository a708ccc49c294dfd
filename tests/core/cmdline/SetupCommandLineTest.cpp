// The setup's command line as administrators and deployment tools write it:
// what each line asks for, and the lines that must run nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/cmdline/SetupCommandLine.h"
#include "tests/support/CaseName.h"

namespace {

// One well-formed line and everything the parser should make of it; a null folder or log means
// that switch must be left unset.
struct Case {
    const char* label;
    const wchar_t* line;
    bool silent;
    bool uninstall;
    bool help;
    const wchar_t* folder; // null: none given
    const wchar_t* log;    // null: none given
};

// The folder rows show that /D= takes the rest of the line with its trailing blanks trimmed. Inner
// blanks, a doubled final backslash and even a later "/S" all stay part of the folder.
const Case kWellFormed[] = {
    {"no arguments", L"Setup.exe", false, false, false, nullptr, nullptr},
    {"quoted program name with blanks", L"\"C:\\My Downloads\\Setup.exe\"  ", false, false, false, nullptr, nullptr},
    {"silent", L"Setup.exe /S", true, false, false, nullptr, nullptr},
    {"letter case does not matter", L"Setup.exe /s /Uninstall", true, true, false, nullptr, nullptr},
    {"silent uninstall as the quiet command", L"\"C:\\Corvenna\\OstrakineSetup.exe\" /UNINSTALL /S", true, true, false,
     nullptr, nullptr},
    {"usage", L"Setup.exe /?", false, false, true, nullptr, nullptr},
    {"folder with blanks, rest of the line", L"Setup.exe /S /D=C:\\Program Files\\Kế toán  ", true, false, false,
     L"C:\\Program Files\\Kế toán", nullptr},
    {"folder quoted after the switch", L"Setup.exe /D=\"C:\\Kế toán\"", false, false, false, L"C:\\Kế toán", nullptr},
    {"folder switch quoted whole", L"Setup.exe /S \"/D=C:\\Kế toán\"", true, false, false, L"C:\\Kế toán", nullptr},
    {"folder keeps its trailing backslash for the window's rule", L"Setup.exe /D=D:\\Acc\\\\", false, false, false,
     L"D:\\Acc\\\\", nullptr},
    {"a switch-like word inside the folder is the folder's", L"Setup.exe /D=C:\\a /S", false, false, false,
     L"C:\\a /S", nullptr},
    {"log quoted", L"Setup.exe /LOG=\"C:\\my logs\\setup.log\" /S", true, false, false, nullptr,
     L"C:\\my logs\\setup.log"},
    {"log switch quoted whole, with the window", L"Setup.exe \"/log=C:\\my logs\\nhật ký.log\"", false, false, false,
     nullptr, L"C:\\my logs\\nhật ký.log"},
    {"all of them", L"Setup.exe /UNINSTALL /LOG=C:\\l.txt /S /D=E:\\App", true, true, false, L"E:\\App",
     L"C:\\l.txt"},
};

class WellFormed : public ::testing::TestWithParam<Case> {};

TEST_P(WellFormed, AsksForWhatItSays)
{
    const Case& c = GetParam();
    const SetupCommandLine command = ParseSetupCommandLine(c.line);
    // On failure, the parser's error text is printed beside the expectation, so the row that broke
    // names the offending part.
    EXPECT_FALSE(command.Malformed()) << ::testing::PrintToString(command.error);
    EXPECT_EQ(command.silent, c.silent);
    EXPECT_EQ(command.uninstall, c.uninstall);
    EXPECT_EQ(command.help, c.help);
    EXPECT_EQ(command.folder, c.folder ? std::optional<std::wstring>(c.folder) : std::nullopt);
    EXPECT_EQ(command.logFile, c.log ? std::optional<std::wstring>(c.log) : std::nullopt);
    // No row here carries /HANDOFF=, so a hand-over must stay unset on every ordinary line.
    EXPECT_FALSE(command.handOffProcess);
}

INSTANTIATE_TEST_SUITE_P(Lines, WellFormed, ::testing::ValuesIn(kWellFormed), CaseName());

struct Bad {
    const char* label;
    const wchar_t* line;
    const wchar_t* error; // the part named as wrong
    // Silent is still expected when /S comes after the bad word, so parsing goes on past the first
    // error. In "log quote left open", /S sits inside the open quote, is swallowed into the error
    // and leaves silent false.
    bool silent = false;  // still known, so that the failure stays silent
};

// Each row pairs a line with the exact token reported, for instance "/D" alone when the equals
// sign is missing, or the second /LOG= when the log is given twice.
const Bad kMalformed[] = {
    {"unknown switch", L"Setup.exe /S /quiet", L"/quiet", true},
    {"unknown switch before the silent one", L"Setup.exe /quiet /S", L"/quiet", true},
    {"a word that is no switch", L"Setup.exe install", L"install"},
    {"an msiexec-style switch", L"Setup.exe -S", L"-S"},
    {"silent with a value", L"Setup.exe /S=1", L"/S=1"},
    {"folder switch without its equals sign", L"Setup.exe /D C:\\a", L"/D"},
    {"empty folder", L"Setup.exe /S /D=", L"/D=", true},
    {"folder of blanks only", L"Setup.exe /D=   ", L"/D=   "},
    {"folder with a quote inside", L"Setup.exe /D=C:\\a\"b", L"/D=C:\\a\"b"},
    {"folder switch quoted but never closed", L"Setup.exe \"/D=C:\\a b", L"\"/D=C:\\a b"},
    {"empty log", L"Setup.exe /LOG= /S", L"/LOG=", true},
    {"log given twice", L"Setup.exe /LOG=a.txt /LOG=b.txt", L"/LOG=b.txt"},
    {"log quote left open", L"Setup.exe /LOG=\"C:\\a b /S", L"/LOG=\"C:\\a b /S"},
    {"hand-over without its pipe", L"Setup.exe /HANDOFF=12", L"/HANDOFF=12"},
    {"hand-over with no number", L"Setup.exe /HANDOFF=x:1", L"/HANDOFF=x:1"},
};

class Malformed : public ::testing::TestWithParam<Bad> {};

TEST_P(Malformed, NamesTheWrongPart)
{
    const SetupCommandLine command = ParseSetupCommandLine(GetParam().line);
    // Malformed() is expected true, and the error must equal the named part exactly, not merely
    // contain it.
    EXPECT_TRUE(command.Malformed());
    EXPECT_EQ(command.error, GetParam().error);
    EXPECT_EQ(command.silent, GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(Lines, Malformed, ::testing::ValuesIn(kMalformed), CaseName());

// What a hand-over passes on reads back as the same request, the folder
// still last and whole.
TEST(SetupArguments, ReadBackAsTheSameRequest)
{
    SetupCommandLine command;
    command.uninstall = true;
    command.silent = true;
    command.logFile = L"C:\\my logs\\nhật ký.log";
    command.handOffProcess = 1234;
    // 4294967295 is the largest 32-bit unsigned value, so the pipe number must survive the round
    // trip at full width.
    command.handOffPipe = 4294967295u;
    // The folder is assigned last here, but the round trip only works if SetupArguments writes it
    // last. That is because /D= swallows everything after it, as the "switch-like word inside the
    // folder" row shows.
    command.folder = L"C:\\Program Files\\Kế toán";
    // A quoted program path with blanks goes in front because the parser skips the first token.
    // SetupArguments yields only what follows it.
    const SetupCommandLine again = ParseSetupCommandLine(L"\"C:\\T\\OstrakineSetup.exe\" " + SetupArguments(command));
    EXPECT_FALSE(again.Malformed());
    EXPECT_TRUE(again.uninstall && again.silent && !again.help);
    EXPECT_EQ(again.logFile, command.logFile);
    EXPECT_EQ(again.handOffProcess, command.handOffProcess);
    EXPECT_EQ(again.handOffPipe, command.handOffPipe);
    EXPECT_EQ(again.folder, command.folder);
}

} // namespace
