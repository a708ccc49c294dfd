/*
 * Parses the text of a form into a tree of form::Object. Lexer turns the text into tokens with
 * their line and column. Parser reads them by recursive descent with one token of lookahead,
 * building the form, its nested controls and its components. It checks each control property
 * against its spec and reads file(...) contents from the search directories. ParseFormSource runs
 * the parser and then validates the finished tree. Every error is thrown as EFormError, prefixed
 * with the source name, line and column.
 */
#include "tools/mkform/FormSource.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/base/Format.h"

namespace {

enum class Tok { End, Ident, Integer, String, Punct };

// line and column give where the token starts, counting from one; they are used only for error
// messages.
struct Token {
    Tok kind = Tok::End;
    std::string text; // identifier, decoded string, or the punctuation mark
    long long number = 0;
    int line = 1, column = 1;
};

// Holds references to the text and the name, so both must outlive it; i_ is the read position, and
// Take keeps line_ and column_ in step with it.
class Lexer {
public:
    Lexer(const std::string& text, const std::string& name) : s_(text), name_(name) {}

    [[noreturn]] void Fail(int line, int column, const std::string& what) const
    {
        throw EFormError(Format("%s:%d:%d: %s", name_.c_str(), line, column, what.c_str()));
    }

    Token Next()
    {
        SkipBlanks();
        Token t;
        t.line = line_;
        t.column = column_;
        if (i_ >= s_.size())
            return t;
        const char c = s_[i_];
        // Identifiers start with a letter or '_' and may then contain dots, so a.b.c is one token.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = Tok::Ident;
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '.'))
                t.text += Take();
            return t;
        }
        // A '-' starts a number only when a digit follows it. All letters and digits after it are
        // gathered, and strtoll with base 0 reads them: 0x1F gives 31 and 017 gives 15, while 08
        // or 12ab fails because strtoll stops before the end.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
            t.kind = Tok::Integer;
            std::string digits;
            digits += Take();
            while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_])))
                digits += Take();
            char* end = nullptr;
            // strtoll saturates on overflow, and CheckedInt then rejects the value as out of
            // range.
            t.number = std::strtoll(digits.c_str(), &end, 0);
            if (*end != '\0')
                Fail(t.line, t.column, "not a number: " + digits);
            return t;
        }
        if (c == '"') {
            t.kind = Tok::String;
            Take();
            for (;;) {
                // A quoted text must close on its own line; a raw newline inside it is an error
                // reported at the opening quote.
                if (i_ >= s_.size() || s_[i_] == '\n')
                    Fail(t.line, t.column, "text without its closing quote");
                char ch = Take();
                if (ch == '"')
                    break;
                if (ch == '\\') {
                    if (i_ >= s_.size())
                        Fail(line_, column_, "text without its closing quote");
                    const char e = Take();
                    switch (e) {
                    case '"': ch = '"'; break;
                    case '\\': ch = '\\'; break;
                    case 'n': ch = '\n'; break;
                    case 't': ch = '\t'; break;
                    // Two Takes have passed since the backslash, so column_ - 2 points back at it.
                    default: Fail(line_, column_ - 2, std::string("unknown escape \\") + e);
                    }
                }
                t.text += ch;
            }
            return t;
        }
        if (std::string("{}:=[](),").find(c) != std::string::npos) {
            t.kind = Tok::Punct;
            t.text = std::string(1, Take());
            return t;
        }
        Fail(t.line, t.column, std::string("unexpected character '") + c + "'");
    }

private:
    char Take()
    {
        const char c = s_[i_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column_; // count characters, not UTF-8 continuation bytes
        }
        return c;
    }

    void SkipBlanks()
    {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A '#' comments out the rest of the line; the newline is then taken as a blank on the
            // next pass.
            if (c == '#') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    Take();
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                Take();
            } else {
                break;
            }
        }
    }

    const std::string& s_;
    const std::string& name_;
    size_t i_ = 0;
    int line_ = 1, column_ = 1;
};

// The constructor reads the first token, so tok_ always holds the current, not yet consumed token.
// Expect, ExpectWord and ExpectIdent consume it only when it matches and fail otherwise.
class Parser {
public:
    Parser(const std::string& text, const std::string& name, const std::vector<std::string>& dirs)
        : lex_(text, name), dirs_(dirs)
    {
        Advance();
    }

    form::Object File()
    {
        // A file is: form NAME : CLASS { ... }, with nothing after the closing brace.
        ExpectWord("form");
        form::Object root;
        root.name = ExpectIdent("the form's name");
        Expect(":");
        root.className = ExpectIdent("the form's class");
        Block(root, true);
        if (tok_.kind != Tok::End)
            Fail("text after the end of the form");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { lex_.Fail(tok_.line, tok_.column, what); }
    void Advance() { tok_ = lex_.Next(); }
    bool IsPunct(const char* p) const { return tok_.kind == Tok::Punct && tok_.text == p; }

    void Expect(const char* p)
    {
        if (!IsPunct(p))
            Fail(std::string("'") + p + "' expected");
        Advance();
    }
    void ExpectWord(const char* word)
    {
        if (tok_.kind != Tok::Ident || tok_.text != word)
            Fail(std::string("'") + word + "' expected");
        Advance();
    }
    std::string ExpectIdent(const char* what)
    {
        if (tok_.kind != Tok::Ident)
            Fail(std::string(what) + " expected");
        std::string s = tok_.text;
        Advance();
        return s;
    }

    void Block(form::Object& o, bool isForm)
    {
        Expect("{");
        // A body holds, in any order, components, nested controls (NAME : CLASS { ... }) and
        // properties (NAME = value); reaching End before '}' means the brace is missing.
        while (!IsPunct("}")) {
            if (tok_.kind == Tok::End)
                Fail("'}' expected");
            if (tok_.kind == Tok::Ident && tok_.text == "component") {
                Advance();
                form::Object c;
                c.kind = form::ObjectKind::Component;
                c.name = ExpectIdent("the component's name");
                Expect(":");
                c.className = ExpectIdent("the component's class");
                RawBlock(c);
                o.children.push_back(std::move(c));
                continue;
            }
            // Kept so that errors about the name point at it rather than at a later token.
            const Token nameTok = tok_;
            const std::string name = ExpectIdent("a property or a control");
            // A ':' after the identifier makes it a control, which recurses with isForm false;
            // otherwise it must be a property.
            if (IsPunct(":")) {
                Advance();
                form::Object c;
                c.name = name;
                c.className = ExpectIdent("the control's class");
                if (!form::IsControlClass(c.className))
                    lex_.Fail(nameTok.line, nameTok.column, "unknown control class " + c.className);
                Block(c, false);
                o.children.push_back(std::move(c));
                continue;
            }
            Expect("=");
            // The property is looked up before its value is read, so an unknown name fails at the
            // name.
            const form::PropertySpec* spec = form::FindPropertySpec(o.className, isForm, name);
            if (!spec)
                lex_.Fail(nameTok.line, nameTok.column, o.name + " has no property " + name);
            o.properties.push_back({name, TypedValue(*spec, name)});
        }
        Advance();
    }

    // A component's properties belong to its own class: they are kept as
    // written (numbers, texts, identifiers, sets) without the table.
    void RawBlock(form::Object& o)
    {
        Expect("{");
        while (!IsPunct("}")) {
            if (tok_.kind == Tok::End)
                Fail("'}' expected");
            std::string name = ExpectIdent("a property");
            Expect("=");
            o.properties.push_back({std::move(name), AnyValue()});
        }
        Advance();
    }

    form::Value AnyValue()
    {
        const Token t = tok_;
        switch (t.kind) {
        case Tok::Integer:
            Advance();
            return form::Value::Int(CheckedInt(t));
        case Tok::String:
            Advance();
            return form::Value::Str(t.text);
        case Tok::Ident:
            Advance();
            // 'file' acts as a keyword only when '(' follows; on its own it is an ordinary
            // identifier.
            if (t.text == "file" && IsPunct("("))
                return form::Value::Data(FileBytes());
            return form::Value::Id(t.text);
        case Tok::Punct:
            // '[' is left unconsumed because SetItems expects it.
            if (t.text == "[")
                return form::Value::SetOf(SetItems());
            break;
        case Tok::End:
            break;
        }
        Fail("a value expected");
    }

    form::Value TypedValue(const form::PropertySpec& spec, const std::string& name)
    {
        const Token t = tok_;
        form::Value v = AnyValue();
        using PT = form::PropertyType;
        // Errors point at the value's first token and name the property.
        auto wrong = [&](const std::string& what) { lex_.Fail(t.line, t.column, name + " " + what); };
        switch (spec.type) {
        case PT::Integer:
            if (v.type != form::ValueType::Integer)
                wrong("must be a number");
            break;
        case PT::Color:
            // A colour is either a name, looked up and turned into its number, or a number from 0
            // to 0xFFFFFF: 0x00FF00 gives 65280 and passes, while -1 fails.
            if (v.type == form::ValueType::Ident) {
                uint32_t c = 0;
                if (!form::LookupColorName(v.text, c))
                    wrong("cannot be the colour " + v.text);
                v = form::Value::Int(static_cast<int32_t>(c));
            } else if (v.type != form::ValueType::Integer) {
                wrong("must be a colour");
            } else if (v.integer < 0 || v.integer > 0xFFFFFF) {
                wrong("must be a colour from 0 to 16777215");
            }
            break;
        case PT::String:
            if (v.type != form::ValueType::String)
                wrong("must be a quoted text");
            break;
        case PT::Boolean:
            // Booleans stay identifiers; only the exact spellings True and False pass.
            if (v.type != form::ValueType::Ident || (v.text != "True" && v.text != "False"))
                wrong("must be True or False");
            break;
        case PT::Choice:
            if (v.type != form::ValueType::Ident || !form::ChoiceAllowed(spec, v.text))
                wrong(std::string("must be one of ") + spec.choices);
            break;
        case PT::Flags:
            if (v.type != form::ValueType::Set)
                wrong("must be a set [ ... ]");
            // An empty set passes; every item must be one of the spec's choices.
            for (const std::string& item : v.items)
                if (!form::ChoiceAllowed(spec, item))
                    wrong(std::string("can only hold ") + spec.choices);
            break;
        case PT::Bytes:
            if (v.type != form::ValueType::Bytes)
                wrong("must be file(\"...\")");
            break;
        case PT::Handler:
            if (v.type != form::ValueType::Ident)
                wrong("must name a handler");
            break;
        }
        return v;
    }

    int32_t CheckedInt(const Token& t) const
    {
        if (t.number < INT32_MIN || t.number > INT32_MAX)
            lex_.Fail(t.line, t.column, "number out of range");
        return static_cast<int32_t>(t.number);
    }

    std::vector<std::string> SetItems()
    {
        Expect("[");
        std::vector<std::string> items;
        // Either [] or identifiers separated by commas; a trailing comma fails because an
        // identifier must follow it.
        if (!IsPunct("]")) {
            items.push_back(ExpectIdent("an identifier"));
            while (IsPunct(",")) {
                Advance();
                items.push_back(ExpectIdent("an identifier"));
            }
        }
        Expect("]");
        return items;
    }

    std::vector<uint8_t> FileBytes()
    {
        Expect("(");
        if (tok_.kind != Tok::String)
            Fail("a file name in quotes expected");
        const Token nameTok = tok_;
        Advance();
        Expect(")");
        // The directories are tried in order, and the first file that opens is used; when none
        // opens, the error points at the quoted name.
        for (const std::string& dir : dirs_) {
            std::ifstream f(dir + "/" + nameTok.text, std::ios::binary);
            if (f)
                return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        }
        lex_.Fail(nameTok.line, nameTok.column, "cannot find the file " + nameTok.text);
    }

    Lexer lex_;
    const std::vector<std::string>& dirs_;
    Token tok_;
};

} // namespace

form::Object ParseFormSource(const std::string& text, const std::string& sourceName,
                             const std::vector<std::string>& searchDirs)
{
    Parser p(text, sourceName, searchDirs);
    form::Object root = p.File();
    // The tree is parsed in full before form::Validate checks it as a whole.
    form::Validate(root);
    return root;
}
