// A 32 KB read-ahead in front of an archive source, for the many small
// reads of headers and names; large reads go straight through.
#pragma once

#include <vector>

#include "worker/engine/platform.h"

class BufferedSource final : public ArchiveSource {
public:
    static constexpr std::size_t kBufferSize = 32768;

    explicit BufferedSource(ArchiveSource& inner) : inner_(inner), size_(inner.Size()) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

private:
    ArchiveSource& inner_;
    std::uint64_t size_;
    std::vector<std::uint8_t> cache_;
    std::uint64_t cacheStart_ = 0;
};
