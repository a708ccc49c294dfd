#include "core/decoders/inflate_implode.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kWindowSize = 8192; // the larger dictionary; serves both
constexpr unsigned kWindowMask = kWindowSize - 1;
constexpr unsigned kLiteralSymbols = 256;
constexpr unsigned kLengthSymbols = 64;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kLengthEscape = 63; // followed by 8 raw bits to add

} // namespace

struct ImplodeDecoder::Tables {
    Tree trees[3];                     // in stream order: [literal,] length, distance
    std::uint8_t window[kWindowSize];  // the last output bytes, zeros before the start
};

ImplodeDecoder::ImplodeDecoder() = default;
ImplodeDecoder::~ImplodeDecoder() = default;

ImplodeDecoder::Result ImplodeDecoder::Init(std::uint16_t generalPurposeFlags, std::uint64_t uncompressedSize)
{
    if (!tables_) {
        tables_.reset(new (std::nothrow) Tables);
        if (!tables_) {
            state_ = State::Bad;
            return Result::OutOfMemory;
        }
    }
    literalTree_ = (generalPurposeFlags & kFlagLiteralTree) != 0;
    lowBits_ = (generalPurposeFlags & kFlagBigDictionary) ? 7 : 6;
    minMatch_ = literalTree_ ? 3 : 2;

    treeCount_ = 0;
    if (literalTree_)
        tables_->trees[treeCount_++].symbolCount = kLiteralSymbols;
    tables_->trees[treeCount_++].symbolCount = kLengthSymbols;
    tables_->trees[treeCount_++].symbolCount = kDistanceSymbols;
    std::fill(tables_->window, tables_->window + kWindowSize, std::uint8_t{0});

    // An empty entry needs nothing from its stream, not even the trees.
    state_ = uncompressedSize == 0 ? State::Done : State::TreeSize;
    treeIndex_ = 0;
    lengthBytes_ = 0;
    filled_ = 0;
    bits_.Reset();
    windowPos_ = 0;
    distance_ = 0;
    length_ = 0;
    remaining_ = uncompressedSize;
    totalOut_ = 0;
    return Result::NeedInput;
}

// Gives every symbol its code the way the compressor does, and keeps per
// length the smallest code and where its symbols start. The compressor
// walks the symbols from the last (longest code, highest value) to the
// first, each code following the previous one in a 16-bit left-aligned
// space. The lengths must fill that space exactly. Lengths that overfill it
// cannot be told apart. Lengths that leave gaps are refused as well: the
// compressor never makes them, the walk would then give codes that are
// prefixes of others, and other unzip programs refuse them too.
bool ImplodeDecoder::BuildTree(Tree& tree)
{
    std::fill(std::begin(tree.count), std::end(tree.count), std::uint16_t{0});
    for (unsigned s = 0; s < tree.symbolCount; ++s)
        ++tree.count[tree.lengths[s]];
    tree.offset[1] = 0;
    for (unsigned len = 1; len < kMaxCodeLength; ++len)
        tree.offset[len + 1] = static_cast<std::uint16_t>(tree.offset[len] + tree.count[len]);
    std::uint16_t next[kMaxCodeLength + 1];
    std::copy(std::begin(tree.offset), std::end(tree.offset), next);
    for (unsigned s = 0; s < tree.symbolCount; ++s)
        tree.sorted[next[tree.lengths[s]]++] = static_cast<std::uint8_t>(s);

    std::uint32_t code = 0;
    std::uint32_t increment = 0;
    unsigned lastLength = 0;
    for (unsigned i = tree.symbolCount; i-- > 0;) {
        const unsigned len = tree.lengths[tree.sorted[i]];
        code += increment;
        if (len != lastLength) {
            lastLength = len;
            increment = 1u << (kMaxCodeLength - len);
            // The first code met of a length is its smallest.
            tree.first[len] = static_cast<std::uint16_t>(code >> (kMaxCodeLength - len));
        }
    }
    // Filling the space exactly also means that every code starts on a
    // multiple of its own span, so the runs per length do not overlap.
    return code + increment == (1u << kMaxCodeLength);
}

// Tops the bit buffer up to `count` bits from the input; false when the
// input runs out first (the bits gathered so far are kept).
// Reads one code of `tree`. The compressor writes a code's bits from its
// most significant down, so they arrive here lowest first and are gathered
// into `value` from the top. Input is pulled a byte at a time, only as far
// as the code needs.
ImplodeDecoder::Lookup ImplodeDecoder::DecodeSymbol(const Tree& tree, const std::uint8_t* in, std::size_t inLen,
                                                    std::size_t& pos, unsigned& symbol)
{
    for (;;) {
        unsigned value = 0;
        const unsigned available = std::min(bits_.Count(), kMaxCodeLength);
        for (unsigned len = 1; len <= available; ++len) {
            value = (value << 1) | ((bits_.Bits() >> (len - 1)) & 1u);
            const unsigned count = tree.count[len];
            if (count != 0 && value >= tree.first[len] && value - tree.first[len] < count) {
                // Codes grow as the compressor walks its symbols backwards.
                symbol = tree.sorted[tree.offset[len] + count - 1 - (value - tree.first[len])];
                bits_.Take(len);
                return Lookup::Found;
            }
        }
        if (bits_.Count() >= kMaxCodeLength)
            return Lookup::NoCode; // cannot happen with a complete tree; kept as a guard
        if (!bits_.Pull(in, inLen, pos, bits_.Count() + 1))
            return Lookup::NeedInput;
    }
}

void ImplodeDecoder::PutByte(std::uint8_t byte, std::uint8_t* out, std::size_t& produced)
{
    out[produced++] = byte;
    tables_->window[windowPos_ & kWindowMask] = byte;
    ++windowPos_;
    --remaining_;
    ++totalOut_;
}

ImplodeDecoder::Result ImplodeDecoder::Decode(const std::uint8_t* in, std::size_t inLen, std::size_t& consumed,
                                              std::uint8_t* out, std::size_t outCap, std::size_t& produced)
{
    consumed = 0;
    produced = 0;
    std::size_t pos = 0;
    const auto leave = [&](Result result) {
        consumed = pos;
        return result;
    };

    for (;;) {
        unsigned symbol = 0;
        Lookup found = Lookup::Found;
        switch (state_) {
        case State::TreeSize:
            if (!bits_.Pull(in, inLen, pos, 8))
                return leave(Result::NeedInput);
            lengthBytes_ = bits_.Take(8) + 1;
            filled_ = 0;
            state_ = State::TreeLengths;
            break;

        case State::TreeLengths: {
            Tree& tree = tables_->trees[treeIndex_];
            bool overrun = false;
            while (lengthBytes_ > 0 && !overrun) {
                if (!bits_.Pull(in, inLen, pos, 8))
                    return leave(Result::NeedInput);
                const unsigned byte = bits_.Take(8);
                const unsigned len = (byte & 0x0F) + 1;
                const unsigned run = (byte >> 4) + 1;
                --lengthBytes_;
                overrun = run > tree.symbolCount - filled_;
                if (!overrun) {
                    std::fill(tree.lengths + filled_, tree.lengths + filled_ + run, static_cast<std::uint8_t>(len));
                    filled_ += run;
                }
            }
            // The lengths must give every symbol exactly one length.
            if (overrun || filled_ != tree.symbolCount || !BuildTree(tree))
                state_ = State::Bad;
            else
                state_ = (++treeIndex_ < treeCount_) ? State::TreeSize : State::Flag;
            break;
        }

        case State::Flag:
            if (remaining_ == 0) {
                state_ = State::Done;
                break;
            }
            // Stop before reading on, so that NeedInput always means there
            // is room left for what more input would give.
            if (produced == outCap)
                return leave(Result::OutputFull);
            if (!bits_.Pull(in, inLen, pos, 1))
                return leave(Result::NeedInput);
            state_ = bits_.Take(1) ? State::Literal : State::DistanceLow;
            break;

        case State::Literal:
            if (literalTree_) {
                found = DecodeSymbol(tables_->trees[0], in, inLen, pos, symbol);
            } else if (bits_.Pull(in, inLen, pos, 8)) {
                symbol = bits_.Take(8);
            } else {
                found = Lookup::NeedInput;
            }
            if (found == Lookup::Found) {
                PutByte(static_cast<std::uint8_t>(symbol), out, produced);
                state_ = State::Flag;
            }
            break;

        case State::DistanceLow:
            if (!bits_.Pull(in, inLen, pos, lowBits_))
                return leave(Result::NeedInput);
            distance_ = bits_.Take(lowBits_);
            state_ = State::DistanceHigh;
            break;

        case State::DistanceHigh:
            found = DecodeSymbol(tables_->trees[treeCount_ - 1], in, inLen, pos, symbol);
            if (found == Lookup::Found) {
                distance_ = ((symbol << lowBits_) | distance_) + 1;
                state_ = State::Length;
            }
            break;

        case State::Length:
            found = DecodeSymbol(tables_->trees[treeCount_ - 2], in, inLen, pos, symbol);
            if (found == Lookup::Found) {
                length_ = symbol + minMatch_;
                state_ = (symbol == kLengthEscape) ? State::LengthExtra : State::Copy;
            }
            break;

        case State::LengthExtra:
            if (!bits_.Pull(in, inLen, pos, 8))
                return leave(Result::NeedInput);
            length_ += bits_.Take(8);
            state_ = State::Copy;
            break;

        case State::Copy:
            // Byte by byte: the match may overlap what it writes.
            while (length_ > 0 && remaining_ > 0 && produced < outCap) {
                PutByte(tables_->window[(windowPos_ - distance_) & kWindowMask], out, produced);
                --length_;
            }
            if (remaining_ == 0)
                state_ = State::Done;
            else if (length_ == 0)
                state_ = State::Flag;
            else
                return leave(Result::OutputFull);
            break;

        case State::Done:
            return leave(Result::Done);

        case State::Bad:
            return leave(Result::DataError);
        }

        if (found == Lookup::NeedInput)
            return leave(Result::NeedInput);
        if (found == Lookup::NoCode)
            state_ = State::Bad;
    }
}
