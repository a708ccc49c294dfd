// mkform: compiles a form source (see FormSource.h) into the binary form
// description the setup carries as its TUUPD resource.
//
//   mkform [-I folder]... <source> <output>
//
// Files named by file("...") are looked for in the -I folders, then beside
// the source.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/mkform/FormSource.h"

int main(int argc, char** argv)
{
    std::vector<std::string> dirs;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-I" && i + 1 < argc)
            dirs.push_back(argv[++i]);
        else
            args.push_back(a);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mkform [-I folder]... <source> <output>\n");
        return 2;
    }
    const std::string& source = args[0];
    const size_t slash = source.find_last_of('/');
    dirs.push_back(slash == std::string::npos ? "." : source.substr(0, slash));

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkform: cannot read %s\n", source.c_str());
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        const std::vector<uint8_t> bytes = form::Encode(ParseFormSource(text, source, dirs));
        std::ofstream out(args[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "mkform: cannot write %s\n", args[1].c_str());
            return 1;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
