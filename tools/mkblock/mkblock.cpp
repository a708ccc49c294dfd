// mkblock: compresses a file into the block format of the component's
// decoder (Zipextrlz77.h), e.g. a library image carried compressed inside
// the program.
//
//   mkblock INPUT OUTPUT
//
// The block is decoded again before it is written; the tool fails when it
// does not reproduce the input.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/messages/Zipextrlz77.h"
#include "core/messages/block_encoder.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mkblock INPUT OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::vector<std::uint8_t> block = EncodeBlock(input);

        std::vector<std::uint8_t> check;
        MemoryBlockSource source(block.data(), block.size());
        VectorBlockSink sink(check);
        const std::uint32_t blockSize = block.size() <= UINT32_MAX ? static_cast<std::uint32_t>(block.size()) : 0;
        if (DecodeBlock(sink, source, blockSize) != kBlockOk || check != input)
            throw std::runtime_error("the block does not decode to the input");

        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        std::cerr << "mkblock: " << input.size() << " bytes -> " << block.size() << " bytes\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mkblock: " << e.what() << '\n';
        return 1;
    }
}
