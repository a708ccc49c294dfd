#include "core/messages/string_table.h"

#include "core/messages/Zipextrlz77.h"

namespace {

constexpr std::uint16_t kNumericId = 0xFFFF; // an ordinal follows instead of a name
constexpr std::uint16_t kStringTableType = 6;

std::uint16_t ReadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

std::u16string FindInTableUtf16(const TableImage& table, std::int32_t id)
{
    if (id < 0)
        return {};
    const std::uint32_t block = static_cast<std::uint32_t>(id) / 16 + 1;
    const std::uint32_t slot = static_cast<std::uint32_t>(id) % 16;
    // The closing 0xFFFF word is no part of the image.
    const std::size_t words = table.empty() ? 0 : table.size() - 1;

    std::size_t entry = 0;
    for (;;) {
        // Entries start on 4-byte boundaries.
        entry = (entry + 1) & ~std::size_t(1);
        // Room for the entry's fixed header: sizes, type and name.
        if (entry + 9 >= words)
            return {};
        // Each entry: 32-bit data size, 32-bit header size (only their low
        // halves matter below 64 KiB), type, name, then fixed fields.
        const std::size_t dataSize = table[entry];
        const std::size_t headerSize = table[entry + 2];
        // An entry smaller than its two size fields would not advance.
        if (dataSize + headerSize < 8)
            return {};
        if (table[entry + 4] == kNumericId && table[entry + 5] == kStringTableType && table[entry + 6] == kNumericId &&
            table[entry + 7] == block) {
            std::size_t at = entry + headerSize / 2;
            for (std::uint32_t i = 0; i < slot; ++i) {
                if (at >= words)
                    return {};
                at += 1 + std::size_t(table[at]);
            }
            if (at >= words)
                return {};
            const std::size_t length = table[at];
            if (length == 0 || length > words - at - 1)
                return {};
            return std::u16string(table.begin() + at + 1, table.begin() + at + 1 + length);
        }
        entry += (headerSize + dataSize - 8) / 2 + 4;
    }
}

std::uint16_t LoadTable(TableImage& table, const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    table.clear();
    if (data == nullptr || offset > size || size - offset < kTableRecordHeadSize)
        return 0;
    const std::uint8_t* head = data + offset;
    const std::uint16_t language = ReadLE16(head);
    const std::uint16_t blockSize = ReadLE16(head + 2);
    const std::uint16_t nameLength = ReadLE16(head + 4);
    // The whole record must be there (the sum cannot overflow: three 16-bit
    // numbers).
    if (size - offset < kTableRecordHeadSize + nameLength + std::size_t(blockSize))
        return 0;

    std::vector<std::uint8_t> image;
    MemoryBlockSource source(data, size, offset + kTableRecordHeadSize + nameLength);
    VectorBlockSink sink(image);
    if (DecodeBlock(sink, source, blockSize) != kBlockOk || image.size() >= kMaxTableImageBytes)
        return 0;

    table.assign((image.size() + 1) / 2 + 1, 0);
    for (std::size_t i = 0; i < image.size(); ++i)
        table[i / 2] |= static_cast<std::uint16_t>(image[i] << (8 * (i % 2)));
    table.back() = 0xFFFF;
    return language;
}
