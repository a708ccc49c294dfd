/*
 * Builds a Win32 ".res" image of string tables. The map is walked once in ascending order, and the
 * iterator advances inside the per-block loop, so each block of 16 numbers takes all of its
 * messages in a single pass. Each block's data holds sixteen length-prefixed UTF-16 strings, with
 * a zero length for numbers that have no text.
 */
#include "core/messages/res_image.h"

#include <stdexcept>

namespace {

// MOVEABLE | PURE | DISCARDABLE, what resource compilers give string tables.
constexpr std::uint16_t kStringTableMemoryFlags = 0x1030;
constexpr std::uint16_t kStringTableType = 6;

// Little-endian, low byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One entry with a numeric type and name: the header is then 32 bytes.
void PutEntry(std::vector<std::uint8_t>& out, std::uint16_t type, std::uint16_t name, std::uint16_t memoryFlags,
              std::uint16_t language, const std::vector<std::uint8_t>& data)
{
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Put32(out, 32); // header size
    Put16(out, 0xFFFF);
    Put16(out, type);
    Put16(out, 0xFFFF);
    Put16(out, name);
    Put32(out, 0); // data version
    Put16(out, memoryFlags);
    Put16(out, language);
    Put32(out, 0); // version
    Put32(out, 0); // characteristics
    out.insert(out.end(), data.begin(), data.end());
    // Pads to a 4-byte boundary, so the next entry starts where FindInTableUtf16 rounds up to.
    while (out.size() % 4 != 0)
        out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> BuildStringTableImage(std::uint16_t language, const MessageTexts& messages)
{
    std::vector<std::uint8_t> out;
    // The empty opening entry is only its 32-byte header, which is already aligned.
    PutEntry(out, 0, 0, 0, 0, {});

    auto it = messages.begin();
    while (it != messages.end()) {
        if (it->first > 0xFFFF)
            throw std::out_of_range("message number above 65535: " + std::to_string(it->first));
        // Example: message 35 gives block 2, which covers 32 to 47 and is written as entry name 3.
        const std::uint32_t block = it->first / 16;
        std::vector<std::uint8_t> data;
        for (std::uint32_t id = block * 16; id < block * 16 + 16; ++id) {
            if (it != messages.end() && it->first == id) {
                // The length is a 16-bit word, so a longer text cannot be stored.
                if (it->second.size() > 0xFFFF)
                    throw std::out_of_range("message text too long: " + std::to_string(id));
                Put16(data, static_cast<std::uint32_t>(it->second.size()));
                for (char16_t c : it->second)
                    Put16(data, c);
                ++it;
            } else {
                Put16(data, 0);
            }
        }
        PutEntry(out, kStringTableType, static_cast<std::uint16_t>(block + 1), kStringTableMemoryFlags, language, data);
    }
    return out;
}
