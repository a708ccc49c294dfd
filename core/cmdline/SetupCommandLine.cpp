/*
 * Turns a whole command line into a SetupCommandLine and back into an argument string.
 * ParseSetupCommandLine skips the program's name, then reads blank-separated arguments and matches
 * each by its name and by whether it carries an '='. A /D= argument ends the scan and takes the
 * rest of the line through FolderValue. The first bad part goes into error while later switches
 * are still read, but an open quote or a bad folder ends the scan. SetupArguments writes the
 * fields in a fixed order with /D= last, since the folder must take the rest of the line.
 */
#include "core/cmdline/SetupCommandLine.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Only ASCII a to z are folded, so other letters must match exactly.
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i]))
            return false;
    return true;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

// Where the arguments begin: after the program's name, which is quoted
// or ends at the first blank (the system's own rule for it).
size_t SkipProgramName(std::wstring_view line)
{
    size_t i = 0;
    // With a leading quote the name runs to the next quote; when there is none, the whole line is
    // the name and no arguments are read.
    if (i < line.size() && line[i] == L'"') {
        const size_t close = line.find(L'"', 1);
        return close == std::wstring_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && !IsBlank(line[i]))
        ++i;
    return i;
}

// A decimal number that fits 64 bits, nothing else.
std::optional<std::uint64_t> Number(std::wstring_view text)
{
    // At most 19 digits, so the value cannot overflow: nineteen nines is below 2^64. Any 20-digit
    // text is refused, even one that would fit.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
}

// One argument: up to the next blank outside quotes, quotes removed.
// False when a quote is left open.
bool ReadArgument(std::wstring_view line, size_t& pos, std::wstring& out)
{
    bool quoted = false;
    out.clear();
    // A quote toggles quoting wherever it stands, so /LOG="C:\my logs\a" reads as /LOG=C:\my
    // logs\a. pos is left on the blank that ended the argument.
    for (; pos < line.size(); ++pos) {
        const wchar_t c = line[pos];
        if (c == L'"')
            quoted = !quoted;
        else if (IsBlank(c) && !quoted)
            break;
        else
            out += c;
    }
    return !quoted;
}

// The folder: the rest of the line, blanks at its end dropped, one pair of
// enclosing quotes removed. None when it is empty or holds a quote.
std::optional<std::wstring> FolderValue(std::wstring_view rest, bool openedWithQuote)
{
    while (!rest.empty() && IsBlank(rest.back()))
        rest.remove_suffix(1);
    const bool closedWithQuote = !rest.empty() && rest.back() == L'"';
    // openedWithQuote means the quote came before /D=, so only the closing one is left here.
    // Example: "/D=C:\a b" gives C:\a b" and loses its last quote.
    if (openedWithQuote || (rest.size() >= 2 && rest.front() == L'"' && closedWithQuote)) {
        if (!closedWithQuote || rest.size() < (openedWithQuote ? 1u : 2u))
            return std::nullopt;
        rest.remove_suffix(1);
        if (!openedWithQuote)
            rest.remove_prefix(1);
    }
    // Also refuses a value that is empty after its quotes are removed, such as /D="".
    if (rest.empty() || rest.find(L'"') != std::wstring_view::npos)
        return std::nullopt;
    return std::wstring(rest);
}

} // namespace

SetupCommandLine ParseSetupCommandLine(std::wstring_view line)
{
    SetupCommandLine command;
    size_t pos = SkipProgramName(line);
    while (true) {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        const std::wstring_view rest = line.substr(pos);
        const bool quote = rest.front() == L'"';
        // The switch may itself follow a quote, which shifts the value's offset from 3 to 4.
        if (StartsWithNoCase(rest.substr(quote ? 1 : 0), L"/D=")) {
            command.folder = FolderValue(rest.substr(quote ? 4 : 3), quote);
            if (!command.folder && command.error.empty())
                command.error = std::wstring(rest);
            // The folder is the rest of the line, so nothing after /D= is read as a switch.
            break;
        }
        std::wstring argument;
        if (!ReadArgument(line, pos, argument)) {
            if (command.error.empty())
                command.error = std::wstring(rest);
            break;
        }
        const size_t equals = argument.find(L'=');
        const std::wstring_view name = std::wstring_view(argument).substr(0, equals);
        const std::wstring_view value =
            equals == std::wstring::npos ? std::wstring_view() : std::wstring_view(argument).substr(equals + 1);
        bool good = true;
        // A bare switch must carry no '='; /S=1 falls through to the else branch and is bad.
        if (equals == std::wstring::npos && EqualsNoCase(name, L"/S")) {
            command.silent = true;
        } else if (equals == std::wstring::npos && EqualsNoCase(name, L"/UNINSTALL")) {
            command.uninstall = true;
        } else if (equals == std::wstring::npos && EqualsNoCase(name, L"/?")) {
            command.help = true;
        } else if (equals != std::wstring::npos && EqualsNoCase(name, L"/LOG")) {
            // An empty value or a second /LOG is bad, and the first file is kept.
            good = !value.empty() && !command.logFile;
            if (good)
                command.logFile = std::wstring(value);
        } else if (equals != std::wstring::npos && EqualsNoCase(name, L"/HANDOFF")) {
            // Example: /HANDOFF=12:34 gives process 12 and pipe 34. Without a colon the pipe stays
            // unset and the argument is bad, even though the process number may be stored.
            const size_t colon = value.find(L':');
            command.handOffProcess = Number(value.substr(0, colon));
            command.handOffPipe =
                colon == std::wstring_view::npos ? std::nullopt : Number(value.substr(colon + 1));
            good = command.handOffProcess && command.handOffPipe;
        } else {
            good = false;
        }
        // The first wrong argument is the one named; the rest are still
        // read, so that a silent run stays silent when it fails.
        if (!good && command.error.empty())
            command.error = argument;
    }
    return command;
}

std::wstring SetupArguments(const SetupCommandLine& command)
{
    std::wstring out;
    const auto add = [&out](const std::wstring& argument) {
        if (!out.empty())
            out += L' ';
        out += argument;
    };
    if (command.uninstall)
        add(L"/UNINSTALL");
    if (command.silent)
        add(L"/S");
    if (command.help)
        add(L"/?");
    if (command.logFile)
        add(L"/LOG=\"" + *command.logFile + L"\"");
    if (command.handOffProcess && command.handOffPipe)
        add(L"/HANDOFF=" + std::to_wstring(*command.handOffProcess) + L":" + std::to_wstring(*command.handOffPipe));
    if (command.folder)
        add(L"/D=" + *command.folder);
    return out;
}
