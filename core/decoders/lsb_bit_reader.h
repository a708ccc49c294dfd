// The bits of a stream read least-significant bit first, gathered a byte at
// a time from input that arrives in pieces of any size: the bits not yet
// taken stay here between calls. Room for 32 bits: a request takes at most
// 24 (the longest code asked for, plus the byte that completes it).
#pragma once

#include <cstddef>
#include <cstdint>

class LsbBitReader {
public:
    void Reset()
    {
        buffer_ = 0;
        count_ = 0;
    }

    // Tops the buffer up to `count` bits from in[pos...], moving pos past
    // the bytes taken; false when the input runs out first (the bits
    // gathered so far are kept).
    bool Pull(const std::uint8_t* in, std::size_t inLen, std::size_t& pos, unsigned count)
    {
        while (count_ < count) {
            if (pos == inLen)
                return false;
            buffer_ |= static_cast<std::uint32_t>(in[pos++]) << count_;
            count_ += 8;
        }
        return true;
    }

    // Removes and returns the next `count` bits (which Pull has gathered).
    unsigned Take(unsigned count)
    {
        const unsigned value = buffer_ & ((1u << count) - 1);
        buffer_ >>= count;
        count_ -= count;
        return value;
    }

    // The bits gathered and not taken, the next one lowest, and their count.
    std::uint32_t Bits() const { return buffer_; }
    unsigned Count() const { return count_; }

private:
    std::uint32_t buffer_ = 0;
    unsigned count_ = 0;
};
