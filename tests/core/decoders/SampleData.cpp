/*
 * Deterministic sample data built from a small xorshift32 generator seeded by each call. Each
 * generator appends whole units (words, records or pattern blocks) until it reaches the requested
 * size, then trims the result to exactly that size. Each generator makes a fresh generator from
 * its own seed, so the output depends only on its arguments.
 */
#include "tests/core/decoders/SampleData.h"

#include <cstring>

namespace {

// xorshift32: small, fast and the same everywhere.
class Random {
public:
    // A zero state would stay zero forever, so seed 0 is replaced by a fixed nonzero value.
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // The remainder of the division is slightly uneven when bound does not divide 2^32.
    std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

private:
    std::uint32_t state_;
};

const char* const kWords[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by",
    "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
    "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
    "more", "when", "will", "would", "who", "so", "no", "ledger", "invoice", "account", "balance",
    "journal", "entry", "credit", "debit", "posting", "period", "closing", "statement", "Ostrakine",
};

} // namespace

Bytes TextLike(std::size_t size, std::uint32_t seed)
{
    Random random(seed);
    constexpr std::size_t wordCount = sizeof(kWords) / sizeof(kWords[0]);
    Bytes out;
    out.reserve(size + 16);
    std::size_t lineLength = 0;
    while (out.size() < size) {
        // Squaring a uniform pick favours the first, shortest words.
        const std::uint32_t r = random.Below(1000);
        // Here r runs from 0 to 999, so r * r / 1000 runs from 0 to 998, and scaling by wordCount
        // / 1000 keeps the index below wordCount. For r = 500 this gives 250, a quarter of the way
        // into the list.
        const char* word = kWords[(r * r / 1000) * wordCount / 1000];
        out.insert(out.end(), word, word + std::strlen(word));
        lineLength += std::strlen(word);
        const std::uint32_t p = random.Below(20);
        // About one word in twenty is followed by a period, and another one in twenty by a comma.
        if (p == 0)
            out.push_back('.');
        else if (p == 1)
            out.push_back(',');
        // The line break threshold is drawn anew for each word, from 60 to 74 characters.
        if (lineLength > 60 + random.Below(15)) {
            out.push_back('\r');
            out.push_back('\n');
            lineLength = 0;
        } else {
            out.push_back(' ');
            ++lineLength;
        }
    }
    // The last word can overshoot the size, so the output is cut back to exactly that size.
    out.resize(size);
    return out;
}

Bytes RandomBytes(std::size_t size, std::uint32_t seed)
{
    Random random(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random.Next() >> 24);
    return out;
}

Bytes Records(std::size_t size, std::uint32_t seed)
{
    Random random(seed);
    Bytes out;
    out.reserve(size + 16);
    std::uint32_t id = 1000;
    std::uint32_t amount = 0;
    while (out.size() < size) {
        id += 1 + random.Below(3);
        amount += random.Below(5000);
        const std::uint16_t kind = static_cast<std::uint16_t>(random.Below(4));
        // Each record is 16 bytes: four little-endian 32-bit fields, the last always zero.
        const std::uint32_t fields[] = {id, amount, kind, 0};
        for (std::uint32_t f : fields)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(f >> (8 * i)));
    }
    out.resize(size);
    return out;
}

Bytes Repetitive(std::size_t size)
{
    Bytes out;
    out.reserve(size);
    const char pattern[] = "0123456789";
    while (out.size() < size) {
        // Each cycle adds 8000 bytes: 3000 'A', then 4000 bytes of the digit pattern, then 1000
        // zeros.
        out.insert(out.end(), 3000, 'A');
        for (int i = 0; i < 400; ++i)
            out.insert(out.end(), pattern, pattern + 10);
        out.insert(out.end(), 1000, '\0');
    }
    out.resize(size);
    return out;
}

Bytes RepeatedLines(std::size_t size)
{
    static const char text[] = "Invoice 1042\r\nPaid in full\r\nThank you\r\n";
    Bytes out;
    out.reserve(size + sizeof text);
    while (out.size() < size)
        out.insert(out.end(), text, text + sizeof text - 1);
    out.resize(size);
    return out;
}

Bytes FromText(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}
