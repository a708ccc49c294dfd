// The fuzz replays' source of choices: xorshift64 from a fixed seed, so
// that a series of mutations is the same on every run and machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzRandom {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // A number below n; 0 when n is 0.
    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }
};
