#include "core/messages/block_encoder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/messages/Zipextrlz77.h"

namespace {

// References reach back no further than the ring minus one longest match,
// so a copy never reads a ring byte that the same copy has overwritten
// (short distances overlap on purpose: that is how runs are stored).
constexpr std::size_t kMaxDistance = kBlockRingSize - kBlockMaxMatch;
// How many earlier positions with the same three-byte hash are tried. Long
// enough to find nearly every useful match in text; bounded so that long
// runs of one byte stay fast.
constexpr int kMaxChain = 1024;
constexpr unsigned kHashBits = 15;

unsigned Hash3(const std::uint8_t* p)
{
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

struct Match {
    std::uint16_t length = 0;   // 0 when no match of at least kBlockMinMatch
    std::uint16_t distance = 0; // 1..kMaxDistance
};

// The longest match at each position (hash chains over three-byte prefixes).
std::vector<Match> FindMatches(const std::uint8_t* data, std::size_t size)
{
    std::vector<Match> matches(size);
    if (size < kBlockMinMatch)
        return matches;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> head(std::size_t(1) << kHashBits, kNone);
    std::vector<std::size_t> previous(size, kNone);
    for (std::size_t i = 0; i + kBlockMinMatch <= size; ++i) {
        const unsigned h = Hash3(data + i);
        const std::size_t longest = std::min<std::size_t>(kBlockMaxMatch, size - i);
        Match best;
        int chain = kMaxChain;
        for (std::size_t j = head[h]; j != kNone && i - j <= kMaxDistance && chain-- > 0; j = previous[j]) {
            std::size_t n = 0;
            while (n < longest && data[j + n] == data[i + n])
                ++n;
            if (n >= kBlockMinMatch && n > best.length) {
                best.length = static_cast<std::uint16_t>(n);
                best.distance = static_cast<std::uint16_t>(i - j);
                if (n == longest)
                    break;
            }
        }
        matches[i] = best;
        previous[i] = head[h];
        head[h] = i;
    }
    return matches;
}

class BlockWriter {
public:
    explicit BlockWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Literal(std::uint8_t byte)
    {
        Item(true);
        out_.push_back(byte);
    }

    // A copy of the bytes `distance` back, which sit at ring position
    // (start + their offset) modulo the ring size.
    void Reference(std::size_t offset, std::size_t distance, std::size_t length)
    {
        Item(false);
        const std::size_t position = (kBlockRingStart + offset - distance) % kBlockRingSize;
        out_.push_back(static_cast<std::uint8_t>(position & 0xFF));
        out_.push_back(static_cast<std::uint8_t>((position >> 8) << 4 | (length - kBlockMinMatch)));
    }

private:
    void Item(bool literal)
    {
        if (itemsInGroup_ == 8) {
            flagIndex_ = out_.size();
            out_.push_back(0);
            itemsInGroup_ = 0;
        }
        if (literal)
            out_[flagIndex_] |= static_cast<std::uint8_t>(1u << itemsInGroup_);
        ++itemsInGroup_;
    }

    std::vector<std::uint8_t>& out_;
    std::size_t flagIndex_ = 0;
    unsigned itemsInGroup_ = 8;
};

} // namespace

std::vector<std::uint8_t> EncodeBlock(const std::uint8_t* data, std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("block input of 4 GiB or more");

    const std::vector<Match> matches = FindMatches(data, size);

    // Cheapest parse from the end: a literal costs 9 bits (8 and its flag),
    // a reference 17. A match of length n at a position also offers every
    // shorter length at the same distance, so the longest match per position
    // is all the search needs.
    std::vector<std::uint64_t> cost(size + 1, 0);
    std::vector<std::uint16_t> take(size, 1); // 1 = literal, else reference length
    for (std::size_t i = size; i-- > 0;) {
        cost[i] = 9 + cost[i + 1];
        for (std::size_t n = kBlockMinMatch; n <= matches[i].length; ++n) {
            const std::uint64_t c = 17 + cost[i + n];
            if (c < cost[i]) {
                cost[i] = c;
                take[i] = static_cast<std::uint16_t>(n);
            }
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(4 + size + size / 8 + 1);
    const auto length = static_cast<std::uint32_t>(size);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    BlockWriter writer(out);
    for (std::size_t i = 0; i < size;) {
        if (take[i] == 1) {
            writer.Literal(data[i]);
            ++i;
        } else {
            writer.Reference(i, matches[i].distance, take[i]);
            i += take[i];
        }
    }
    return out;
}
