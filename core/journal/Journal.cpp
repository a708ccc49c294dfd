/*
 * Writes and reads the commit journal as CRLF-ended text: a header line, one tab-separated line of
 * five fields per entry, and the end line. Read walks the bytes line by line, and the first line
 * must equal the caller's header. Each later line goes through Fields and Refusal, which checks it
 * with IsPlainLocalPath and IsSideName before filling an Entry. Refused and repeated lines are
 * listed in ignored with their numbers, and entries are returned only when the end line was found.
 */
#include "core/journal/Journal.h"

#include <algorithm>
#include <cctype>

namespace journal {

namespace {

// Write and Read share this text, so changing it makes journals written earlier read as
// Unfinished.
constexpr char kEnd[] = "end";
constexpr std::size_t kFields = 5;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    // Compares ASCII letters regardless of case, as Windows does for file names; different lengths
    // never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The names Windows keeps for devices in every folder, with or without an
// extension ("nul.txt" is the device too).
bool IsDeviceName(std::string_view part)
{
    // Only the part before the first dot counts, so "nul.txt" and "nul.tar.gz" both give "nul".
    const std::string_view stem = part.substr(0, part.find('.'));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (EqualIgnoringCase(stem, device))
            return true;
    // COM and LPT followed by one digit: "COM1" and "lpt9.log" are devices, while "COM10" has a
    // five-character stem and is not.
    if (stem.size() == 4 && (EqualIgnoringCase(stem.substr(0, 3), "COM") || EqualIgnoringCase(stem.substr(0, 3), "LPT")))
        return stem[3] >= '0' && stem[3] <= '9';
    return false;
}

bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Below 0x20 covers NUL, tab, CR and LF, so the NUL padding of an unfinished write is
        // refused.
        return u < 0x20 || u == 0x7F;
    });
}

// Splits at tabs; the line holds no CR or LF any more.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    // Every tab starts a new field, so a trailing tab gives an empty last field and "a\t\tb" gives
    // three fields.
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

bool ParseAttributes(std::string_view text, std::uint32_t& value)
{
    // Eight hex digits fit 32 bits, so the sum below cannot overflow; "20" gives 32.
    if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), IsHex))
        return false;
    value = 0;
    for (const char c : text)
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : Lower(c) - 'a' + 10);
    return true;
}

// Why the fields of one line make no entry; empty when they do.
std::string Refusal(const std::vector<std::string_view>& f, Entry& e)
{
    // The checks run in this order, and the first one that fails names the reason. ParseAttributes
    // writes e.attributes as it checks, but Read discards e on any refusal.
    if (f.size() != kFields)
        return "not five fields";
    for (const std::string_view field : f)
        if (HasControl(field))
            return "a control character";
    if (!IsPlainLocalPath(f[0]))
        return "not a plain path of a local drive";
    // For example, target "C:\x\a.dll" with staged name "C:\x\a.dll.~zn0000002A" passes.
    if (!IsSideName(f[1], f[0], kStagedMark) || !IsSideName(f[2], f[0], kAsideMark))
        return "its side files are not beside it under the transaction's names";
    if (f[3] != "0" && f[3] != "1")
        return "neither existing nor new";
    if (!ParseAttributes(f[4], e.attributes))
        return "no attributes";
    e.target = std::string(f[0]);
    e.staged = std::string(f[1]);
    e.aside = std::string(f[2]);
    e.existed = f[3] == "1";
    return {};
}

} // namespace

bool IsSideName(std::string_view name, std::string_view target, std::string_view mark)
{
    // The name must be the target, then the mark, then 8 to 32 digits; an empty target never
    // matches.
    if (target.empty() || name.size() < target.size() + mark.size() + kMinSuffixDigits ||
        name.size() > target.size() + mark.size() + kMaxSuffixDigits)
        return false;
    if (name.substr(0, target.size()) != target || name.substr(target.size(), mark.size()) != mark)
        return false;
    const std::string_view digits = name.substr(target.size() + mark.size());
    return std::all_of(digits.begin(), digits.end(), IsHex);
}

bool HasSideSuffix(std::string_view name)
{
    for (const std::string_view mark : {std::string_view(kStagedMark), std::string_view(kAsideMark)}) {
        // rfind takes the last mark, so a mark inside the stem does not hide the suffix; at == 0
        // would leave no character before it.
        const std::size_t at = name.rfind(mark);
        if (at == std::string_view::npos || at == 0)
            continue;
        const std::string_view digits = name.substr(at + mark.size());
        if (digits.size() >= kMinSuffixDigits && digits.size() <= kMaxSuffixDigits &&
            std::all_of(digits.begin(), digits.end(), IsHex))
            return true;
    }
    return false;
}

bool IsPlainLocalPath(std::string_view path)
{
    // Needs "X:\" plus at least one character, and no more than kMaxTargetLength.
    if (path.size() < 4 || path.size() > kMaxTargetLength || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
        return false;
    if (HasControl(path))
        return false;
    std::string_view rest = path.substr(3);
    // A doubled or trailing backslash yields an empty part, which is refused.
    for (;;) {
        const std::size_t slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        // The system drops a trailing dot or blank from a name, so such a part would name another
        // file.
        if (part.empty() || part == "." || part == ".." || IsDeviceName(part) || part.back() == '.' || part.back() == ' ')
            return false;
        if (part.find_first_of(":*?\"<>|/") != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest = rest.substr(slash + 1);
    }
}

std::string Write(std::string_view header, const std::vector<Entry>& entries)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(header);
    text += "\r\n";
    for (const Entry& e : entries) {
        // Write does not check the fields; an entry that Read would refuse comes back in ignored.
        text += e.target + '\t' + e.staged + '\t' + e.aside + '\t' + (e.existed ? '1' : '0') + '\t';
        std::string hex;
        std::uint32_t a = e.attributes;
        // Writes upper-case hex without leading zeros and at least one digit: 0 gives "0", 0x20
        // gives "20".
        do {
            hex.insert(hex.begin(), digits[a & 0xF]);
            a >>= 4;
        } while (a != 0);
        text += hex + "\r\n";
    }
    return text + kEnd + "\r\n";
}

Reading Read(std::string_view bytes, std::string_view header)
{
    Reading r;
    if (bytes.size() > kMaxJournalBytes)
        return r;
    std::size_t lineNumber = 0;
    bool sawHeader = false;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        // A last line without its line end is a cut write: it ends nothing.
        if (lf == std::string_view::npos)
            break;
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf + 1);
        ++lineNumber;
        // Before the header, a line without CR means the file is not a journal at all; after the
        // header it is only one bad line.
        if (line.empty() || line.back() != '\r') {
            if (!sawHeader)
                return r;
            r.ignored.push_back("line " + std::to_string(lineNumber) + ": no line end of ours");
            continue;
        }
        line.remove_suffix(1);
        if (!sawHeader) {
            if (line != header)
                return r;
            sawHeader = true;
            r.status = Reading::Status::Unfinished;
            continue;
        }
        // This is the only return that keeps the entries, with status Whole.
        if (line == kEnd) {
            r.status = Reading::Status::Whole;
            if (!bytes.empty())
                r.ignored.push_back("line " + std::to_string(lineNumber + 1) + " on: after the end");
            return r;
        }
        Entry e;
        const std::string why = Refusal(Fields(line), e);
        if (!why.empty()) {
            r.ignored.push_back("line " + std::to_string(lineNumber) + ": " + why);
            continue;
        }
        // Targets are compared regardless of case, and the first one kept wins.
        const bool again = std::any_of(r.entries.begin(), r.entries.end(),
                                       [&](const Entry& other) { return EqualIgnoringCase(other.target, e.target); });
        if (again) {
            r.ignored.push_back("line " + std::to_string(lineNumber) + ": a target named twice");
            continue;
        }
        r.entries.push_back(std::move(e));
    }
    if (!sawHeader)
        r.status = Reading::Status::NotJournal;
    // Without an end line nothing can be trusted, so entries collected so far are dropped while
    // ignored stays.
    r.entries.clear();
    return r;
}

} // namespace journal
