#include "worker/engine/data_path.h"

#include <algorithm>

#include <zlib.h>

#include "worker/engine/callback_channel.h"

namespace {

// The room offered to a decoder in one call: the caller's block may be
// larger than a 32-bit size_t can say.
constexpr std::uint64_t kMostRoomPerCall = 32u * 1024 * 1024;

} // namespace

bool EntrySource::Read(std::uint8_t* buffer, std::size_t room, std::size_t& got)
{
    got = left_ < room ? static_cast<std::size_t>(left_) : room;
    if (!archive_.ReadAt(position_, buffer, got))
        return false;
    position_ += got;
    left_ -= got;
    return true;
}

bool CipherStage::Read(std::uint8_t* buffer, std::size_t room, std::size_t& got)
{
    if (!inner_.Read(buffer, room, got))
        return false;
    cipher_.Decrypt(buffer, got);
    return true;
}

CrcStage::CrcStage(OutputStage* next) : next_(next), crc_(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))) {}

StageResult CrcStage::Write(const std::uint8_t* data, std::size_t size)
{
    crc_ = static_cast<std::uint32_t>(crc32(crc_, data, static_cast<uInt>(size)));
    return next_ != nullptr ? next_->Write(data, size) : StageResult::Ok;
}

PendingFile::~PendingFile()
{
    if (file_)
        file_->Close();
    if (!temporary_.empty())
        files_.RemoveTemporary(temporary_);
}

bool PendingFile::Create(const std::string& target, std::uint32_t& error)
{
    file_ = files_.CreateTemporary(target, temporary_, error);
    return file_ != nullptr;
}

bool PendingFile::PutInPlace(const std::string& target, std::uint32_t& error)
{
    // Flushed first when a file is there: a target replaced by a file whose
    // bytes are still in the cache is lost with them when the power goes.
    // A new file has nothing to lose, and flushing each of a tree of them
    // would cost the install more than its writing.
    if (files_.Query(target).kind != PathState::Missing && !file_->Flush(error))
        return false;
    file_->Close();
    file_.reset();
    if (!files_.ReplaceWith(temporary_, target, error))
        return false;
    temporary_.clear();
    return true;
}

StageResult FileStage::Write(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* out = data;
    std::size_t outSize = size;
    if (lineEndBuffer_ != nullptr) {
        outSize = lineEnds_.Convert(data, size, lineEndBuffer_);
        out = lineEndBuffer_;
    }
    if (!file_.File().Write(out, outSize))
        return StageResult::WriteFailed;
    return next_.Write(data, size);
}

StageResult ProgressStage::Write(const std::uint8_t*, std::size_t size)
{
    channel_.ClearArguments();
    channel_.Record().Size = static_cast<std::int64_t>(size);
    return channel_.Send(ZP_ACTION_PROGRESS) != 0 ? StageResult::Stopped : StageResult::Ok;
}

namespace {

DecodeEnd EndOf(StageResult result)
{
    return result == StageResult::WriteFailed ? DecodeEnd::WriteFailed : DecodeEnd::Stopped;
}

// A call that moved nothing with input at hand, or with no input left:
// damaged or truncated data.
bool Stalled(EntryDecoder::Result r, std::size_t consumed, std::size_t made, bool inputAtHand, bool inputLeft)
{
    return r != EntryDecoder::Result::Done && consumed == 0 && made == 0 && (inputAtHand || !inputLeft);
}

} // namespace

DecodeEnd RunDecoder(InputStage& input, EntryDecoder& decoder, OutputStage& output, std::uint64_t size,
                     const DecodeBuffers& buffers)
{
    std::size_t at = 0, have = 0;  // the input buffer: next byte to decode, bytes held
    std::uint64_t produced = 0;
    std::uint64_t passedOn = 0;    // block output: bytes handed to the output stages
    std::size_t windowFill = 0;
    std::uint8_t scratch[1];
    bool done = false;
    while (!done) {
        if (at == have && input.Left() > 0) {
            if (!input.Read(buffers.input, buffers.inputSize, have))
                return DecodeEnd::ReadFailed;
            at = 0;
        }

        std::uint8_t* out;
        std::uint64_t room;
        if (buffers.block != nullptr) {
            out = buffers.block + produced;
            room = size - produced;
        } else {
            out = buffers.window + windowFill;
            room = std::min<std::uint64_t>(buffers.windowSize - windowFill, size - produced);
        }
        const bool probe = room == 0;
        if (probe) {
            out = scratch;
            room = 1;
        }
        std::size_t consumed = 0, made = 0;
        const EntryDecoder::Result r = decoder.Decode(buffers.input + at, have - at, consumed, out,
                                                      static_cast<std::size_t>(std::min(room, kMostRoomPerCall)), made);
        at += consumed;
        if (probe && made != 0)
            return DecodeEnd::DataError;
        produced += made;
        if (buffers.block == nullptr)
            windowFill += made;

        if (r == EntryDecoder::Result::DataError)
            return DecodeEnd::DataError;
        if (r == EntryDecoder::Result::OutOfMemory)
            return DecodeEnd::NoMemory;
        if (Stalled(r, consumed, made, at < have, input.Left() > 0))
            return DecodeEnd::DataError;
        done = r == EntryDecoder::Result::Done;

        if (buffers.block != nullptr) {
            while (produced - passedOn >= buffers.windowSize || (done && produced > passedOn)) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buffers.windowSize, produced - passedOn));
                const StageResult passed = output.Write(buffers.block + passedOn, piece);
                passedOn += piece;
                if (passed != StageResult::Ok)
                    return EndOf(passed);
            }
        } else if (windowFill == buffers.windowSize || (done && windowFill > 0)) {
            const StageResult passed = output.Write(buffers.window, windowFill);
            windowFill = 0;
            if (passed != StageResult::Ok)
                return EndOf(passed);
        }
    }
    return produced == size ? DecodeEnd::Done : DecodeEnd::DataError;
}
