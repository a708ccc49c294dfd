#include "core/crypto/TraditionalCipher.h"

namespace {

// The CRC-32 table (reflected polynomial 0xEDB88320), made by the compiler.
// The cipher keeps its own copy so that it needs no library at all.
struct CrcTable {
    std::uint32_t entry[256];
    constexpr CrcTable() : entry()
    {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};
constexpr CrcTable kCrcTable;

// One step of the CRC-32 over one byte; the key schedule uses the bare step,
// without the CRC's pre- and post-inversion.
std::uint32_t Crc32Step(std::uint32_t crc, std::uint8_t byte)
{
    return kCrcTable.entry[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

TraditionalCipher::TraditionalCipher(std::string_view password)
    : key0_(0x12345678u), key1_(0x23456789u), key2_(0x34567890u)
{
    for (char c : password)
        UpdateKeys(static_cast<std::uint8_t>(c));
}

void TraditionalCipher::UpdateKeys(std::uint8_t plain)
{
    key0_ = Crc32Step(key0_, plain);
    key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
    key2_ = Crc32Step(key2_, static_cast<std::uint8_t>(key1_ >> 24));
}

std::uint8_t TraditionalCipher::StreamByte() const
{
    // The format takes the key byte from the low 16 bits of key2 only.
    const std::uint16_t t = static_cast<std::uint16_t>((key2_ & 0xFFFF) | 2);
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(t) * (t ^ 1)) >> 8);
}

std::uint8_t TraditionalCipher::EncryptByte(std::uint8_t plain)
{
    const std::uint8_t cipher = plain ^ StreamByte();
    UpdateKeys(plain);
    return cipher;
}

std::uint8_t TraditionalCipher::DecryptByte(std::uint8_t cipher)
{
    const std::uint8_t plain = cipher ^ StreamByte();
    UpdateKeys(plain);
    return plain;
}

void TraditionalCipher::Encrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        data[i] = EncryptByte(data[i]);
}

void TraditionalCipher::Decrypt(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        data[i] = DecryptByte(data[i]);
}

TraditionalCipher::Header TraditionalCipher::MakeHeader(const HeaderRandom& random, std::uint8_t checkByte)
{
    Header header{};
    for (std::size_t i = 0; i < random.size(); ++i)
        header[i] = EncryptByte(random[i]);
    header[kHeaderSize - 1] = EncryptByte(checkByte);
    return header;
}

bool TraditionalCipher::CheckHeader(const Header& encrypted, std::uint8_t checkByte)
{
    std::uint8_t last = 0;
    for (std::uint8_t b : encrypted)
        last = DecryptByte(b);
    return last == checkByte;
}
