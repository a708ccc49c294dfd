// A bounded, deterministic stand-in for libFuzzer, for builds without it:
// runs a fuzz target on every seed, then on a fixed number of mutations of
// the seeds drawn from a fixed-seed generator, so that every run tries the
// same inputs. Built with AddressSanitizer and UndefinedBehaviorSanitizer,
// which turn a memory fault into a failure.
//
//   <target>_fuzz <seed folder> <iterations>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

class Random {
public:
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t Below(std::size_t bound) { return bound ? Next() % bound : 0; }

private:
    std::uint32_t state_ = 0x2545F491u;
};

// One to four small edits: the kinds of damage a stream meets, and the
// header bytes are fair game too (other sizes, flags and cuts).
void Mutate(Bytes& input, Random& random)
{
    const int edits = 1 + static_cast<int>(random.Below(4));
    for (int e = 0; e < edits && !input.empty(); ++e) {
        const std::size_t at = random.Below(input.size());
        switch (random.Below(7)) {
        case 0:
            input[at] ^= static_cast<std::uint8_t>(1u << random.Below(8));
            break;
        case 1:
            input[at] = static_cast<std::uint8_t>(random.Next());
            break;
        case 2:
            input[at] = random.Below(2) ? 0x00 : 0xFF;
            break;
        case 3:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random.Next()));
            break;
        case 4:
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 5:
            input.resize(at + 1); // truncate
            break;
        default: {
            // Repeat a run of bytes in place: plausible codes in odd places.
            const std::size_t len = std::min<std::size_t>(1 + random.Below(16), input.size() - at);
            const Bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + len));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <seed folder> <iterations>\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end()); // the same order on every run
    std::vector<Bytes> seeds;
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 1;
    }
    const long iterations = std::strtol(argv[2], nullptr, 10);
    for (const Bytes& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    Random random;
    for (long i = 0; i < iterations; ++i) {
        Bytes input = seeds[static_cast<std::size_t>(i) % seeds.size()];
        Mutate(input, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %ld mutations ran without a fault\n", seeds.size(), iterations);
    return 0;
}
