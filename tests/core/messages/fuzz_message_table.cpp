// Fuzz target for the message-table readers: the block decoder, the record
// loader, the language-record walk and the table lookup, all fed the same
// bytes. Built with libFuzzer when the compiler has it (ZP_LIBFUZZER); the
// regular native build links fuzz_smoke_main.cpp instead, which runs a
// bounded, deterministic set of mutated inputs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/messages/Zipextrlz77.h"
#include "core/messages/language_records.h"
#include "core/messages/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first two bytes choose the block size (0 included), the rest is
    // the block.
    if (size >= 2) {
        const std::uint32_t blockSize = data[0] | std::uint32_t(data[1]) << 8;
        std::vector<std::uint8_t> out;
        MemoryBlockSource source(data + 2, size - 2);
        VectorBlockSink sink(out);
        DecodeBlock(sink, source, blockSize);
    }

    // The input as a language resource; every record loaded and looked up.
    for (const TableRecordInfo& record : ListTableRecords(data, size)) {
        TableImage table;
        if (LoadTable(table, data, size, record.offset) != 0) {
            for (std::int32_t id : {0, 1, 15, 16, 10096, 10222, 11411, 65535})
                FindInTableUtf16(table, id);
        }
    }

    // The input as a decoded table image.
    TableImage words((size + 1) / 2 + 1, 0);
    for (std::size_t i = 0; i < size; ++i)
        words[i / 2] |= static_cast<std::uint16_t>(data[i] << (8 * (i % 2)));
    words.back() = 0xFFFF;
    for (std::int32_t id = 0; id < 64; ++id)
        FindInTableUtf16(words, id);
    if (size >= 16) {
        // The block of the entry at the start, so the lookups reach its data.
        const std::int32_t block = words[7];
        for (std::int32_t slot = 0; slot < 16; ++slot)
            FindInTableUtf16(words, (block - 1) * 16 + slot);
    }
    return 0;
}
