// Runs the message-table fuzz target without libFuzzer: the seeds (the
// built-in table record, table images, small hostile blocks) and a fixed
// number of mutations of them from a fixed seed, so every run checks the
// same inputs. Built with the address and undefined-behaviour sanitizers,
// it turns a bad read into a failed test.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/messages/Zipextrlz77.h"
#include "core/messages/block_encoder.h"
#include "archive/messages/builtin_messages.h"
#include "core/messages/res_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    const Bytes record(kBuiltinMessageRecord, kBuiltinMessageRecord + kBuiltinMessageRecordSize);
    seeds.push_back(record);
    // As a block behind a two-byte block size.
    Bytes block = {static_cast<std::uint8_t>(record.size() - 8), static_cast<std::uint8_t>((record.size() - 8) >> 8)};
    block.insert(block.end(), record.begin() + 8, record.end());
    seeds.push_back(block);
    seeds.push_back(BuildStringTableImage(1033, {{0, u"zero"}, {15, u"fifteen"}, {10222, u"&OK"}}));
    seeds.push_back(EncodeBlock(Bytes(300, 'a')));
    // Hostile: a reference before anything is written; a huge decoded
    // length; a record whose name runs past the end.
    seeds.push_back({7, 0, 3, 0, 0, 0, 0, 0, 0});
    seeds.push_back({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    seeds.push_back({0x2A, 4, 9, 0, 0xFF, 0, 'V', 'N'});
    return seeds;
}

} // namespace

int main(int argc, char** argv)
{
    long rounds = 20000;
    if (argc > 1)
        rounds = std::strtol(argv[1], nullptr, 10);
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937 rng(20240601u);
    for (long round = 0; round < rounds; ++round) {
        Bytes input = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: // change a byte
                if (!input.empty())
                    input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 1: // cut the end
                if (!input.empty())
                    input.resize(rng() % input.size());
                break;
            case 2: // set a 16-bit field to an extreme
                if (input.size() >= 2) {
                    const std::size_t at = rng() % (input.size() - 1);
                    const std::uint16_t v = (rng() % 2) ? 0xFFFF : static_cast<std::uint16_t>(rng() % 64);
                    input[at] = static_cast<std::uint8_t>(v);
                    input[at + 1] = static_cast<std::uint8_t>(v >> 8);
                }
                break;
            default: // insert a byte
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(input.empty() ? 0 : rng() % input.size()),
                             static_cast<std::uint8_t>(rng()));
                break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %ld mutated inputs, no fault\n", seeds.size(), rounds);
    return 0;
}
