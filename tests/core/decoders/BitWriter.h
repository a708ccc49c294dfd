// Packs bits into bytes least-significant bit first, the order in which
// both legacy zip methods read them. Test-only.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
public:
    // Appends the low `count` bits of `value`, lowest first.
    void Put(std::uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            PutBit((value >> i) & 1u);
    }

    // Appends the low `count` bits of `value`, highest first: the order of
    // Shannon-Fano codes.
    void PutHighFirst(std::uint32_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            PutBit((value >> i) & 1u);
    }

    void PutByte(std::uint8_t byte) { Put(byte, 8); }

    // The bytes so far; a last partial byte is padded with zero bits.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    void PutBit(std::uint32_t bit)
    {
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) & 7u;
    }

    std::vector<std::uint8_t> bytes_;
    unsigned used_ = 0; // bits used in the last byte
};
