// Random-access reading of an archive file. The parsers take this instead
// of a file handle, so they build and are tested (and fuzzed) natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Size of the file in bytes.
    virtual uint64_t Size() = 0;
    // Reads up to len bytes at offset; returns how many were read.
    virtual size_t ReadAt(uint64_t offset, void* buffer, size_t len) = 0;

    // True when exactly len bytes were read.
    bool ReadExact(uint64_t offset, void* buffer, size_t len) { return ReadAt(offset, buffer, len) == len; }
};

// A source over bytes in memory, for tests and fuzzing.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryByteSource(const uint8_t* data, size_t size) : bytes_(data, data + size) {}

    uint64_t Size() override { return bytes_.size(); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t len) override
    {
        if (offset >= bytes_.size())
            return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes_.size() - offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
};
