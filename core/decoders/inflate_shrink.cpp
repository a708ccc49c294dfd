#include "core/decoders/inflate_shrink.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kTableSize = 8192; // 13-bit codes
constexpr unsigned kControl = 256;
constexpr unsigned kFirstEntry = 257;
constexpr unsigned kFirstWidth = 9;
constexpr unsigned kMaxWidth = 13;

// Longest string: a byte followed by one link through every entry. The
// entry a step adds is in the table while its code is decoded, so this
// also covers a code used in the step that defines it.
constexpr std::size_t kMaxLinks = kTableSize - kFirstEntry;
constexpr std::size_t kStringSize = kMaxLinks + 1;
constexpr std::size_t kNoString = static_cast<std::size_t>(-1);

constexpr std::uint8_t kInUse = 1;
constexpr std::uint8_t kIsPrefix = 2; // only meaningful during PartialClear

} // namespace

ShrinkDecoder::ShrinkDecoder() = default;
ShrinkDecoder::~ShrinkDecoder() = default;

bool ShrinkDecoder::Allocate()
{
    if (prefix_)
        return true;
    prefix_.reset(new (std::nothrow) std::uint16_t[kTableSize]);
    last_.reset(new (std::nothrow) std::uint8_t[kTableSize]);
    status_.reset(new (std::nothrow) std::uint8_t[kTableSize]);
    string_.reset(new (std::nothrow) std::uint8_t[kStringSize]);
    if (!prefix_ || !last_ || !status_ || !string_) {
        prefix_.reset();
        return false;
    }
    return true;
}

ShrinkDecoder::Result ShrinkDecoder::Init(std::uint16_t /*generalPurposeFlags*/, std::uint64_t uncompressedSize)
{
    if (!Allocate()) {
        state_ = State::Bad;
        return Result::OutOfMemory;
    }
    // A fresh table: only the 256 single bytes are defined.
    std::fill(prefix_.get(), prefix_.get() + kTableSize, std::uint16_t{0});
    std::fill(last_.get(), last_.get() + kTableSize, std::uint8_t{0});
    std::fill(status_.get(), status_.get() + kTableSize, std::uint8_t{0});
    state_ = State::Code;
    bits_.Reset();
    width_ = kFirstWidth;
    previous_ = -1;
    nextFree_ = kFirstEntry;
    stringPos_ = stringEnd_ = 0;
    remaining_ = uncompressedSize;
    totalOut_ = 0;
    return Result::NeedInput;
}

// Writes the string of `code` into string_ so that it ends just before
// `end`, and returns where it starts. Entries are followed as they stand
// now, even through a prefix that a partial clear freed and a later
// assignment reused: that is how the compressor's own table behaves. A
// damaged stream can make such links circular, so a walk longer than the
// table is an error (kNoString).
std::size_t ShrinkDecoder::BuildString(unsigned code, std::size_t end)
{
    std::size_t pos = end;
    std::size_t links = 0;
    while (code >= kFirstEntry) {
        if (++links > kMaxLinks)
            return kNoString;
        string_[--pos] = last_[code];
        code = prefix_[code];
    }
    string_[--pos] = static_cast<std::uint8_t>(code);
    return pos;
}

// The first byte of the string of `code`, an entry in use or a byte.
std::uint8_t ShrinkDecoder::FirstByte(unsigned code) const
{
    std::size_t links = 0;
    while (code >= kFirstEntry && ++links <= kMaxLinks)
        code = prefix_[code];
    return static_cast<std::uint8_t>(code);
}

// Decodes one data code into string_ and adds the table entry it implies.
// False when the code cannot be decoded.
bool ShrinkDecoder::DataCode(unsigned code)
{
    if (previous_ < 0) {
        // Nothing is defined yet, so the stream must start with a byte.
        if (code > 0xFF)
            return false;
        string_[kStringSize - 1] = static_cast<std::uint8_t>(code);
        stringPos_ = kStringSize - 1;
        stringEnd_ = kStringSize;
        previous_ = static_cast<int>(code);
        return true;
    }

    const unsigned previous = static_cast<unsigned>(previous_);
    if (code > 0xFF && !(status_[code] & kInUse) && code != nextFree_)
        return false; // free, and not the next to be assigned

    // The entry this step adds goes in first, with the previous code as its
    // prefix, because the code may already lead through it: the compressor
    // added it before sending the code. Its last byte is the first byte of
    // the code's string, which is the previous string's first byte whenever
    // the string leads through the new entry; the walk below writes that byte
    // for it and the true one is stored once the string is known.
    const bool adding = nextFree_ < kTableSize;
    if (adding) {
        prefix_[nextFree_] = static_cast<std::uint16_t>(previous);
        last_[nextFree_] = FirstByte(previous);
        status_[nextFree_] = kInUse;
    }
    const std::size_t start = BuildString(code, kStringSize);
    if (start == kNoString)
        return false;
    if (adding) {
        last_[nextFree_] = string_[start];
        FindNextFree(nextFree_ + 1);
    }
    previous_ = static_cast<int>(code);
    stringPos_ = start;
    stringEnd_ = kStringSize;
    return true;
}

void ShrinkDecoder::FindNextFree(unsigned from)
{
    unsigned code = from;
    while (code < kTableSize && (status_[code] & kInUse))
        ++code;
    nextFree_ = code;
}

// Frees every entry that is not the prefix of an entry in use; entries
// already free count for nothing, whatever prefix they last had. The
// previous code is freed too when it is such a leaf, although the next data
// code will name it as a prefix: the compressor's table does the same.
void ShrinkDecoder::PartialClear()
{
    for (unsigned code = kFirstEntry; code < kTableSize; ++code)
        status_[code] &= static_cast<std::uint8_t>(~kIsPrefix);
    for (unsigned code = kFirstEntry; code < kTableSize; ++code) {
        if ((status_[code] & kInUse) && prefix_[code] >= kFirstEntry)
            status_[prefix_[code]] |= kIsPrefix;
    }
    for (unsigned code = kFirstEntry; code < kTableSize; ++code) {
        if ((status_[code] & kInUse) && !(status_[code] & kIsPrefix))
            status_[code] = 0;
    }
    FindNextFree(kFirstEntry);
}

ShrinkDecoder::Result ShrinkDecoder::Decode(const std::uint8_t* in, std::size_t inLen, std::size_t& consumed,
                                            std::uint8_t* out, std::size_t outCap, std::size_t& produced)
{
    consumed = 0;
    produced = 0;
    std::size_t pos = 0;
    for (;;) {
        switch (state_) {
        case State::Code: {
            if (remaining_ == 0) {
                state_ = State::Done;
                break;
            }
            if (produced == outCap) {
                // Stop before reading on, so that NeedInput always means
                // there is room left for what more input would give.
                consumed = pos;
                return Result::OutputFull;
            }
            if (!bits_.Pull(in, inLen, pos, width_)) {
                consumed = pos;
                return Result::NeedInput;
            }
            const unsigned code = bits_.Take(width_);
            if (code == kControl)
                state_ = State::Control;
            else
                state_ = DataCode(code) ? State::Copy : State::Bad;
            break;
        }

        case State::Control: {
            if (!bits_.Pull(in, inLen, pos, width_)) {
                consumed = pos;
                return Result::NeedInput;
            }
            const unsigned control = bits_.Take(width_);
            if (control == 1 && width_ < kMaxWidth) {
                ++width_;
                state_ = State::Code;
            } else if (control == 2) {
                PartialClear();
                state_ = State::Code;
            } else {
                state_ = State::Bad; // unknown control, or widening past 13 bits
            }
            break;
        }

        case State::Copy: {
            const std::size_t room = outCap - produced;
            std::size_t n = std::min(stringEnd_ - stringPos_, room);
            if (n > remaining_)
                n = static_cast<std::size_t>(remaining_);
            if (n > 0) {
                std::memcpy(out + produced, string_.get() + stringPos_, n);
                produced += n;
                stringPos_ += n;
                remaining_ -= n;
                totalOut_ += n;
            }
            if (remaining_ == 0) {
                state_ = State::Done;
            } else if (stringPos_ == stringEnd_) {
                state_ = State::Code;
            } else {
                consumed = pos;
                return Result::OutputFull;
            }
            break;
        }

        case State::Done:
            consumed = pos;
            return Result::Done;

        case State::Bad:
            consumed = pos;
            return Result::DataError;
        }
    }
}
