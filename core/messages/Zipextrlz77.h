// The compressed block format of the component's message tables (and of a
// compressed copy of the worker library): a 32-bit little-endian decoded
// length, then groups of one flag byte and up to eight items. A set flag bit
// (lowest first) announces a literal byte; a clear bit a two-byte reference
// b1, b2 into a 4096-byte ring: position b1 + 256 * (b2 >> 4), length
// (b2 & 15) + 3. The ring's write position starts at 4080; every output byte
// is also stored there. References copy byte by byte, so one may overlap the
// bytes it is producing (a run).
//
// Portable: bytes in, bytes out, no Windows headers. The program carries
// only the decoder; the encoder (block_encoder.h) is for the build tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BlockSource {
public:
    // Up to count bytes; fewer (0 at the end) when the input runs out.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;

protected:
    ~BlockSource() = default;
};

class BlockSink {
public:
    // The number of bytes taken; fewer than count means the output failed.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

protected:
    ~BlockSink() = default;
};

constexpr int kBlockOk = 0;
// The input ended before the block did (or no block size was given).
constexpr int kBlockTruncated = -1;
// The block was read to its end, but it did not produce the announced length.
constexpr int kBlockLengthMismatch = -2;

constexpr std::uint32_t kBlockRingSize = 4096;
constexpr std::uint32_t kBlockRingStart = 4080;
constexpr std::uint32_t kBlockMinMatch = 3;
constexpr std::uint32_t kBlockMaxMatch = 18;

// Decodes one block from the source's current position and appends the
// bytes to the sink. blockSize is the block's size in bytes, its 4-byte
// length prefix included; 0 means unknown, and then the block is read to the
// end of the input but never counts as complete. Exactly blockSize bytes are
// consumed from a long enough source.
//
// 0: the block was consumed exactly and produced its decoded length.
// -2: the block was consumed but produced a different number of bytes.
// -1: the input ended early, blockSize was 0 (or below 4), or the sink
//     refused bytes (the output is then incomplete).
int DecodeBlock(BlockSink& out, BlockSource& in, std::uint32_t blockSize);

// Reads from a byte array, remembering how far it got.
class MemoryBlockSource final : public BlockSource {
public:
    MemoryBlockSource(const std::uint8_t* data, std::size_t size, std::size_t position = 0) noexcept
        : data_(data), size_(size), position_(position < size ? position : size)
    {
    }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Position() const noexcept { return position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_;
};

// Appends to a byte vector.
class VectorBlockSink final : public BlockSink {
public:
    explicit VectorBlockSink(std::vector<std::uint8_t>& target) noexcept : target_(target) {}
    std::size_t Write(const void* buffer, std::size_t count) override;

private:
    std::vector<std::uint8_t>& target_;
};

// Adapters for any stream class with Read(void*, size_t) and
// Write(const void*, size_t) that return the count moved (the runtime's
// file, memory and resource streams), so a loader can decode a resource
// straight into a file.
template <class Stream>
class StreamBlockSource final : public BlockSource {
public:
    explicit StreamBlockSource(Stream& stream) noexcept : stream_(stream) {}
    std::size_t Read(void* buffer, std::size_t count) override { return stream_.Read(buffer, count); }

private:
    Stream& stream_;
};

template <class Stream>
class StreamBlockSink final : public BlockSink {
public:
    explicit StreamBlockSink(Stream& stream) noexcept : stream_(stream) {}
    std::size_t Write(const void* buffer, std::size_t count) override { return stream_.Write(buffer, count); }

private:
    Stream& stream_;
};
