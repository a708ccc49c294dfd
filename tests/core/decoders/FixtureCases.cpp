/*
 * Builds the decoder fixture rows: Shrink and Implode rows pair sample data and encoder options
 * with the features the encoding must show, and hand-made rows pack exact Shrink codes or Implode
 * bits with the output or failure expected. Helpers in the unnamed namespace assemble the
 * hand-made streams: Codes9 and PackShrinkCodes give Shrink codes, and a BitWriter given uniform
 * trees gives Implode matches and raw literals. Each list is rebuilt on every call, so callers may
 * change the rows they get back. A row's dispute names the reference program that reads it
 * differently; an empty reading means that program reports an error.
 */
#include "tests/core/decoders/FixtureCases.h"

#include "tests/core/decoders/BitWriter.h"

namespace {

// Random bytes the size of a dictionary, then their start again: the best
// match sits exactly one dictionary back and is longer than a match can be.
Bytes FarthestRepeat(unsigned window, std::uint32_t seed)
{
    // The data is one dictionary long, so the 800 copied bytes start exactly one dictionary after
    // their source.
    Bytes data = RandomBytes(window, seed);
    data.insert(data.end(), data.begin(), data.begin() + 800);
    return data;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every code is 9 bits, the width before any widening, so these lists fit only streams that never
// widen.
std::vector<ShrinkCode> Codes9(std::initializer_list<unsigned> values)
{
    std::vector<ShrinkCode> codes;
    for (unsigned v : values)
        codes.push_back({v, 9});
    return codes;
}

// Size comes from the expected text, so the entry claims exactly the bytes a correct decoder must
// give. Method 1 marks the row as Shrink.
HandMadeCase Shrunk(std::string name, const std::vector<ShrinkCode>& codes, const char* expected, std::string why)
{
    HandMadeCase c;
    c.name = std::move(name);
    c.method = 1;
    c.stream = PackShrinkCodes(codes);
    c.valid = true;
    c.expected = FromText(expected);
    c.size = static_cast<std::uint32_t>(c.expected.size());
    c.why = std::move(why);
    return c;
}

// Invalid row: expected stays empty and the claimed size is given, so a decoder that stops early
// on the damage can be told apart from one that reads on.
HandMadeCase BadShrunk(std::string name, const std::vector<ShrinkCode>& codes, std::uint32_t size, std::string why)
{
    HandMadeCase c;
    c.name = std::move(name);
    c.method = 1;
    c.stream = PackShrinkCodes(codes);
    c.size = size;
    c.why = std::move(why);
    return c;
}

// Every damaged Implode stream claims 16 bytes; the failure must come from the trees, before that
// much output is due.
HandMadeCase BadImploded(std::string name, std::uint16_t flags, Bytes stream, std::string why)
{
    HandMadeCase c;
    c.name = std::move(name);
    c.method = 6;
    c.flags = flags;
    c.stream = std::move(stream);
    c.size = 16;
    c.why = std::move(why);
    return c;
}

// Two trees that give all 64 symbols 6-bit codes: one length byte (four
// runs of 16 symbols of length 6). The compressor's walk then gives symbol
// s the code 63 - s.
void PutUniformTrees(BitWriter& bits)
{
    // One tree after the other, each a count byte followed by its run bytes, in the order the
    // decoder reads them.
    for (int tree = 0; tree < 2; ++tree) {
        bits.PutByte(3);
        for (int run = 0; run < 4; ++run)
            bits.PutByte(0xF5);
    }
}

// Writes a match as a 0 flag bit, the low 6 distance bits as a plain field, then the high distance
// bits and the length as tree codes, high bit first. With uniform trees symbol s is code 63 - s.
// For distance 330 and length 6: d = 329, low bits 329 & 63 = 9, high bits 329 >> 6 = 5 as code
// 58, and l = 4 as code 59.
void PutUniformMatch(BitWriter& bits, unsigned distance, unsigned length)
{
    const unsigned d = distance - 1;
    const unsigned l = length - 2; // two trees: matches from 2 bytes
    bits.Put(0, 1);
    bits.Put(d & 63, 6);
    bits.PutHighFirst(63 - (d >> 6), 6);
    // Length symbol 63 is the escape and takes an extra byte. For length 320, l = 318 sends code 0
    // and then the byte 255, the largest the escape can carry.
    if (l >= 63) {
        bits.PutHighFirst(0, 6);
        bits.PutByte(static_cast<std::uint8_t>(l - 63));
    } else {
        bits.PutHighFirst(63 - l, 6);
    }
}

void PutRawLiteral(BitWriter& bits, char c)
{
    // A 1 flag bit, then the byte as 8 plain bits: with flags 0 there is no literal tree.
    bits.Put(1, 1);
    bits.PutByte(static_cast<std::uint8_t>(c));
}

HandMadeCase ImplodedByHand()
{
    BitWriter bits;
    PutUniformTrees(bits);
    // Distance 5 with nothing output yet, so the 3 bytes come from before the start and must
    // decode as zeros.
    PutUniformMatch(bits, 5, 3); // before the start: zeros
    PutRawLiteral(bits, 'a');
    PutRawLiteral(bits, 'b');
    // Distance 2 and length 4 after "ab" copies bytes it has just written, giving "abab".
    PutUniformMatch(bits, 2, 4); // overlaps its own output
    PutRawLiteral(bits, 'c');
    PutUniformMatch(bits, 1, 320); // the longest match, with the escape
    // Output is 330 bytes long here (3 + 2 + 4 + 1 + 320), so distance 330 reaches back to the
    // first byte and copies "\0\0\0aba".
    PutUniformMatch(bits, 330, 6); // high distance bits 5, low bits 9

    HandMadeCase c;
    c.name = "implode_by_hand";
    c.method = 6;
    c.flags = 0;
    c.stream = bits.Bytes();
    c.valid = true;
    // Mirrors the calls above one for one: 3 zeros, "ab", "abab", "c", 320 more c, then 6 bytes
    // copied from the start.
    c.expected = Bytes{0, 0, 0, 'a', 'b', 'a', 'b', 'a', 'b', 'c'};
    c.expected.insert(c.expected.end(), 320, 'c');
    c.expected.insert(c.expected.end(), {0, 0, 0, 'a', 'b', 'a'});
    c.size = static_cast<std::uint32_t>(c.expected.size());
    c.why = "codes from uniform trees, zeros before the start, an overlapping copy, the length escape, "
            "distance high bits";
    return c;
}

} // namespace

// Each want field names something the encoded row must show, so sample data that no longer leads
// there is noticed. Rows with no wants besides the default 9-bit width, such as empty and one
// byte, test the stream edges only.
std::vector<ShrinkCase> ShrinkCases()
{
    std::vector<ShrinkCase> cases;
    cases.push_back({"empty", {}, {}});
    cases.push_back({"one_byte", FromText("x"), {}});
    {
        // Fills the table and clears it at 13 bits, as PKZIP does.
        ShrinkCase c{"text_40k", TextLike(40000, 1), {}};
        // The four wants together require that the table fills, is partly cleared at 13 bits, and
        // the code just sent is among those freed.
        c.wantWidth = 13;
        c.wantClearAndReuse = true;
        c.wantClearAtWidth = 13;
        c.wantFreedLastCode = true;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"random_24k", RandomBytes(24000, 2), {}};
        c.wantWidth = 13;
        c.wantClearAndReuse = true;
        c.wantClearAtWidth = 13;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"records_30k", Records(30000, 3), {}};
        c.wantWidth = 13;
        c.wantClearAtWidth = 13;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"repetitive_100k", Repetitive(100000), {}};
        c.wantWidth = 10;
        c.wantSelfDefined = true;
        cases.push_back(c);
    }
    {
        // Clears while the codes are still 9 and 10 bits wide.
        ShrinkCase c{"text_cleared_often", TextLike(12000, 4), {}};
        // A clear every 200 codes, and only once a survivor exists, keeps the codes from growing
        // past 10 bits.
        c.options.clearEvery = 200;
        c.options.clearOnlyAfterSurvivor = true;
        c.wantWidth = 10;
        c.wantClearAndReuse = true;
        cases.push_back(c);
    }
    {
        // Runs of one byte cleared every 100 codes: a long string just sent
        // is freed, the next entry hangs from it, and when its code is
        // assigned again a code leads through the entry being added.
        ShrinkCase c{"repetitive_cleared_every_100", Repetitive(30000), {}};
        c.options.clearEvery = 100;
        c.wantWidth = 10;
        c.wantFreedLastCode = true;
        c.wantThroughNewEntry = true;
        c.wantSelfDefined = true;
        cases.push_back(c);
    }
    {
        // Text brings the codes to 13 bits; the clear then falls on long
        // strings being built from runs.
        Bytes data = TextLike(30000, 1);
        const Bytes runs = Repetitive(50000);
        data.insert(data.end(), runs.begin(), runs.end());
        ShrinkCase c{"text_then_runs_cleared_at_13_bits", data, {}};
        c.options.clearEvery = 5000;
        c.wantWidth = 13;
        c.wantClearAtWidth = 13;
        c.wantFreedLastCode = true;
        c.wantSelfDefined = true;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"lines_cleared_every_200", RepeatedLines(100000), {}};
        c.options.clearEvery = 200;
        c.wantWidth = 12;
        c.wantClearAndReuse = true;
        c.wantFreedLastCode = true;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"text_cleared_after_widening", TextLike(40000, 4), {}};
        c.options.clearAfterWidening = true;
        c.wantWidth = 13;
        c.wantClearAfterWidening = true;
        c.wantFreedLastCode = true;
        cases.push_back(c);
    }
    {
        ShrinkCase c{"one_byte_run", Bytes(500, 'a'), {}};
        c.wantSelfDefined = true;
        cases.push_back(c);
    }
    {
        // Codes go on while the table is full, adding nothing.
        ShrinkCase c{"text_full_table_not_cleared", TextLike(37723, 1), {}};
        c.options.clearOnlyAfterSurvivor = true;
        c.wantWidth = 13;
        // Unzip reports an error on this stream, since the reading is empty.
        c.dispute = {"unzip", {}};
        cases.push_back(c);
    }
    {
        // Clears every 50 codes leave freed entries that still name a leaf
        // as prefix at the next clear: freed here, kept by unzip.
        ShrinkCase c{"text_freed_entries_name_a_leaf", TextLike(1011, 2), {}};
        c.options.clearEvery = 50;
        c.wantClearAndReuse = true;
        c.dispute = {"unzip", {}};
        cases.push_back(c);
    }
    return cases;
}

std::vector<ImplodeCase> ImplodeCases()
{
    // The four forms combine an 8K or 4K dictionary with a literal tree or raw literals; the third
    // option, before-start matches, is left off.
    const ImplodeOptions big8Literal{true, true, false};
    const ImplodeOptions big8Raw{true, false, false};
    const ImplodeOptions small4Literal{false, true, false};
    const ImplodeOptions small4Raw{false, false, false};

    std::vector<ImplodeCase> cases;
    cases.push_back({"empty", {}, big8Literal});
    cases.push_back({"one_byte", FromText("x"), small4Raw});
    cases.push_back({"text_8k_literal_tree", TextLike(30000, 11), big8Literal});
    cases.push_back({"text_4k_literal_tree", TextLike(30000, 12), small4Literal});
    cases.push_back({"text_8k_raw_literals", TextLike(30000, 13), big8Raw});
    cases.push_back({"text_4k_raw_literals", TextLike(30000, 14), small4Raw});
    cases.push_back({"records_8k_literal_tree", Records(40000, 15), big8Literal});
    cases.push_back({"random_4k_raw_literals", RandomBytes(10000, 16), small4Raw});
    {
        ImplodeCase c{"repetitive_8k_literal_tree", Repetitive(100000), big8Literal};
        c.wantLongest = true;
        cases.push_back(c);
    }
    const struct {
        const char* name;
        ImplodeOptions options;
    } forms[] = {
        {"8k_literal_tree", big8Literal},
        {"8k_raw_literals", big8Raw},
        {"4k_literal_tree", small4Literal},
        {"4k_raw_literals", small4Raw},
    };
    // Seeds rise by one per generated row, 20 to 23 for the farthest rows and 24 and 25 for the
    // zero rows, so no two rows share their data.
    std::uint32_t seed = 20;
    for (const auto& form : forms) {
        // The data is sized to the form's own dictionary, so each form is driven to its full
        // distance.
        ImplodeCase c{std::string("farthest_") + form.name, FarthestRepeat(ImplodeWindow(form.options), seed++),
                      form.options};
        c.wantFarthest = true;
        c.wantLongest = true;
        cases.push_back(c);
    }
    // Only the two extreme forms: 8K with a literal tree and 4K with raw literals.
    for (const auto& form : {forms[0], forms[3]}) {
        // 600 zeros first, so a match reaching before the data can stand in for the leading zeros.
        ImplodeCase c{std::string("zeros_before_start_") + form.name,
                      Concat(Bytes(600, 0), TextLike(2000, seed++)), form.options};
        c.options.matchBeforeStart = true;
        c.wantBeforeStart = true;
        c.wantLongest = true;
        cases.push_back(c);
    }
    return cases;
}

std::vector<HandMadeCase> HandMadeCases()
{
    std::vector<HandMadeCase> cases;

    // Code 256 then 2 is a partial clear, and 256 then 1 a widening. The adjacent string pieces
    // join at compile time and only group the output for reading.
    cases.push_back(Shrunk("shrink_prefix_freed_then_reused",
                           Codes9({'a', 'b', 'c', 258, 256, 2, 'd', 'x', 257, 'x', 257, 'x'}),
                           "abcbcd" "x" "dxd" "x" "dxd" "x",
                           "after the clear, 257 is added with the freed 258 as its prefix; 258 is then "
                           "reused for \"dx\", and 257 reads through it as \"dxd\""));
    cases.push_back(Shrunk("shrink_freed_code_is_next", Codes9({'a', 'b', 257, 256, 2, 'c', 'x', 258, 'x'}),
                           "abab" "c" "x" "cx" "x",
                           "after the clear 258 is free again and the next to be assigned when it is read"));
    // Widths change right after each 256, 1 pair: 'a' and the first widening at 9 bits, 'b', 257
    // ("ab") and the second widening at 10, 'c' at 11. Output "ab", "ab", "c".
    cases.push_back(Shrunk("shrink_widened_codes",
                           {{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}, {256, 10}, {1, 10}, {'c', 11}},
                           "ab" "ab" "c",
                           "each widening takes effect from the next code, control codes included"));

    cases.push_back(Shrunk("shrink_leads_through_new_entry", Codes9({'a', 'b', 'c', 258, 256, 2, 'x', 257}),
                           "abcbc" "x" "xxx",
                           "after the clear 257 hangs from the freed 258; 258 is the entry 257's step adds "
                           "(\"xx\"), so 257 reads \"xxx\""));
    cases.push_back(Shrunk("shrink_freed_code_read_first", Codes9({'a', 'b', 'a', 256, 2, 257}), "aba" "aa",
                           "the first code after the clear is 257, just freed and the next to be assigned"));
    {
        // Only the widening comes before the first byte, so 'a' and 'b' are already 10 bits wide.
        HandMadeCase c = Shrunk("shrink_control_before_first_byte", {{256, 9}, {1, 9}, {'a', 10}, {'b', 10}}, "ab",
                                "a widening before any data is obeyed");
        c.dispute = {"unzip", {}}; // it reads the first code as a byte
        cases.push_back(c);
    }
    {
        HandMadeCase c = Shrunk("shrink_freed_entry_names_a_leaf",
                                Codes9({'a', 'b', 257, 'c', 256, 2, 256, 2, 'd', 257}), "abab" "c" "d" "cd",
                                "the first clear frees 259 (\"abc\") and keeps its prefix 257; the second "
                                "frees 257, which only the freed 259 names, so \"cd\" is assigned to it");
        c.dispute = {"unzip", {}}; // it keeps 257 and gives "ab"
        cases.push_back(c);
    }

    {
        // The claimed size 4 is above what the stream can give, so nothing passes by output length
        // alone.
        HandMadeCase c = BadShrunk("shrink_first_code_not_a_byte", Codes9({257, 'a'}), 4,
                                   "the first code names a string before any is defined");
        c.dispute = {"unzip", {}}; // it takes the code's low byte
        cases.push_back(c);
    }
    {
        HandMadeCase c = BadShrunk("shrink_code_not_defined", Codes9({'a', 'b', 300, 'c'}), 8,
                                   "a code beyond the next one to be assigned");
        c.dispute = {"unzip", {}}; // it reads it as if it were the next
        cases.push_back(c);
    }
    {
        HandMadeCase c = BadShrunk("shrink_freed_code_not_next", Codes9({'a', 'b', 'c', 258, 256, 2, 'd', 259}), 8,
                                   "a code freed by a partial clear that is not the next to be assigned");
        c.dispute = {"unzip", FromText("abcbcddd")}; // read as if it were the next
        cases.push_back(c);
    }
    cases.push_back(BadShrunk("shrink_new_entry_names_itself", Codes9({'a', 'b', 257, 256, 2, 257, 'c'}), 8,
                              "the clear frees 257 just sent; the entry of the next step lands on 257 with "
                              "itself as prefix, and that next code is 257"));
    {
        HandMadeCase c = BadShrunk("shrink_unknown_control", Codes9({'a', 256, 3, 'b'}), 4,
                                   "256 followed by neither 1 nor 2");
        c.dispute = {"unzip", {}}; // it skips it
        cases.push_back(c);
    }
    // Four widenings take the codes from 9 to 13 bits; the fifth 256, 1 pair, sent at 13 bits, is
    // the damage.
    cases.push_back(BadShrunk("shrink_widened_past_13",
                              {{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12},
                               {1, 12}, {256, 13}, {1, 13}, {'b', 13}},
                              4, "a fifth widening would make 14-bit codes"));
    cases.push_back(BadShrunk("shrink_circular_entry", Codes9({'a', 'b', 257, 256, 2, 'c', 'x', 257, 'x'}), 12,
                              "after the clear the freed 257 is reassigned with itself as prefix"));

    cases.push_back(ImplodedByHand());
    // The bad trees follow the length byte layout PutUniformTrees writes, changed only in the
    // bytes the reason names.
    cases.push_back(BadImploded("implode_lengths_past_symbols", 0, {4, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0, 0},
                                "the length tree gives lengths to 80 of its 64 symbols"));
    cases.push_back(BadImploded("implode_lengths_short", 0, {2, 0xF5, 0xF5, 0xF5, 3, 0xF5, 0xF5, 0xF5, 0xF5, 0},
                                "the length tree gives lengths to only 48 of its 64 symbols"));
    cases.push_back(BadImploded("implode_tree_oversubscribed", 0,
                                {3, 0xF0, 0xF0, 0xF0, 0xF0, 3, 0xF5, 0xF5, 0xF5, 0xF5, 0xFF, 0xFF},
                                "64 codes of one bit cannot be told apart"));
    cases.push_back(BadImploded("implode_tree_with_gaps", 0,
                                {3, 0xF6, 0xF6, 0xF6, 0xF6, 3, 0xF5, 0xF5, 0xF5, 0xF5, 0xFF, 0xFF},
                                "64 codes of seven bits leave half of the code space unused"));
    return cases;
}
