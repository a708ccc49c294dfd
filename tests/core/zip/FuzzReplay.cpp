// Runs the fuzz target without libFuzzer: the hostile fixtures as seeds,
// then a fixed-seed series of mutations of them (bytes flipped, lengths
// and counts set to edge values, the file cut or extended). Built with
// the address and undefined-behaviour sanitizers, so any fault aborts.
//
//   directory_fuzz_replay [iterations]      run the series
//   directory_fuzz_replay --write-seeds DIR write the seeds as files, the
//                                           corpus of the libFuzzer build
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ZipBuilder.h"
#include "tests/support/FuzzRandom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    seeds.push_back(FixtureArchive().Build());
    FixtureArchive two = TwoFiles();
    seeds.push_back(two.Build());
    FixtureArchive commented = TwoFiles();
    commented.comment = "0123456789";
    seeds.push_back(commented.Build());
    seeds.push_back(AppendBytes(two.Build(), 100, 'X'));
    seeds.push_back(AppendBytes(two.Build(), 600, 0));
    seeds.push_back(Prepend(two.Build(), 1000, 'S'));
    FixtureArchive folders;
    folders.Add(Stored("dir/", "")).Add(Stored("dir/\x81.txt", "f", 0, 20, 1, "\x55\x54\x01\x00\x07", "note"));
    seeds.push_back(folders.Build());
    FixtureArchive longName;
    longName.Add(Stored(std::string(260, 'n'), "x"));
    seeds.push_back(longName.Build());
    Bytes truncated = two.Build();
    truncated[two.layout.end + 10] = 3;  // one entry more than there is
    seeds.push_back(truncated);
    seeds.push_back(Bytes(300, 'a'));
    return seeds;
}

void Mutate(Bytes& b, FuzzRandom& r)
{
    static const uint32_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x103, 259, 260, 0x7FFF, 0x8000, 0xFFFF,
                                      0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    const int steps = 1 + static_cast<int>(r.Below(4));
    for (int s = 0; s < steps; ++s) {
        switch (r.Below(6)) {
        case 0:  // flip a byte
            if (!b.empty())
                b[r.Below(b.size())] ^= static_cast<uint8_t>(1 + r.Below(255));
            break;
        case 1:  // a 16-bit edge value
        case 2:  // a 32-bit edge value
            if (b.size() >= 4) {
                const uint32_t v = kEdges[r.Below(sizeof kEdges / sizeof kEdges[0])];
                const size_t at = r.Below(b.size() - 3);
                b[at] = uint8_t(v);
                b[at + 1] = uint8_t(v >> 8);
                if (s % 2) {
                    b[at + 2] = uint8_t(v >> 16);
                    b[at + 3] = uint8_t(v >> 24);
                }
            }
            break;
        case 3:  // cut
            b.resize(r.Below(b.size() + 1));
            break;
        case 4:  // extend
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(r.Below(b.size() + 1)), r.Below(64),
                     static_cast<uint8_t>(r.Next()));
            break;
        default:  // plant a signature
            if (b.size() >= 4) {
                static const uint8_t sigs[3][4] = {{'P', 'K', 1, 2}, {'P', 'K', 5, 6}, {'P', 'K', 3, 4}};
                std::memcpy(&b[r.Below(b.size() - 3)], sigs[r.Below(3)], 4);
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        int i = 0;
        for (const Bytes& s : Seeds()) {
            const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i++) + ".zip";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), s.size());
        }
        return 0;
    }
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    FuzzRandom r;
    for (long i = 0; i < iterations; ++i) {
        Bytes b = seeds[r.Below(seeds.size())];
        Mutate(b, r);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("%ld mutated inputs, no fault\n", iterations);
    return 0;
}
