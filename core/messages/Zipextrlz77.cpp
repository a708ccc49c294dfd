#include "core/messages/Zipextrlz77.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// The block's bytes as the decoder takes them: one at a time, counted
// against what the block size allows. Reading ahead in chunks is safe
// because the decoder always goes on until the count is used up or the
// input ends, so it never leaves bytes of its own block behind.
class CountedInput {
public:
    CountedInput(BlockSource& source, std::uint32_t blockSize) noexcept
        : source_(source),
          remaining_(blockSize != 0 ? blockSize : static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    {
    }

    bool Next(std::uint8_t& byte)
    {
        // The last four units of the count stand for the length prefix,
        // which is read outside the count.
        if (remaining_ <= 4)
            return false;
        if (next_ == filled_ && !Refill())
            return false;
        byte = buffer_[next_++];
        --remaining_;
        return true;
    }

    // The whole block and nothing more was read.
    bool ConsumedExactly() const noexcept { return remaining_ == 4; }

private:
    bool Refill()
    {
        const std::size_t want = std::min<std::size_t>(buffer_.size(), remaining_ - 4);
        const std::size_t got = source_.Read(buffer_.data(), want);
        if (got == 0 || got > want) {
            // The input is over: nothing more is read, and the count can
            // no longer come out right.
            remaining_ = 0;
            return false;
        }
        next_ = 0;
        filled_ = got;
        return true;
    }

    BlockSource& source_;
    std::uint32_t remaining_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
};

// The ring and the decoded bytes on their way to the sink.
class RingOutput {
public:
    explicit RingOutput(BlockSink& sink) noexcept : sink_(sink) {}

    // False once the sink has refused bytes.
    bool Put(std::uint8_t byte)
    {
        ring_[write_] = byte;
        write_ = (write_ + 1) % kBlockRingSize;
        ++written_;
        pending_[pendingCount_++] = byte;
        return pendingCount_ < pending_.size() || Flush();
    }

    // Copies a reference byte by byte: a source that overlaps the write
    // position reads the bytes this copy has just stored.
    bool Copy(std::uint32_t position, std::uint32_t length)
    {
        for (std::uint32_t i = 0; i < length; ++i) {
            if (!Put(ring_[(position + i) % kBlockRingSize]))
                return false;
        }
        return true;
    }

    bool Flush()
    {
        const std::size_t count = pendingCount_;
        pendingCount_ = 0;
        if (count != 0 && sink_.Write(pending_.data(), count) != count)
            failed_ = true;
        return !failed_;
    }

    std::uint64_t Written() const noexcept { return written_; }

private:
    BlockSink& sink_;
    // Zero-filled so that a damaged block that refers to a position not yet
    // written copies zeros, not stale memory.
    std::array<std::uint8_t, kBlockRingSize> ring_{};
    std::uint32_t write_ = kBlockRingStart;
    std::uint64_t written_ = 0;
    std::array<std::uint8_t, 4096> pending_{};
    std::size_t pendingCount_ = 0;
    bool failed_ = false;
};

bool ReadLengthPrefix(BlockSource& source, std::uint32_t& length)
{
    std::uint8_t bytes[4];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const std::size_t got = source.Read(bytes + have, sizeof bytes - have);
        if (got == 0 || got > sizeof bytes - have)
            return false;
        have += got;
    }
    length = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
             std::uint32_t(bytes[3]) << 24;
    return true;
}

} // namespace

// The decoder pulls its input from the source and sees every call through,
// so it is one loop over groups rather than a resumable state machine.
int DecodeBlock(BlockSink& out, BlockSource& in, std::uint32_t blockSize)
{
    std::uint32_t decodedLength = 0;
    if (!ReadLengthPrefix(in, decodedLength))
        return kBlockTruncated;

    CountedInput input(in, blockSize);
    RingOutput output(out);
    std::uint8_t flags = 0;
    // One group per flag byte; a missing byte inside a group ends the group,
    // and the next flag byte then finds the input used up.
    while (input.Next(flags)) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (flags & (1u << bit)) {
                std::uint8_t literal = 0;
                if (!input.Next(literal))
                    break;
                if (!output.Put(literal))
                    return kBlockTruncated;
            } else {
                std::uint8_t b1 = 0;
                std::uint8_t b2 = 0;
                if (!input.Next(b1) || !input.Next(b2))
                    break;
                const std::uint32_t position = b1 | std::uint32_t(b2 >> 4) << 8;
                const std::uint32_t length = (b2 & 15u) + kBlockMinMatch;
                if (!output.Copy(position, length))
                    return kBlockTruncated;
            }
        }
    }
    if (!output.Flush())
        return kBlockTruncated;
    if (!input.ConsumedExactly())
        return kBlockTruncated;
    return output.Written() == decodedLength ? kBlockOk : kBlockLengthMismatch;
}

std::size_t MemoryBlockSource::Read(void* buffer, std::size_t count)
{
    const std::size_t n = std::min(count, size_ - position_);
    if (n != 0)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

std::size_t VectorBlockSink::Write(const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    target_.insert(target_.end(), bytes, bytes + count);
    return count;
}
