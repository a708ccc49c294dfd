// Drives the extraction fuzz target without libFuzzer: the seed archives
// (good ones of every kind the engine reads, and the hostile variants of
// the tests) are mutated by a fixed series of edits from a fixed seed, so
// every run checks the same inputs. Built with the address and
// undefined-behaviour sanitizers; a finding aborts the run.
//
//   extraction_fuzz_replay [iterations]
//   extraction_fuzz_replay --write-seeds <folder>   (a corpus for libFuzzer)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ZipBuilder.h"

// Each call runs one whole input through the target: the extraction into folders, the test run
// and, when a first entry size is found, the extraction into memory. A sanitizer finding aborts
// the process, so returning is the only success signal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Builds an entry from raw bytes. The method defaults to 8 (deflate); the seeds pass 0 for an
// entry stored as is.
FixtureEntry Entry(const std::string& name, const Bytes& data, std::uint16_t method = 8)
{
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.method = method;
    return e;
}

// The seeds are returned in a fixed order. main picks them by index from a fixed random series, so
// adding, removing or reordering a seed changes every mutated input that follows.
std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    FixtureLayout l;
    // One payload shared by several entries, so that several archives carry larger compressed data
    // and not only short texts.
    const Bytes program = PseudoProgram(6000, 1);

    // This archive has all three line endings (CRLF, CR alone, LF), a folder entry, a deflated
    // file inside that folder and a stored entry.
    seeds.push_back(BuildZip({Entry("a.txt", Text("alpha\r\nbeta\rgamma\n")), Entry("dir/", {}),
                              Entry("dir/b.bin", program), Entry("c.txt", Text("stored"), 0)}));
    FixtureEntry secret = Entry("secret.bin", program);
    secret.password = "pw";
    FixtureEntry described = Entry("dd.txt", Text("described after the data"), 0);
    described.dataDescriptor = true;
    described.password = "pw";
    // The third argument puts bytes in front of the archive, as the stub test of the extraction
    // tests does with 5000. The two encrypted entries, one with a data descriptor, therefore sit
    // behind a prefix.
    seeds.push_back(BuildZip({secret, described}, nullptr, 300));
    // These names climb, climb with backslashes, carry a drive letter, or start at the root. They
    // give the mutator paths to damage that are already at the edge of what the engine refuses.
    seeds.push_back(BuildZip({Entry("../up.txt", Text("x")), Entry("a\\..\\..\\b", Text("y")),
                              Entry("c:/d.txt", Text("z")), Entry("/abs", Text("w"))}));

    // Hostile variants of one archive, as the tests make them.
    const Bytes base = BuildZip({Entry("first.txt", Text("first")), Entry("bad.bin", program),
                                 Entry("last.txt", Text("last"))},
                                &l);
    // Each variant patches its own copy of base, so no patch sees another's change. Each is pushed
    // as a separate seed.
    auto variant = [&](auto patch) {
        Bytes b = base;
        patch(b);
        seeds.push_back(b);
    };
    // These patches mirror the Hostile cases of the extraction tests. The compressed size wraps,
    // two entries share a local header, the name length runs off, the uncompressed size is too
    // small, the directory offset is 0, and nine entries are announced for three.
    variant([&](Bytes& b) { Put32(b, l.local[1] + field::kLocalCompressedSize, 0xFFFFFFFF); });
    variant([&](Bytes& b) { Put32(b, l.central[1] + field::kCentralLocalOffset, static_cast<std::uint32_t>(l.local[0])); });
    variant([&](Bytes& b) { Put16(b, l.local[1] + field::kLocalNameLength, 0xFFFF); });
    variant([&](Bytes& b) { Put32(b, l.local[1] + field::kLocalSize, 100); });
    variant([&](Bytes& b) { Put32(b, l.end + field::kEndDirectoryOffset, 0); });
    variant([&](Bytes& b) { Put16(b, l.end + field::kEndEntries, 9); });
    variant([&](Bytes& b) {
        // Both headers are given the same changed method, so they agree and the directory alone
        // does not reveal the change.
        Put16(b, l.central[1] + field::kCentralMethod, 1);
        Put16(b, l.local[1] + field::kLocalMethod, 1);
    });
    variant([&](Bytes& b) {
        Put16(b, l.central[1] + field::kCentralMethod, 6);
        Put16(b, l.local[1] + field::kLocalMethod, 6);
        Put16(b, l.local[1] + field::kLocalFlags, 6);
    });
    return seeds;
}

// This is a xorshift generator with the shifts 13, 7 and 17. A zero seed would stay zero forever;
// the seed main passes is not zero. Next returns bits 16 to 47 of the state.
class Random {
public:
    explicit Random(std::uint64_t seed) : x_(seed) {}
    std::uint32_t Next()
    {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return static_cast<std::uint32_t>(x_ >> 16);
    }
    // An empty range yields 0 rather than dividing by zero. Small ranges take Next modulo n; for
    // example, Below(7) chooses one of the seven edit kinds.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : Next() % n; }

private:
    std::uint64_t x_;
};

// This applies 1 to 4 edits at random offsets. The loop stops early once the buffer is empty,
// because a cut can leave nothing to index.
void Mutate(Bytes& b, Random& r)
{
    // These are the edges of signed and unsigned 8-, 16- and 32-bit fields, plus a few small
    // lengths. One value is 30, which the tests add to a local header offset to reach its name.
    static const std::uint32_t interesting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                                0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 30, 46, 22};
    const int edits = 1 + static_cast<int>(r.Below(4));
    for (int i = 0; i < edits && !b.empty(); ++i) {
        const std::size_t at = r.Below(b.size());
        switch (r.Below(7)) {
        case 0: // flip a bit
            b[at] ^= static_cast<std::uint8_t>(1u << r.Below(8));
            break;
        case 1: // an interesting byte
            // A single byte keeps only the low 8 bits, so 0x7FFF and 0xFFFF both become 0xFF, and
            // 0x80000000 becomes 0.
            b[at] = static_cast<std::uint8_t>(interesting[r.Below(sizeof interesting / sizeof interesting[0])]);
            break;
        case 2: // an interesting 16-bit field
            // The array holds 4-byte elements, so sizeof divided by 4 is its element count. The
            // bounds check keeps a field that would end past the buffer from being written at all.
            if (at + 2 <= b.size())
                Put16(b, at, static_cast<std::uint16_t>(interesting[r.Below(sizeof interesting / 4)]));
            break;
        case 3: // an interesting 32-bit field
            if (at + 4 <= b.size())
                Put32(b, at, interesting[r.Below(sizeof interesting / 4)]);
            break;
        case 4: // cut the end off
            // at is always below the size, so at least one byte goes. A cut at 0 empties the
            // buffer and ends the edits.
            b.resize(at);
            break;
        case 5: { // repeat a piece
            // This copies n bytes (0 to 63) starting at at and inserts the copy just before them.
            // When n is 0 or the piece would run past the end, nothing changes.
            const std::size_t n = r.Below(64);
            if (at + n <= b.size())
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        default: // drop a piece
            // This drops 0 to 31 bytes. The end is clamped by min, so a piece near the end stops
            // at the buffer's end.
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + r.Below(32))));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The seeds are rebuilt on every run from the same fixed calls, so both modes see identical
    // bytes.
    const std::vector<Bytes> seeds = Seeds();
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            // Files are named seed0.zip, seed1.zip and so on, in the order Seeds returns. A folder
            // that does not exist leaves each stream failed and the seeds unwritten.
            std::ofstream out(std::string(argv[2]) + "/seed" + std::to_string(i) + ".zip", std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        }
        return 0;
    }
    // strtol reads a non-numeric argument as 0, so only the unmutated seeds run.
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;

    // Each seed runs unchanged first, so a finding in a good archive is not hidden behind
    // mutations.
    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    // Because the seed is fixed, the seed choices and edits are the same on every run. A run of N
    // iterations checks exactly the first N mutated inputs of any longer run.
    Random random(0x5EED2025u);
    for (long i = 0; i < iterations; ++i) {
        // Each mutation starts from a fresh copy of a seed, so edits never pile up across
        // iterations.
        Bytes b = seeds[random.Below(seeds.size())];
        Mutate(b, random);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    // This is reached only when no input aborted.
    std::printf("%zu seeds and %ld mutations: no finding\n", seeds.size(), iterations);
    return 0;
}
