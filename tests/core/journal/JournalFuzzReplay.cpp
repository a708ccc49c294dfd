// Runs the journal fuzz target without libFuzzer: journals as the
// transaction writes them, and hostile ones, as seeds, then a fixed-seed
// series of mutations (bytes flipped, NULs and control characters planted,
// separators and line ends moved, the file cut or lengthened). Built with
// the address and undefined-behaviour sanitizers, so any fault aborts.
//
//   journal_fuzz_replay [iterations]      run the series
//   journal_fuzz_replay --write-seeds DIR write the seeds as files, the
//                                         corpus of the libFuzzer build
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/journal/Journal.h"
#include "tests/support/FuzzRandom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> Seeds()
{
    const std::string target = "C:\\Corvenna\\velkor.exe";
    const journal::Entry e{target, target + ".~zn0123ABCD", target + ".~zo89abcdef", true, 0x21};
    const journal::Entry n{"C:\\Windows\\system32\\gds32.dll", "C:\\Windows\\system32\\gds32.dll.~zn00000001",
                           "C:\\Windows\\system32\\gds32.dll.~zo00000002", false, 0};
    std::vector<std::string> seeds;
    seeds.push_back(journal::Write("fuzzed journal 1", {e, n}));
    seeds.push_back(journal::Write("fuzzed journal 1", {}));
    std::string nul = journal::Write("fuzzed journal 1", {e});
    nul[20] = '\0';
    seeds.push_back(nul);
    seeds.push_back("fuzzed journal 1\r\nC:\\victim\\x.txt\tC:\\victim\\x.txt.~zn00000000\tC:\\victim\\x.txt.~zo00000000\t1\t20\r\nend\r\n");
    seeds.push_back("fuzzed journal 1\r\nC:\\Corvenna\\..\\y\tC:\\Corvenna\\..\\y.~zn00000000\tC:\\Corvenna\\..\\y.~zo00000000\t1\t20\r\n");
    return seeds;
}

void Mutate(std::string& b, FuzzRandom& r)
{
    static const char kPlanted[] = {'\0', '\t', '\r', '\n', '\\', '.', ':', '\x01', '\x7f', '\xc3', '\xa1'};
    const int steps = 1 + static_cast<int>(r.Below(4));
    for (int s = 0; s < steps; ++s) {
        switch (r.Below(5)) {
        case 0:
            if (!b.empty())
                b[r.Below(b.size())] ^= static_cast<char>(1 + r.Below(255));
            break;
        case 1:
            if (!b.empty())
                b[r.Below(b.size())] = kPlanted[r.Below(sizeof kPlanted)];
            break;
        case 2:
            b.resize(r.Below(b.size() + 1));
            break;
        case 3:
            b.insert(r.Below(b.size() + 1), r.Below(40), static_cast<char>(r.Next()));
            break;
        default: {  // a line copied elsewhere
            const size_t from = r.Below(b.size() + 1);
            const size_t length = r.Below(b.size() - from + 1);
            b.insert(r.Below(b.size() + 1), b.substr(from, length));
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        int i = 0;
        for (const std::string& s : Seeds()) {
            const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i++) + ".journal";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(s.data(), 1, s.size(), f);
                std::fclose(f);
            }
        }
        return 0;
    }
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const std::vector<std::string> seeds = Seeds();
    for (const std::string& s : seeds)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    FuzzRandom r;
    for (long i = 0; i < iterations; ++i) {
        std::string b = seeds[r.Below(seeds.size())];
        Mutate(b, r);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
    std::printf("%ld mutated journals, no fault\n", iterations);
    return 0;
}
