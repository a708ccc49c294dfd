// The traditional PKWARE encryption of zip entries: a stream cipher of three
// 32-bit keys that are stirred by every plain byte. Each encrypted entry
// starts with a 12-byte header (11 random bytes and one check byte) that is
// encrypted first, so that the keys are already mixed with random data when
// the entry's own bytes begin.
//
// The cipher is weak and kept only because the archives use it. It is
// portable: no Windows headers, bytes in and bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TraditionalCipher {
public:
    static constexpr std::size_t kHeaderSize = 12;
    using Header = std::array<std::uint8_t, kHeaderSize>;
    using HeaderRandom = std::array<std::uint8_t, kHeaderSize - 1>;

    // Keys mixed with the password's bytes as they are (no code page change:
    // the caller decides which bytes a typed password stands for).
    explicit TraditionalCipher(std::string_view password);

    std::uint8_t EncryptByte(std::uint8_t plain);
    std::uint8_t DecryptByte(std::uint8_t cipher);
    void Encrypt(std::uint8_t* data, std::size_t size);
    void Decrypt(std::uint8_t* data, std::size_t size);

    // The encrypted header for an entry: the 11 random bytes, then the check
    // byte (the high byte of the entry's CRC-32, or of its MS-DOS time when
    // its sizes follow the data). Leaves the keys ready for the entry's data.
    Header MakeHeader(const HeaderRandom& random, std::uint8_t checkByte);

    // Decrypts an entry's header and tells whether its last byte is the
    // expected check byte. A wrong password passes with a chance of 1 in 256,
    // so a caller still verifies the CRC of what it extracts. Either way the
    // keys have consumed the header, as the data that follows needs.
    bool CheckHeader(const Header& encrypted, std::uint8_t checkByte);

    // The three keys, for tests against published values.
    std::array<std::uint32_t, 3> Keys() const { return {key0_, key1_, key2_}; }

private:
    void UpdateKeys(std::uint8_t plain);
    std::uint8_t StreamByte() const;

    std::uint32_t key0_;
    std::uint32_t key1_;
    std::uint32_t key2_;
};
