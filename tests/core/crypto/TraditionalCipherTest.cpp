// Known answers for the traditional zip cipher. The expected cipher texts
// were made outside this code, with Python's zip reader: its decrypter,
// fed c[0..i-1], yields the key byte k[i] when given a zero byte, and
// c[i] = p[i] ^ k[i] (each row was then decrypted back by it in one go).
// A round trip alone would pass a cipher that is wrong the same way in both
// directions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/crypto/TraditionalCipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Vector {
    const char* label;
    std::string password;
    const char* plainHex;
    const char* cipherHex;
};

std::ostream& operator<<(std::ostream& os, const Vector& v)
{
    return os << v.label;
}

const Vector kVectors[] = {
    {"EmptyPassword", "", "436f7276656e6e61", "e88350aaf8ab2011"},
    {"AsciiPasswordText",
     "password",
     "54686520717569636b2062726f776e20666f78206a756d7073206f76657220746865206c617a7920646f67",
     "ba7cab2b5d105f43599128c7c2725ecb7783bc7eb9cca9947bc92dba4285ffb00cdd9c106c0f4f645cc363"},
    // Password bytes above 127 enter the keys unchanged (no sign extension).
    {"EightBitPasswordAllByteRanges",
     "\xe9t\xe9 \x80\xff",
     "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0e7eef5fc",
     "a7ed1a60c7927f092be9aedffb443accbf5fa241e1f42236cfee86d22e1cbc8fee6d4e5e08"},
    // Zeros show the bare key stream.
    {"OneLetterPasswordZeros", "Z", "00000000000000000000000000000000", "3616cdcd334e0bf7815bcd18fa9beb20"},
};

class TraditionalCipherVectors : public testing::TestWithParam<Vector> {};

TEST_P(TraditionalCipherVectors, EncryptsToKnownBytes)
{
    const Vector& v = GetParam();
    Bytes data = FromHex(v.plainHex);
    TraditionalCipher cipher(v.password);
    cipher.Encrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), v.cipherHex);
}

TEST_P(TraditionalCipherVectors, DecryptsKnownBytes)
{
    const Vector& v = GetParam();
    Bytes data = FromHex(v.cipherHex);
    TraditionalCipher cipher(v.password);
    cipher.Decrypt(data.data(), data.size());
    EXPECT_EQ(ToHex(data), v.plainHex);
}

// Byte at a time and buffer at a time must walk the keys the same way.
TEST_P(TraditionalCipherVectors, DecryptsByteByByte)
{
    const Vector& v = GetParam();
    const Bytes cipherText = FromHex(v.cipherHex);
    TraditionalCipher cipher(v.password);
    Bytes plain;
    for (std::uint8_t b : cipherText)
        plain.push_back(cipher.DecryptByte(b));
    EXPECT_EQ(ToHex(plain), v.plainHex);
}

INSTANTIATE_TEST_SUITE_P(Known, TraditionalCipherVectors, testing::ValuesIn(kVectors),
                         [](const testing::TestParamInfo<Vector>& info) { return std::string(info.param.label); });

TEST(TraditionalCipher, StartsFromThePublishedKeys)
{
    const auto keys = TraditionalCipher("").Keys();
    EXPECT_EQ(keys[0], 0x12345678u);
    EXPECT_EQ(keys[1], 0x23456789u);
    EXPECT_EQ(keys[2], 0x34567890u);
}

// An entry's header: 11 random bytes, the check byte 0xA7, then "data!",
// encrypted with "secret" (same provenance as the table above).
const TraditionalCipher::HeaderRandom kRandom = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54};
const std::uint8_t kCheckByte = 0xA7;
const char* const kEntryHex = "c988e1d1f5f0fa2715f81bb7996eec914f";

TEST(TraditionalCipherHeader, MakesTheKnownHeaderAndContinuesWithTheData)
{
    TraditionalCipher cipher("secret");
    const auto header = cipher.MakeHeader(kRandom, kCheckByte);
    Bytes entry(header.begin(), header.end());
    Bytes data = {'d', 'a', 't', 'a', '!'};
    cipher.Encrypt(data.data(), data.size());
    entry.insert(entry.end(), data.begin(), data.end());
    EXPECT_EQ(ToHex(entry), kEntryHex);
}

TEST(TraditionalCipherHeader, CheckAcceptsTheRightPasswordAndLeavesTheKeysAtTheData)
{
    const Bytes entry = FromHex(kEntryHex);
    TraditionalCipher::Header header;
    std::copy(entry.begin(), entry.begin() + TraditionalCipher::kHeaderSize, header.begin());
    Bytes data(entry.begin() + TraditionalCipher::kHeaderSize, entry.end());

    TraditionalCipher cipher("secret");
    ASSERT_TRUE(cipher.CheckHeader(header, kCheckByte));
    cipher.Decrypt(data.data(), data.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), "data!");
}

TEST(TraditionalCipherHeader, CheckRefusesAWrongCheckByteOrPassword)
{
    const Bytes entry = FromHex(kEntryHex);
    TraditionalCipher::Header header;
    std::copy(entry.begin(), entry.begin() + TraditionalCipher::kHeaderSize, header.begin());

    EXPECT_FALSE(TraditionalCipher("secret").CheckHeader(header, kCheckByte ^ 0x01));
    // Each of these decrypts the header's last byte to something other than
    // 0xA7 (a wrong password can pass by chance in 1 of 256 cases).
    for (const char* wrong : {"Secret", "secret ", "", "secreu"})
        EXPECT_FALSE(TraditionalCipher(wrong).CheckHeader(header, kCheckByte)) << wrong;
}

} // namespace
