/*
 * Reads a resource script's string table into a RcStringTable, failing on anything it does not
 * understand. Reader walks the text by byte position and counts lines, so every failure is thrown
 * as std::runtime_error with "file:line: ...". ParseRcStringTable drives it keyword by keyword,
 * requiring LANGUAGE before any STRINGTABLE. Each entry is a 16-bit number, an optional comma and
 * a quoted UTF-8 string decoded to UTF-16, then an optional "// kMsgName" comment on the same line
 * that names the message.
 */
#include "tools/mkmsgtable/rc_string_table.h"

#include <cctype>
#include <stdexcept>

namespace {

// Keeps a reference to the text rather than a copy, so the text must outlive the Reader.
class Reader {
public:
    Reader(const std::string& text, const std::string& fileName) : text_(text), file_(fileName) {}

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(file_ + ":" + std::to_string(line_) + ": " + what);
    }

    // Skips blanks, line ends, comments and preprocessor lines.
    void SkipSpace()
    {
        for (;;) {
            if (AtEnd())
                return;
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                // Blanks and comments that follow a line break leave this set, so a '#' after
                // leading blanks still counts as a directive.
                atLineStart_ = true;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                // Stops before the '\n' so the newline branch counts the line.
                while (!AtEnd() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string::npos)
                    Fail("comment not closed");
                // Counts the line breaks inside the block comment so later errors report the right
                // line.
                for (std::size_t i = pos_; i < end; ++i)
                    line_ += text_[i] == '\n';
                pos_ = end + 2;
            } else if (c == '#' && atLineStart_) {
                // Directive leaves pos_ on the newline, which the next turn of the loop counts.
                Directive();
            } else {
                // A '#' later on the same line is not a directive, because this flag is now false.
                atLineStart_ = false;
                return;
            }
        }
    }

    bool AtEnd() const { return pos_ >= text_.size(); }

    std::string Word()
    {
        SkipSpace();
        std::string word;
        // Returns "" when the next character is neither a letter, a digit nor '_' (a quote, a
        // comma or '-'); callers check for that.
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            word += text_[pos_++];
        return word;
    }

    bool Peek(char c)
    {
        SkipSpace();
        return !AtEnd() && text_[pos_] == c;
    }

    void Expect(char c)
    {
        if (!Peek(c))
            Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    std::uint32_t Number()
    {
        const std::string word = Word();
        if (word.empty())
            Fail("expected a number");
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            // Base 0 accepts decimal, "0x" hex and leading-zero octal: "0x10" gives 16, "010"
            // gives 8.
            value = std::stoul(word, &used, 0);
        } catch (const std::exception&) {
            Fail("not a number: " + word);
        }
        // Rejects partial parses: "12ab" stops after "12" with used = 2.
        if (used != word.size() || value > 0xFFFF)
            Fail("not a 16-bit number: " + word);
        return static_cast<std::uint32_t>(value);
    }

    std::u16string String()
    {
        // Expect skips blanks, comments and line breaks first, so the quote may sit on the next
        // line.
        Expect('"');
        std::string utf8;
        for (;;) {
            if (AtEnd() || text_[pos_] == '\n')
                Fail("string not closed");
            const char c = text_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote inside the string, as does the escape \"
                // below.
                if (!AtEnd() && text_[pos_] == '"') {
                    utf8 += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (AtEnd())
                Fail("string not closed");
            switch (text_[pos_++]) {
            case 'n': utf8 += '\n'; break;
            case 'r': utf8 += '\r'; break;
            case 't': utf8 += '\t'; break;
            case '\\': utf8 += '\\'; break;
            case '"': utf8 += '"'; break;
            default: Fail("escape not supported here");
            }
        }
        // Bytes are collected raw and decoded once, so a multibyte character is never split by the
        // loop above.
        return DecodeUtf8(utf8);
    }

    // The text of a "//" comment that follows on the current line, or "".
    std::string TrailingComment() const
    {
        // Reads ahead without moving pos_ and allows only blanks and tabs before "//", so a
        // comment on the following line is not taken.
        std::size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t'))
            ++p;
        if (text_.compare(p, 2, "//") != 0)
            return {};
        const std::size_t end = text_.find('\n', p);
        // The result excludes "//" and ends before '\n'; in a CRLF file it keeps a trailing '\r',
        // which MessageName accepts after the name.
        return text_.substr(p + 2, end == std::string::npos ? std::string::npos : end - p - 2);
    }

private:
    void Directive()
    {
        const std::size_t end = text_.find('\n', pos_);
        std::string line = text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
        // Trailing CR and spaces are trimmed so CRLF files and padded lines still match exactly.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line != "#pragma code_page(65001)")
            Fail("only #pragma code_page(65001) is understood: " + line);
        // pos_ is left on the newline so SkipSpace counts it.
        pos_ = end == std::string::npos ? text_.size() : end;
    }

    std::u16string DecodeUtf8(const std::string& s) const
    {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            std::uint32_t cp = 0;
            std::size_t n = 0;
            // The lead byte fixes the sequence length n and gives its payload bits; each
            // continuation byte adds six more.
            if (b < 0x80) {
                cp = b;
                n = 1;
            } else if ((b & 0xE0) == 0xC0) {
                cp = b & 0x1F;
                n = 2;
            } else if ((b & 0xF0) == 0xE0) {
                cp = b & 0x0F;
                n = 3;
            } else if ((b & 0xF8) == 0xF0) {
                cp = b & 0x07;
                n = 4;
            } else {
                Fail("text is not UTF-8");
            }
            if (i + n > s.size())
                Fail("text is not UTF-8");
            for (std::size_t k = 1; k < n; ++k) {
                const unsigned char cont = static_cast<unsigned char>(s[i + k]);
                if ((cont & 0xC0) != 0x80)
                    Fail("text is not UTF-8");
                cp = cp << 6 | (cont & 0x3F);
            }
            // Overlong forms fail: C0 80 decodes to 0 with n = 2, below 0x80. Surrogate code
            // points and values above 0x10FFFF fail too.
            static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                Fail("text is not UTF-8");
            // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving high 0xD800 +
            // 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
            i += n;
        }
        return out;
    }

    const std::string& text_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool atLineStart_ = true;
};

// The name a trailing comment gives its message: the comment's first word
// when it is "kMsg" followed by a capital and letters or digits; "" when
// the comment is a plain remark. A first word that starts with "kMsg" but
// is not such a name is refused, so a misspelt name never goes unnoticed.
std::string MessageName(const std::string& comment, const Reader& in)
{
    std::size_t begin = comment.find_first_not_of(" \t");
    if (begin == std::string::npos || comment.compare(begin, 4, "kMsg") != 0)
        return {};
    std::size_t end = begin;
    while (end < comment.size() && (std::isalnum(static_cast<unsigned char>(comment[end])) || comment[end] == '_'))
        ++end;
    const std::string name = comment.substr(begin, end - begin);
    // The scan above lets '_' through, but this check refuses it, so "kMsg_Open" fails rather than
    // being cut short.
    bool ok = name.size() > 4 && std::isupper(static_cast<unsigned char>(name[4]));
    for (char c : name)
        ok = ok && std::isalnum(static_cast<unsigned char>(c));
    // The name must end at a blank, a tab, '\r' or the comment's end, so "kMsgOpen." fails.
    if (!ok || (end < comment.size() && comment[end] != ' ' && comment[end] != '\t' && comment[end] != '\r'))
        in.Fail("not a message name (kMsg and a capitalised word): " + comment.substr(begin));
    return name;
}

} // namespace

RcStringTable ParseRcStringTable(const std::string& text, const std::string& fileName)
{
    Reader in(text, fileName);
    RcStringTable table;
    bool haveLanguage = false;
    for (;;) {
        // Skips first, so blank lines and comments at the end of the file finish cleanly.
        in.SkipSpace();
        if (in.AtEnd())
            break;
        const std::string keyword = in.Word();
        if (keyword == "LANGUAGE") {
            if (haveLanguage)
                in.Fail("one LANGUAGE per table");
            const std::uint32_t primary = in.Number();
            in.Expect(',');
            const std::uint32_t sub = in.Number();
            // Packs a 10-bit primary and a 6-bit sublanguage as sub << 10 | primary: LANGUAGE 9, 1
            // gives 0x0409.
            if (primary > 0x3FF || sub > 0x3F)
                in.Fail("language out of range");
            table.language = static_cast<std::uint16_t>(sub << 10 | primary);
            haveLanguage = true;
        } else if (keyword == "STRINGTABLE") {
            if (!haveLanguage)
                in.Fail("LANGUAGE must come before STRINGTABLE");
            // Only the BEGIN keyword opens the block; a brace gives an empty word and fails here.
            if (in.Word() != "BEGIN")
                in.Fail("expected BEGIN");
            for (;;) {
                in.SkipSpace();
                if (in.AtEnd())
                    in.Fail("STRINGTABLE not closed");
                // A number starts an entry; END closes the table.
                const std::string word = in.Word();
                if (word == "END")
                    break;
                if (word.empty())
                    in.Fail("expected a message number or END");
                std::size_t used = 0;
                unsigned long id = 0;
                try {
                    id = std::stoul(word, &used, 0);
                } catch (const std::exception&) {
                    in.Fail("not a number: " + word);
                }
                if (used != word.size() || id > 0xFFFF)
                    in.Fail("not a 16-bit message number: " + word);
                // The comma between number and string is optional.
                if (in.Peek(','))
                    in.Expect(',');
                std::u16string textValue = in.String();
                // emplace reports false when the number is already present, so a duplicate entry
                // fails instead of replacing the first.
                if (!table.messages.emplace(static_cast<std::uint32_t>(id), std::move(textValue)).second)
                    in.Fail("message " + word + " given twice");
                const std::string name = MessageName(in.TrailingComment(), in);
                if (!name.empty()) {
                    // A name may stand for only one message in a table; a second use fails with
                    // the number it already names.
                    for (const auto& [other, otherName] : table.names) {
                        if (otherName == name)
                            in.Fail(name + " names message " + std::to_string(other) + " already");
                    }
                    table.names.emplace(static_cast<std::uint32_t>(id), name);
                }
            }
        } else {
            in.Fail("unexpected '" + keyword + "'");
        }
    }
    // Fails both for a table with no entries and for a script with no STRINGTABLE at all; several
    // STRINGTABLE blocks merge into one table.
    if (table.messages.empty())
        in.Fail("no messages");
    return table;
}
