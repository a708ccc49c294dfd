// mkmsgtable: compiles message tables (resource scripts with a STRINGTABLE)
// into table records, the form in which the program carries its built-in
// table and finds language tables among its resources.
//
//   mkmsgtable [outputs] inputs
//   outputs:
//     --cpp FILE SYMBOL HEADER  C++ source defining SYMBOL[] (the records) and
//                               SYMBOLSize, including HEADER, which declares them
//     --bin FILE                the records as bytes (a language resource)
//     --image FILE              the ".res" image of the first table, as a
//                               resource compiler would write it
//     --ids FILE                a C++ header naming the messages of the
//                               tables (constexpr int kMsgName = number;),
//                               each named by a "// kMsgName" comment after
//                               its entry in the script
//   inputs, in order:
//     --table NAME FILE.rc      a table record named NAME (e.g. "US"), its
//                               language from the script's LANGUAGE statement
//     --raw HEX                 bytes written as they are, for hand-made
//                               (e.g. damaged) records in test resources
//
// Each record's block is decoded again before it is written, and the tool
// fails when it does not reproduce the image or breaks a limit of the format.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/messages/Zipextrlz77.h"
#include "core/messages/block_encoder.h"
#include "tools/mkmsgtable/rc_string_table.h"
#include "core/messages/res_image.h"
#include "core/messages/string_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void Put16(Bytes& out, std::size_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Message names of every table read, by number.
using MessageNames = std::map<std::uint32_t, std::string>;

// Adds a table's names; the same name must not stand for two numbers, nor
// one number carry two names, across the tables.
void CollectNames(const RcStringTable& table, const std::string& path, MessageNames& names)
{
    for (const auto& [id, name] : table.names) {
        for (const auto& [otherId, otherName] : names) {
            if ((otherName == name) != (otherId == id))
                throw std::runtime_error(path + ": message " + std::to_string(id) + " named " + name + ", but " +
                                         std::to_string(otherId) + " is named " + otherName);
        }
        names.emplace(id, name);
    }
}

Bytes MakeRecord(const std::string& name, const std::string& path, Bytes* imageOut, MessageNames& names,
                 MessageTexts& texts)
{
    const RcStringTable table = ParseRcStringTable(ReadText(path), path);
    CollectNames(table, path, names);
    texts.insert(table.messages.begin(), table.messages.end());
    const Bytes image = BuildStringTableImage(table.language, table.messages);
    if (image.size() >= kMaxTableImageBytes)
        throw std::runtime_error(path + ": table image of " + std::to_string(image.size()) + " bytes, the limit is below " +
                                 std::to_string(kMaxTableImageBytes));
    const Bytes block = EncodeBlock(image);
    if (block.size() > 0xFFFF)
        throw std::runtime_error(path + ": compressed block larger than 65535 bytes");
    if (name.empty() || name.size() > 0xFFFF)
        throw std::runtime_error("bad record name '" + name + "'");

    Bytes record;
    Put16(record, table.language);
    Put16(record, block.size());
    Put16(record, name.size());
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), block.begin(), block.end());

    // The program's own reading of the record must give back the image.
    TableImage words;
    if (LoadTable(words, record.data(), record.size()) != table.language)
        throw std::runtime_error(path + ": the record does not load back");
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (((words[i / 2] >> (8 * (i % 2))) & 0xFF) != image[i])
            throw std::runtime_error(path + ": the block does not decode to the image");
    }
    for (const auto& [id, text] : table.messages) {
        if (FindInTableUtf16(words, static_cast<std::int32_t>(id)) != text)
            throw std::runtime_error(path + ": message " + std::to_string(id) + " is not found back");
    }
    std::fprintf(stderr, "mkmsgtable: %s: %zu messages, image %zu bytes, block %zu bytes\n", path.c_str(),
                 table.messages.size(), image.size(), block.size());
    if (imageOut && imageOut->empty())
        *imageOut = image;
    return record;
}

Bytes ParseHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c == ' ' || c == '_')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::runtime_error("--raw: not hexadecimal: " + hex);
        digits += c;
    }
    if (digits.size() % 2 != 0)
        throw std::runtime_error("--raw: odd number of digits: " + hex);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string CppSource(const Bytes& records, const std::string& symbol, const std::string& header)
{
    std::string s = "// Generated by mkmsgtable. Do not edit: change the message table instead.\n";
    s += "#include \"" + header + "\"\n\n";
    s += "extern const std::uint8_t " + symbol + "[] = {";
    char hex[8];
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i % 16 == 0)
            s += "\n   ";
        std::snprintf(hex, sizeof hex, " 0x%02x,", records[i]);
        s += hex;
    }
    s += "\n};\n";
    s += "extern const std::size_t " + symbol + "Size = sizeof " + symbol + ";\n";
    return s;
}

// The text shown beside a name, in ASCII on one line.
std::string CommentText(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c > 0x7E)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string IdsHeader(const MessageNames& names, const MessageTexts& texts)
{
    std::string s = "// Generated by mkmsgtable. Do not edit: a message is named by a \"// kMsgName\"\n"
                    "// comment after its entry in the message table's script.\n"
                    "#pragma once\n\n";
    for (const auto& [id, name] : names) {
        s += "constexpr int " + name + " = " + std::to_string(id) + ";";
        const auto text = texts.find(id);
        if (text != texts.end())
            s += " // \"" + CommentText(text->second) + "\"";
        s += "\n";
    }
    return s;
}

int Usage()
{
    std::cerr << "usage: mkmsgtable [--cpp FILE SYMBOL HEADER] [--bin FILE] [--image FILE] [--ids FILE]\n"
                 "                  (--table NAME FILE.rc | --raw HEX)...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::string cppPath, cppSymbol, cppHeader, binPath, imagePath, idsPath;
        MessageNames names;
        MessageTexts texts;
        Bytes records;
        Bytes image;
        bool haveInput = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error(arg + " needs more arguments");
                return argv[++i];
            };
            if (arg == "--cpp") {
                cppPath = next();
                cppSymbol = next();
                cppHeader = next();
            } else if (arg == "--bin") {
                binPath = next();
            } else if (arg == "--image") {
                imagePath = next();
            } else if (arg == "--ids") {
                idsPath = next();
            } else if (arg == "--table") {
                const std::string name = next();
                const std::string path = next();
                const Bytes record = MakeRecord(name, path, &image, names, texts);
                records.insert(records.end(), record.begin(), record.end());
                haveInput = true;
            } else if (arg == "--raw") {
                const Bytes raw = ParseHex(next());
                records.insert(records.end(), raw.begin(), raw.end());
                haveInput = true;
            } else {
                return Usage();
            }
        }
        if (!haveInput || (cppPath.empty() && binPath.empty() && imagePath.empty() && idsPath.empty()))
            return Usage();
        if (!imagePath.empty()) {
            if (image.empty())
                throw std::runtime_error("--image needs a --table");
            WriteFile(imagePath, image);
        }
        if (!binPath.empty())
            WriteFile(binPath, records);
        if (!cppPath.empty())
            WriteFile(cppPath, CppSource(records, cppSymbol, cppHeader));
        if (!idsPath.empty())
            WriteFile(idsPath, IdsHeader(names, texts));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mkmsgtable: " << e.what() << '\n';
        return 1;
    }
}
