/*
 * Serves small reads from one cached window over the inner source, refilled starting at the
 * requested offset; reads of kBufferSize or more go straight through.
 */
#include "worker/engine/buffered_source.h"

#include <cstring>

bool BufferedSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size)
{
    // Written as size > size_ - offset so the end check cannot overflow.
    if (offset > size_ || size > size_ - offset)
        return false;
    if (size >= kBufferSize)
        return inner_.ReadAt(offset, buffer, size);
    // A miss refills from offset, shorter near the end; a failed refill leaves the cache empty,
    // never stale.
    if (offset < cacheStart_ || offset - cacheStart_ > cache_.size() ||
        size > cache_.size() - (offset - cacheStart_)) {
        const std::uint64_t left = size_ - offset;
        const std::size_t fill = left < kBufferSize ? static_cast<std::size_t>(left) : kBufferSize;
        cache_.resize(fill);
        if (!inner_.ReadAt(offset, cache_.data(), fill)) {
            cache_.clear();
            return false;
        }
        cacheStart_ = offset;
    }
    if (size != 0)
        std::memcpy(buffer, cache_.data() + (offset - cacheStart_), size);
    return true;
}
