/*
 * Reads a build manifest line by line into ManifestEntry records and checks every field as it
 * goes. ReadManifest splits each line into fields, hands them to small parsers that throw a Fault
 * prefixed with "file:line", then checks how the fields fit together. The first fault ends the
 * read and no partial list is returned. Dates and times are packed here into 16-bit MS-DOS fields
 * so that later stages copy them as they are.
 */
#include "tools/mkpayload/Manifest.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// The only flag bits the manifest accepts: bit 0 for encryption and bits 1 and 2 for Deflate's
// options.
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kDeflateOptionFlags = 0x0006;

class Fault : public std::runtime_error {
public:
    Fault(const std::string& location, const std::string& message)
        : std::runtime_error(location + ": " + message) {}
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The caller passes a non-empty token, so front() and back() below are valid. The character test
// rejects blanks, control characters and backslashes.
void CheckName(const std::string& name, const std::string& where)
{
    if (name.size() > 0xFFFF)
        throw Fault(where, "stored name longer than 65535 bytes");
    for (char c : name)
        if (c < 0x21 || c > 0x7E || c == '\\')
            throw Fault(where, "stored name \"" + name + "\" must be printable ASCII with \"/\" as separator");
    if (name.front() == '/')
        throw Fault(where, "stored name \"" + name + "\" must not start with \"/\"");
    // Every part between slashes must be a real name: an empty part, "." or
    // ".." would let an extractor write outside its folder or collapse two
    // entries into one.
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    // A trailing "/" was already cut off, so "a/b/" checks the parts "a" and "b", while "a//"
    // leaves an empty last part and is refused.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = body.find('/', start);
        const std::string part = body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            throw Fault(where, "stored name \"" + name + "\" has an empty, \".\" or \"..\" part");
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
}

Method ParseMethod(const std::string& text, const std::string& where)
{
    if (text == "store")
        return Method::Stored;
    if (text == "deflate")
        return Method::Deflated;
    throw Fault(where, "method \"" + text + "\" is neither \"store\" nor \"deflate\"");
}

std::uint16_t ParseFlags(const std::string& text, const std::string& where)
{
    // A length of 3 to 6 allows one to four hex digits, so the value always fits 16 bits.
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        throw Fault(where, "flags \"" + text + "\" must be hex like 0x0003");
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw Fault(where, "flags \"" + text + "\" must be hex like 0x0003");
        // For example, "0x0003" gives 3, while "0x8" parses to 8 and is then refused because bit 3
        // is outside the allowed mask.
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if ((value & ~std::uint32_t{kEncryptedFlag | kDeflateOptionFlags}) != 0)
        throw Fault(where, "flags \"" + text + "\" hold bits the writer does not produce");
    return static_cast<std::uint16_t>(value);
}

// Has no checks of its own: the caller has already proved with Matches that every character in the
// range is a digit.
int ParseNumber(const std::string& text, std::size_t pos, std::size_t digits)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + digits; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// The text must match the pattern's length exactly, so "2024-1-05" fails because a digit position
// meets "-".
bool Matches(const std::string& text, const char* pattern)
{
    // pattern: 'd' a digit, anything else itself
    std::size_t i = 0;
    for (; pattern[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    return i == text.size();
}

std::uint16_t ParseDate(const std::string& text, const std::string& where)
{
    if (!Matches(text, "dddd-dd-dd"))
        throw Fault(where, "date \"" + text + "\" must be YYYY-MM-DD");
    const int year = ParseNumber(text, 0, 4), month = ParseNumber(text, 5, 2), day = ParseNumber(text, 8, 2);
    // February is given 29 days here, and the leap-year test below refuses day 29 in other years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap))
        throw Fault(where, "date \"" + text + "\" is not a day from 1980-01-01 to 2107-12-31");
    // The year offset takes 7 bits (0 to 127), which is why years past 2107 are refused. A year 20
    // above 1980, month 3 and day 15 packs to (20<<9)|(3<<5)|15 = 10351.
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t ParseTime(const std::string& text, const std::string& where)
{
    if (!Matches(text, "dd:dd:dd"))
        throw Fault(where, "time \"" + text + "\" must be HH:MM:SS");
    const int hour = ParseNumber(text, 0, 2), minute = ParseNumber(text, 3, 2), second = ParseNumber(text, 6, 2);
    if (hour > 23 || minute > 59 || second > 59)
        throw Fault(where, "time \"" + text + "\" is not a time of day");
    if (second % 2 != 0)
        throw Fault(where, "time \"" + text + "\" has odd seconds, which an MS-DOS time cannot hold");
    // Seconds are stored halved in 5 bits, so 13:45:30 packs to (13<<11)|(45<<5)|15 = 28079.
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The trailing "/" is kept so that plain concatenation forms the path: "cfg/list.txt" gives
    // "cfg/", and a path with no "/" gives an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::vector<ManifestEntry> ReadManifest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open the manifest");

    const std::string folder = FolderOf(path);
    std::vector<ManifestEntry> entries;
    std::set<std::string> seen; // lower case: Windows folds case when it extracts
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Strips the CR so that manifests with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string where = path + ":" + std::to_string(number);
        std::istringstream fields(line);
        std::string first;
        // A line with no token is blank. Only a first token that begins with "#" makes a comment
        // line.
        if (!(fields >> first) || first[0] == '#')
            continue;

        ManifestEntry e;
        e.location = where;
        e.name = first;
        std::string method, flags, date, time;
        if (!(fields >> method >> flags >> date >> time))
            throw Fault(where, "expected <name> <method> <flags> <date> <time> <source>");
        std::string source;
        // The source is the rest of the line after leading blanks, so it may contain spaces;
        // trailing blanks are trimmed below.
        std::getline(fields >> std::ws, source);
        while (!source.empty() && (source.back() == ' ' || source.back() == '\t'))
            source.pop_back();
        if (source.empty())
            throw Fault(where, "the source is missing (\"-\" for a folder entry)");

        CheckName(e.name, where);
        e.method = ParseMethod(method, where);
        e.flags = ParseFlags(flags, where);
        e.dosDate = ParseDate(date, where);
        e.dosTime = ParseTime(time, where);

        // Folder and file rules are checked only after every field has parsed, so a malformed
        // field is always reported first.
        if ((e.flags & kDeflateOptionFlags) != 0 && e.method != Method::Deflated)
            throw Fault(where, "compression-option flags belong to deflated entries only");
        if (e.IsFolder()) {
            if (source != "-")
                throw Fault(where, "a folder entry takes \"-\" as its source");
            if (e.method != Method::Stored)
                throw Fault(where, "a folder entry is stored, not deflated");
            if (e.IsEncrypted())
                throw Fault(where, "a folder entry has no data to encrypt");
        } else {
            if (source == "-")
                throw Fault(where, "a file entry needs a source file");
            // A source starting with "/" is used as given; any other source is joined to the
            // manifest's folder.
            e.source = source.front() == '/' ? source : folder + source;
        }

        // "A.txt" and "a.TXT" count as the same name here.
        if (!seen.insert(Lower(e.name)).second)
            throw Fault(where, "stored name \"" + e.name + "\" appears twice (letter case aside)");
        entries.push_back(std::move(e));
    }
    // getline stops at end of file by setting failbit, so only badbit marks a real read error.
    if (in.bad())
        throw std::runtime_error(path + ": cannot read the manifest");
    if (entries.empty())
        throw std::runtime_error(path + ": the manifest lists no entry");
    // Entry counts in an archive without zip64 are 16-bit fields.
    if (entries.size() > 0xFFFF)
        throw std::runtime_error(path + ": more entries than one archive without zip64 can hold");
    return entries;
}
