// How a test feeds a decoder: the size of each piece of compressed input
// and of the output window. 0 stands for "all at once".
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct Chunking {
    std::size_t in;
    std::size_t out;
    std::string name;
};

inline std::vector<Chunking> AllChunkings()
{
    return {
        {0, 0, "whole"},
        {1, 1, "in1_out1"},
        {3, 5, "in3_out5"},
        {31, 32768, "in31_out32k"},
        {32768, 32768, "in32k_out32k"},
    };
}

inline std::ostream& operator<<(std::ostream& os, const Chunking& c)
{
    return os << c.name;
}
