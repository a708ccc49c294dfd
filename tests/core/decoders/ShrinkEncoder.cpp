/*
 * Makes Shrink (LZW-style) test streams. Shrinker::Run grows the current string while child_ has
 * an entry for it followed by the next byte. Otherwise it sends the code of that string, may send
 * a partial clear, and adds the string plus the byte as a new entry. Codes start 9 bits wide;
 * control code 256 followed by 1 widens them by a bit, and 256 followed by 2 frees every entry
 * that has no entries built on it. The stats count the rare table states the decoder tests must
 * reach, and PackShrinkCodes writes raw codes at chosen widths for hand-made streams.
 */
#include "tests/core/decoders/ShrinkEncoder.h"

#include <unordered_map>

#include "tests/core/decoders/BitWriter.h"

namespace {

// 8192 entries means codes are at most 13 bits wide.
constexpr unsigned kTableSize = 8192;
constexpr unsigned kControl = 256;
constexpr unsigned kFirstEntry = 257;

class Shrinker {
public:
    Shrinker(const ShrinkOptions& options, ShrinkStats& stats)
        : options_(options), stats_(stats), prefix_(kTableSize), last_(kTableSize), inUse_(kTableSize),
          everUsed_(kTableSize), children_(kTableSize)
    {}

    Bytes Run(const Bytes& data)
    {
        // Empty data gives an empty stream.
        if (data.empty())
            return {};
        unsigned current = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const std::uint8_t next = data[i];
            const auto found = child_.find(Key(current, next));
            if (found != child_.end()) {
                current = found->second;
                continue;
            }
            Emit(current);
            // A literal, or an entry that other entries are built on, is not freed by a partial
            // clear.
            const bool survives = current < kFirstEntry || children_[current] > 0;
            // A clear is wanted when the table is full, every clearEvery codes if that is set, or
            // right after a code that needed widening if clearAfterWidening is set.
            const bool wanted = nextFree_ == kTableSize ||
                                (options_.clearEvery != 0 && sinceClear_ >= options_.clearEvery) ||
                                (options_.clearAfterWidening && widenedLast_);
            if (wanted && (survives || !options_.clearOnlyAfterSurvivor)) {
                if (!survives)
                    ++stats_.clearsFreeingLastCode;
                if (widenedLast_)
                    ++stats_.clearsAfterWidening;
                PartialClear();
            }
            Add(current, next);
            current = next;
        }
        Emit(current);
        stats_.finalWidth = width_;
        return bits_.Bytes();
    }

private:
    static std::uint32_t Key(unsigned prefix, std::uint8_t byte) { return (prefix << 8) | byte; }

    void Emit(unsigned code)
    {
        if (code == lastAdded_)
            ++stats_.selfDefinedUses; // the decoder adds it only on reading it
        else if (lastAdded_ < kTableSize && LeadsThrough(code, lastAdded_))
            ++stats_.throughNewEntry;
        widenedLast_ = false;
        // One control pair is sent for each extra bit needed: code 512 at width 9 is preceded by
        // 256 and 1 at width 9, then sent at width 10.
        while (code >= (1u << width_)) {
            bits_.Put(kControl, width_);
            bits_.Put(1, width_);
            ++width_;
            widenedLast_ = true;
        }
        bits_.Put(code, width_);
        ++sinceClear_;
    }

    // Whether the string of `code` has `entry` among its prefixes.
    bool LeadsThrough(unsigned code, unsigned entry) const
    {
        // The number of steps is bounded by the table size, so a chain that never falls below 257
        // still ends.
        for (std::size_t links = 0; code >= kFirstEntry && links < kTableSize; ++links) {
            code = prefix_[code];
            if (code == entry)
                return true;
        }
        return false;
    }

    void Add(unsigned prefix, std::uint8_t byte)
    {
        lastAdded_ = kTableSize;
        // With the table full, no entry is added and lastAdded_ names none.
        if (nextFree_ == kTableSize)
            return;
        const unsigned code = nextFree_;
        prefix_[code] = prefix;
        last_[code] = byte;
        inUse_[code] = true;
        lastAdded_ = code;
        if (everUsed_[code])
            ++stats_.reusedCodes;
        everUsed_[code] = true;
        // When the prefix was a leaf the clear just freed, the entry hangs
        // from a free code and follows whatever is assigned there next, as
        // the decoder's table does. When it lands on that very slot it names
        // itself: such an entry can never be reached, so it is never sent.
        child_[Key(prefix, byte)] = code;
        if (prefix >= kFirstEntry)
            ++children_[prefix];
        // After a partial clear, entries that were kept are skipped to find the next free code.
        while (nextFree_ < kTableSize && inUse_[nextFree_])
            ++nextFree_;
    }

    void PartialClear()
    {
        bits_.Put(kControl, width_);
        bits_.Put(2, width_);
        std::vector<unsigned> leaves;
        // Only the entries that are leaves before the clear are freed; a prefix that becomes a
        // leaf only as a result stays in use until the next clear.
        for (unsigned code = kFirstEntry; code < kTableSize; ++code) {
            if (inUse_[code] && children_[code] == 0)
                leaves.push_back(code);
        }
        for (unsigned code : leaves) {
            inUse_[code] = false;
            child_.erase(Key(prefix_[code], last_[code]));
            if (prefix_[code] >= kFirstEntry)
                --children_[prefix_[code]];
        }
        // Free codes are handed out again from the lowest one.
        nextFree_ = kFirstEntry;
        while (nextFree_ < kTableSize && inUse_[nextFree_])
            ++nextFree_;
        sinceClear_ = 0;
        if (width_ > stats_.widestClear)
            stats_.widestClear = width_;
        ++stats_.partialClears;
    }

    const ShrinkOptions& options_;
    ShrinkStats& stats_;
    BitWriter bits_;
    std::vector<unsigned> prefix_;
    std::vector<std::uint8_t> last_;
    std::vector<bool> inUse_;
    std::vector<bool> everUsed_;
    std::vector<unsigned> children_; // entries in use whose prefix is this one
    std::unordered_map<std::uint32_t, unsigned> child_;
    unsigned width_ = 9;
    unsigned nextFree_ = kFirstEntry;
    unsigned lastAdded_ = kTableSize; // the entry added after the last code sent
    std::size_t sinceClear_ = 0;
    bool widenedLast_ = false;        // the last code sent needed a wider code
};

} // namespace

Bytes ShrinkEncode(const Bytes& data, const ShrinkOptions& options, ShrinkStats* stats)
{
    ShrinkStats local;
    ShrinkStats& out = stats ? *stats : local;
    out = ShrinkStats{};
    Shrinker shrinker(options, out);
    return shrinker.Run(data);
}

Bytes PackShrinkCodes(const std::vector<ShrinkCode>& codes)
{
    BitWriter bits;
    for (const ShrinkCode& code : codes)
        bits.Put(code.value, code.width);
    return bits.Bytes();
}
