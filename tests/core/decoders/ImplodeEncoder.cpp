/*
 * Builds Implode test streams in two passes. Parse turns the data into items: literals with
 * distance 0, or matches holding distance and length, found by a greedy search over chains of
 * positions keyed on their next two bytes. ImplodeEncode then counts literal bytes, length symbols
 * and the high bits of distances, builds one Tree per alphabet from those counts, and writes the
 * trees' lengths followed by each item's bits. The literal tree is built in every form but sent
 * and used only when literalTree is set; otherwise literals go out as plain bytes. The stats
 * filled by Parse are what the round-trip tests check.
 */
#include "tests/core/decoders/ImplodeEncoder.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "tests/core/decoders/BitWriter.h"

namespace {

// Codes live in a 16-bit space, so no symbol may get a longer code than this.
constexpr unsigned kMaxCodeLength = 16;
// Length symbol 63 is an escape: a raw byte follows and is added to 63.
constexpr unsigned kLengthEscape = 63;
// Caps how many earlier positions are tried for each match, so long chains of equal byte pairs
// stay cheap.
constexpr unsigned kMaxChain = 1024;

struct Item {
    unsigned distance; // 0: a literal
    unsigned value;    // the literal byte, or the match length
};

// Huffman code lengths for every symbol (each counted at least once so
// that it gets a code), limited to 16 bits by flattening the counts until
// the tree is shallow enough. Huffman codes are complete, which the
// Shannon-Fano walk below needs to give a prefix code.
std::vector<unsigned> CodeLengths(std::vector<std::size_t> counts)
{
    // Adding one gives every symbol a leaf, even one the data never uses.
    for (auto& c : counts)
        ++c;
    for (;;) {
        const std::size_t n = counts.size();
        // Leaves take indices 0 to n-1 and merged nodes n upward; 2n covers the n-1 merged nodes,
        // and the root keeps parent -1.
        std::vector<int> parent(2 * n, -1);
        using Node = std::pair<std::size_t, int>; // weight, index
        // A min-heap on (weight, index): equal weights are taken by lower index, so the same
        // counts always give the same lengths.
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        for (std::size_t i = 0; i < n; ++i)
            queue.push({counts[i], static_cast<int>(i)});
        int next = static_cast<int>(n);
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = next;
            parent[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        std::vector<unsigned> lengths(n);
        unsigned deepest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            unsigned depth = 0;
            // A symbol's code length is its number of links up to the root.
            for (int p = parent[i]; p >= 0; p = parent[p])
                ++depth;
            lengths[i] = depth;
            deepest = std::max(deepest, depth);
        }
        if (deepest <= kMaxCodeLength)
            return lengths;
        // Halving with rounding up keeps every count at least 1 and shrinks the gaps between them;
        // counts 1, 2 and 1000 become 1, 1 and 500. The loop repeats until the deepest leaf is at
        // most 16.
        for (auto& c : counts)
            c = (c + 1) / 2;
    }
}

// A Shannon-Fano tree as the stream carries it: lengths and the codes the
// compressor gives them (symbols sorted by length then value, walked from
// the last, each code following the previous one in a 16-bit space).
class Tree {
public:
    explicit Tree(const std::vector<std::size_t>& counts) : lengths_(CodeLengths(counts)), codes_(lengths_.size())
    {
        std::vector<unsigned> order(lengths_.size());
        for (unsigned s = 0; s < order.size(); ++s)
            order[s] = s;
        // A stable sort keeps equal lengths in symbol order.
        std::stable_sort(order.begin(), order.end(),
                         [&](unsigned a, unsigned b) { return lengths_[a] < lengths_[b]; });
        std::uint32_t code = 0;
        std::uint32_t increment = 0;
        unsigned lastLength = 0;
        // The first symbol walked gets code 0. The increment is added before a new length sets its
        // own step of 2^(16 - len); for lengths {1, 2, 2}, symbol 2 gets 00, symbol 1 gets 01 and
        // symbol 0 gets 1.
        for (std::size_t i = order.size(); i-- > 0;) {
            const unsigned len = lengths_[order[i]];
            code += increment;
            if (len != lastLength) {
                lastLength = len;
                increment = 1u << (kMaxCodeLength - len);
            }
            codes_[order[i]] = code >> (kMaxCodeLength - len);
        }
    }

    // One byte counting the length bytes less one, then runs of up to 16
    // equal lengths in symbol order: high nibble run - 1, low nibble length - 1.
    void WriteLengths(BitWriter& bits) const
    {
        std::vector<std::uint8_t> runs;
        for (std::size_t s = 0; s < lengths_.size();) {
            // A run stops at 16 because the high nibble holds run - 1. Lengths 1 to 16 likewise
            // fit the low nibble as length - 1.
            std::size_t run = 1;
            while (run < 16 && s + run < lengths_.size() && lengths_[s + run] == lengths_[s])
                ++run;
            runs.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | (lengths_[s] - 1)));
            s += run;
        }
        // For 256 literals that all have length 8, this is 15 followed by sixteen bytes of 0xF7.
        bits.PutByte(static_cast<std::uint8_t>(runs.size() - 1));
        for (std::uint8_t r : runs)
            bits.PutByte(r);
    }

    void WriteSymbol(BitWriter& bits, unsigned symbol) const { bits.PutHighFirst(codes_[symbol], lengths_[symbol]); }

private:
    std::vector<unsigned> lengths_;
    std::vector<std::uint32_t> codes_;
};

std::vector<Item> Parse(const Bytes& data, const ImplodeOptions& options, ImplodeStats& stats)
{
    const unsigned window = ImplodeWindow(options);
    // With the literal tree a match must be at least 3 bytes; without it, 2.
    const unsigned minMatch = options.literalTree ? 3 : 2;
    const unsigned maxMatch = ImplodeMaxMatch(options);
    // The search runs over the data with the dictionary's zeros in front,
    // which matches may use when asked to.
    const std::size_t base = options.matchBeforeStart ? window : 0;
    Bytes buffer(base, 0);
    buffer.insert(buffer.end(), data.begin(), data.end());

    // The key is both bytes themselves, so equal keys mean the first two bytes really match; head
    // holds the newest position for each key and previous links to older ones.
    std::vector<int> head(65536, -1);
    std::vector<int> previous(buffer.size(), -1);
    const auto insert = [&](std::size_t pos) {
        // The last byte has no partner and is never inserted.
        if (pos + 1 >= buffer.size())
            return;
        const unsigned h = buffer[pos] | (buffer[pos + 1] << 8);
        previous[pos] = head[h];
        head[h] = static_cast<int>(pos);
    };
    // Loading the zeros into the chains first is what lets a match reach before the data.
    for (std::size_t pos = 0; pos < base; ++pos)
        insert(pos);

    std::vector<Item> items;
    std::size_t pos = base;
    while (pos < buffer.size()) {
        unsigned bestLength = 0;
        unsigned bestDistance = 0;
        if (pos + 1 < buffer.size()) {
            const unsigned h = buffer[pos] | (buffer[pos + 1] << 8);
            // A candidate may overlap the current position: 300 bytes of 'z' give one literal and
            // then a match at distance 1 of length 299.
            const std::size_t limit = std::min<std::size_t>(maxMatch, buffer.size() - pos);
            unsigned chain = 0;
            // Chains run from newest to oldest, so distances only grow, and the first one past the
            // window ends the search.
            for (int cand = head[h]; cand >= 0 && chain < kMaxChain; cand = previous[cand], ++chain) {
                const std::size_t distance = pos - static_cast<std::size_t>(cand);
                if (distance > window)
                    break;
                unsigned length = 0;
                while (length < limit && buffer[cand + length] == buffer[pos + length])
                    ++length;
                // A strict comparison keeps the nearest of equally long matches.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = static_cast<unsigned>(distance);
                }
            }
        }
        if (bestLength >= minMatch) {
            items.push_back({bestDistance, bestLength});
            ++stats.matches;
            stats.longestMatch = std::max(stats.longestMatch, bestLength);
            stats.farthestMatch = std::max(stats.farthestMatch, bestDistance);
            // A distance beyond the bytes already produced reaches into the zeros before the
            // start.
            if (bestDistance > pos - base)
                ++stats.matchesBeforeStart;
            // Every position the match covers goes into the chains, so later matches can start
            // inside it.
            for (unsigned i = 0; i < bestLength; ++i)
                insert(pos + i);
            pos += bestLength;
        } else {
            items.push_back({0, buffer[pos]});
            ++stats.literals;
            insert(pos);
            ++pos;
        }
    }
    return items;
}

} // namespace

std::uint16_t ImplodeFlags(const ImplodeOptions& options)
{
    // Bit 1 selects the 8 KB dictionary and bit 2 the literal tree.
    return static_cast<std::uint16_t>((options.bigDictionary ? 0x0002 : 0) | (options.literalTree ? 0x0004 : 0));
}

unsigned ImplodeWindow(const ImplodeOptions& options)
{
    return options.bigDictionary ? 8192 : 4096;
}

unsigned ImplodeMaxMatch(const ImplodeOptions& options)
{
    // The minimum length, plus 63 from the escape symbol and 255 from its extra byte: 321 with the
    // literal tree, 320 without.
    return (options.literalTree ? 3 : 2) + kLengthEscape + 255;
}

Bytes ImplodeEncode(const Bytes& data, const ImplodeOptions& options, ImplodeStats* stats)
{
    ImplodeStats local;
    // A null stats pointer still gets counted, into a local that is discarded.
    ImplodeStats& out = stats ? *stats : local;
    out = ImplodeStats{};
    const std::vector<Item> items = Parse(data, options, out);

    // Distance - 1 is split into raw low bits and a high part coded with the 64-symbol tree: 8191
    // >> 7 and 4095 >> 6 are both 63.
    const unsigned lowBits = options.bigDictionary ? 7 : 6;
    const unsigned minMatch = options.literalTree ? 3 : 2;
    std::vector<std::size_t> literalCounts(256), lengthCounts(64), distanceCounts(64);
    for (const Item& item : items) {
        if (item.distance == 0) {
            ++literalCounts[item.value];
        } else {
            // Every length of at least min + 63 counts as the escape symbol.
            ++lengthCounts[std::min(item.value - minMatch, kLengthEscape)];
            ++distanceCounts[(item.distance - 1) >> lowBits];
        }
    }
    const Tree literals(literalCounts);
    const Tree lengths(lengthCounts);
    const Tree distances(distanceCounts);

    BitWriter bits;
    // The stream carries the literal tree first, then the length tree, then the distance tree;
    // without literalTree the first is left out.
    if (options.literalTree)
        literals.WriteLengths(bits);
    lengths.WriteLengths(bits);
    distances.WriteLengths(bits);
    for (const Item& item : items) {
        if (item.distance == 0) {
            bits.Put(1, 1);
            if (options.literalTree)
                literals.WriteSymbol(bits, item.value);
            else
                bits.PutByte(static_cast<std::uint8_t>(item.value));
            continue;
        }
        // A 0 flag bit marks a match: the raw low distance bits, then the distance symbol, then
        // the length symbol.
        bits.Put(0, 1);
        const unsigned d = item.distance - 1;
        bits.Put(d & ((1u << lowBits) - 1), lowBits);
        distances.WriteSymbol(bits, d >> lowBits);
        const unsigned l = item.value - minMatch;
        if (l >= kLengthEscape) {
            lengths.WriteSymbol(bits, kLengthEscape);
            // With the literal tree, a match of length 321 gives l = 318: symbol 63, then the byte
            // 255.
            bits.PutByte(static_cast<std::uint8_t>(l - kLengthEscape));
        } else {
            lengths.WriteSymbol(bits, l);
        }
    }
    return bits.Bytes();
}
