/*
 * Supplies the per-method decoders behind the EntryDecoder interface: stored data is copied byte
 * for byte up to the entry's size, deflated data goes through zlib's raw inflate, and Shrunk and
 * Imploded are handed to MakeLegacyDecoder. Each Decode call reports what it consumed and produced
 * and whether it needs input, has filled its output, is done or has failed, and the caller drives
 * the loop from those results.
 */
#include "worker/engine/entry_decoder.h"

#include <cstring>
#include <limits>

#include <zlib.h>

#include "core/zip/ZipRecords.h"

namespace {

// Stored data: bytes copied as they are, exactly the entry's size.
class StoredDecoder final : public EntryDecoder {
public:
    Result Init(std::uint16_t, std::uint64_t uncompressedSize) override
    {
        remaining_ = uncompressedSize;
        return Result::NeedInput;
    }

    Result Decode(const std::uint8_t* in, std::size_t inLength, std::size_t& consumed, std::uint8_t* out,
                  std::size_t outCapacity, std::size_t& produced) override
    {
        // n is the least of the input, the room and the bytes left. Example: with 10 bytes left,
        // 32768 in and 32768 of room, it copies 10 and returns Done; with 50000 left, it copies
        // 32768 and returns OutputFull.
        std::size_t n = inLength < outCapacity ? inLength : outCapacity;
        if (n > remaining_)
            n = static_cast<std::size_t>(remaining_);
        if (n != 0)
            std::memcpy(out, in, n);
        consumed = produced = n;
        remaining_ -= n;
        if (remaining_ == 0)
            return Result::Done;
        return n == outCapacity ? Result::OutputFull : Result::NeedInput;
    }

private:
    std::uint64_t remaining_ = 0;
};

// Deflated data through zlib's raw inflate (no zlib or gzip wrapper).
class InflateDecoder final : public EntryDecoder {
public:
    ~InflateDecoder() override
    {
        if (started_)
            inflateEnd(&z_);
    }

    Result Init(std::uint16_t, std::uint64_t) override
    {
        // A second Init on the same object resets the stream instead of allocating a new one; a
        // failed reset is kept in failed_ like a data error.
        if (started_) {
            failed_ = inflateReset(&z_) != Z_OK;
            return failed_ ? Result::DataError : Result::NeedInput;
        }
        z_ = z_stream{};
        const int rc = inflateInit2(&z_, -MAX_WBITS);
        if (rc != Z_OK)
            return Result::OutOfMemory;
        started_ = true;
        failed_ = false;
        return Result::NeedInput;
    }

    Result Decode(const std::uint8_t* in, std::size_t inLength, std::size_t& consumed, std::uint8_t* out,
                  std::size_t outCapacity, std::size_t& produced) override
    {
        consumed = produced = 0;
        // Once failed_ is set, every later call is a data error, so a broken stream cannot resume.
        if (failed_ || !started_)
            return Result::DataError;
        // zlib counts in uInt; larger pieces are taken in turns by the caller.
        constexpr std::size_t kMax = std::numeric_limits<uInt>::max();
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(inLength < kMax ? inLength : kMax);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outCapacity < kMax ? outCapacity : kMax);
        const uInt inBefore = z_.avail_in;
        const uInt outBefore = z_.avail_out;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        consumed = inBefore - z_.avail_in;
        produced = outBefore - z_.avail_out;
        switch (rc) {
        case Z_STREAM_END:
            return Result::Done;
        case Z_OK:
        case Z_BUF_ERROR: // no progress possible: out of input or of room
            // When the room is used up the result is OutputFull, otherwise NeedInput; input left
            // unread, including input beyond the uInt clamp, shows in consumed for the caller to
            // pass again.
            if (z_.avail_out == 0)
                return Result::OutputFull;
            return Result::NeedInput;
        case Z_MEM_ERROR:
            failed_ = true;
            return Result::OutOfMemory;
        default: // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
            failed_ = true;
            return Result::DataError;
        }
    }

private:
    z_stream z_{};
    bool started_ = false;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<EntryDecoder> MakeEntryDecoder(std::uint16_t method)
{
    switch (method) {
    case zipfmt::kStored:
        return std::make_unique<StoredDecoder>();
    case zipfmt::kDeflated:
        return std::make_unique<InflateDecoder>();
    case zipfmt::kShrunk:
    case zipfmt::kImploded:
        return MakeLegacyDecoder(method);
    default:
        // Any other method yields null, which Extract reports as an unknown method.
        return nullptr;
    }
}
