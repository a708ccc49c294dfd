// The PNG decoder of the window toolkit: every colour type it reads under
// every row filter, against pixels computed independently; then damaged
// files, each of which must give a clear error and never a crash.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/form/PngDecoder.h"

namespace {

// Writes big-endian, the byte order PNG uses for lengths, sizes and CRCs.
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        o.push_back(uint8_t(v >> s));
}

// The CRC covers the type and data but not the length, so start is taken after the length is
// written. zlib's crc32 with a zero seed is the CRC-32 that PNG uses.
void Chunk(std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data)
{
    Put32(o, uint32_t(data.size()));
    const size_t start = o.size();
    o.insert(o.end(), type, type + 4);
    o.insert(o.end(), data.begin(), data.end());
    Put32(o, uint32_t(crc32(0, o.data() + start, uInt(o.size() - start))));
}

// Picks whichever of left (a), up (b) or upper-left (c) lies nearest p = a + b - c, with ties
// going to a, then b. For example, a=10, b=20, c=15 give p=15, pa=5, pb=5, pc=0, so the result is
// c.
uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A test image: samples per pixel as the colour type stores them.
struct Spec {
    int colorType;
    int filter;
};

std::ostream& operator<<(std::ostream& os, const Spec& s)
{
    return os << "colour type " << s.colorType << ", filter " << s.filter;
}

// Grey (0) and palette (3) have one sample per pixel, RGB (2) three, grey with alpha (4) two, and
// RGBA (6) four; any other type falls to one.
int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

constexpr int kW = 5, kH = 3;

// Deterministic samples with some large steps, so that filters wrap bytes.
std::vector<uint8_t> Samples(int colorType)
{
    std::vector<uint8_t> s(size_t(kW) * kH * Channels(colorType));
    uint32_t x = 12345;
    for (uint8_t& b : s) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    if (colorType == 3)
        for (uint8_t& b : s)
            b %= 4; // four palette entries
    return s;
}

// Twelve bytes, so four RGB entries.
const std::vector<uint8_t> kPalette = {10, 20, 30, 200, 100, 0, 0, 255, 0, 255, 255, 255};
// tRNS gives alpha only to the entries it covers. Entries past its length are opaque, which
// ExpectedRgba assumes.
const std::vector<uint8_t> kPaletteAlpha = {0, 128}; // entries 2 and 3 stay opaque

// Applies one filter to every row, each row starting with its filter byte. The left and upper
// neighbours count as 0 outside the image, and the average filter uses the floor of (a+b)/2.
std::vector<uint8_t> Encode(int colorType, int filter, const std::vector<uint8_t>& samples)
{
    const size_t bpp = size_t(Channels(colorType)), stride = bpp * kW;
    std::vector<uint8_t> raw;
    for (int y = 0; y < kH; ++y) {
        raw.push_back(uint8_t(filter));
        const uint8_t* cur = &samples[y * stride];
        const uint8_t* up = y ? &samples[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, b = up ? up[i] : 0, c = (up && i >= bpp) ? up[i - bpp] : 0;
            int pred = 0;
            switch (filter) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = Paeth(a, b, c); break;
            default: break;
            }
            // The difference wraps modulo 256. For example, cur 5 with prediction 200 stores 61;
            // the decoder must add it back with the same wrap.
            raw.push_back(uint8_t(cur[i] - pred));
        }
    }
    // compress writes a zlib stream, header included, which is the form the joined IDAT data
    // takes.
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, kW);
    Put32(ihdr, kH);
    // Bit depth 8, then compression 0, filter method 0 and interlace 0.
    ihdr.insert(ihdr.end(), {8, uint8_t(colorType), 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    if (colorType == 3) {
        Chunk(png, "PLTE", kPalette);
        Chunk(png, "tRNS", kPaletteAlpha);
    }
    // Image data split over two chunks: the decoder must join them.
    const size_t half = z.size() / 2;
    Chunk(png, "IDAT", std::vector<uint8_t>(z.begin(), z.begin() + half));
    Chunk(png, "tEXt", {'a', 0, 'b'}); // ancillary: skipped
    Chunk(png, "IDAT", std::vector<uint8_t>(z.begin() + half, z.end()));
    Chunk(png, "IEND", {});
    return png;
}

// Expands each pixel to straight RGBA: grey is repeated into R, G and B, palette entries take
// their alpha from tRNS or 255, and types without alpha get 255.
std::vector<uint8_t> ExpectedRgba(int colorType, const std::vector<uint8_t>& s)
{
    std::vector<uint8_t> out;
    const size_t n = size_t(Channels(colorType));
    for (size_t i = 0; i < s.size(); i += n) {
        switch (colorType) {
        case 0: out.insert(out.end(), {s[i], s[i], s[i], 255}); break;
        case 2: out.insert(out.end(), {s[i], s[i + 1], s[i + 2], 255}); break;
        case 3: {
            const size_t e = s[i];
            out.insert(out.end(), {kPalette[e * 3], kPalette[e * 3 + 1], kPalette[e * 3 + 2],
                                   uint8_t(e < kPaletteAlpha.size() ? kPaletteAlpha[e] : 255)});
            break;
        }
        case 4: out.insert(out.end(), {s[i], s[i], s[i], s[i + 1]}); break;
        case 6: out.insert(out.end(), {s[i], s[i + 1], s[i + 2], s[i + 3]}); break;
        }
    }
    return out;
}

class PngColourTypes : public ::testing::TestWithParam<Spec> {};

TEST_P(PngColourTypes, DecodesToStraightRgba)
{
    const Spec spec = GetParam();
    const std::vector<uint8_t> samples = Samples(spec.colorType);
    const std::vector<uint8_t> file = Encode(spec.colorType, spec.filter, samples);
    // Decode is fed the whole file, including the ancillary tEXt chunk between the two IDAT
    // chunks.
    const png::Bitmap bmp = png::Decode(file.data(), file.size());
    EXPECT_EQ(bmp.width, kW);
    EXPECT_EQ(bmp.height, kH);
    EXPECT_EQ(bmp.rgba, ExpectedRgba(spec.colorType, samples));
}

// Five colour types times five filters make 25 cases.
std::vector<Spec> AllSpecs()
{
    std::vector<Spec> v;
    for (int type : {0, 2, 3, 4, 6})
        for (int filter = 0; filter <= 4; ++filter)
            v.push_back({type, filter});
    return v;
}

INSTANTIATE_TEST_SUITE_P(AllFilters, PngColourTypes, ::testing::ValuesIn(AllSpecs()));

// Damaged files: how each is made from a good RGBA file, and the error.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const Damage& d) { return os << d.name; }

// Offsets in the good file: signature 8, IHDR chunk 8+13+4 (length, type, data, CRC).
constexpr size_t kIhdrData = 16;
constexpr size_t kAfterIhdr = 8 + 25;

// The CRC runs over the IHDR type and data, 4 + 13 = 17 bytes from offset 12, and is stored
// big-endian at 29 to 32.
void FixIhdrCrc(std::vector<uint8_t>& f)
{
    const uLong crc = crc32(0, &f[12], 17);
    for (int i = 0; i < 4; ++i)
        f[29 + i] = uint8_t(crc >> (24 - 8 * i));
}

// The offset is within the IHDR data: 0 to 3 width, 4 to 7 height, 8 bit depth, 9 colour type, 12
// interlace.
void SetIhdrByte(std::vector<uint8_t>& f, size_t offset, uint8_t v)
{
    f[kIhdrData + offset] = v;
    FixIhdrCrc(f);
}

std::vector<uint8_t> WithChunks(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto& [type, data] : chunks)
        Chunk(png, type, data);
    return png;
}

std::vector<uint8_t> Ihdr(uint32_t w, uint32_t h, uint8_t type)
{
    std::vector<uint8_t> d;
    Put32(d, w);
    Put32(d, h);
    d.insert(d.end(), {8, type, 0, 0, 0});
    return d;
}

std::vector<uint8_t> Deflated(std::vector<uint8_t> raw)
{
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);
    return z;
}

// f[8] is the top byte of the IHDR length, so 0x7F and 0xFF give lengths far past the file, the
// second with the top bit set. "zero width" clears the low byte of the width 5. "flipped byte"
// changes the width without fixing the CRC.
const Damage kDamages[] = {
    {"no signature", [](auto& f) { f[1] = 'X'; }, "no PNG signature"},
    {"empty file", [](auto& f) { f.clear(); }, "no PNG signature"},
    {"cut inside a chunk", [](auto& f) { f.resize(f.size() - 20); }, "past the end"},
    {"cut after the signature", [](auto& f) { f.resize(8); }, "past the end"},
    {"chunk length beyond the file", [](auto& f) { f[8] = 0x7F; }, "past the end"},
    {"chunk length over 2 GiB", [](auto& f) { f[8] = 0xFF; }, "past the end"},
    {"flipped byte in the header", [](auto& f) { f[kIhdrData] ^= 1; }, "CRC"},
    {"zero width", [](auto& f) { f[kIhdrData + 3] = 0; FixIhdrCrc(f); }, "size out of range"},
    {"width over the limit", [](auto& f) { SetIhdrByte(f, 1, 0x20); }, "size out of range"},
    {"16 bits per sample", [](auto& f) { SetIhdrByte(f, 8, 16); }, "8 bits"},
    {"interlaced", [](auto& f) { SetIhdrByte(f, 12, 1); }, "interlaced"},
    {"unknown colour type", [](auto& f) { SetIhdrByte(f, 9, 5); }, "bad image header"},
    {"header not first",
     [](auto& f) { f = WithChunks({{"tEXt", {'a', 0}}, {"IHDR", Ihdr(5, 3, 6)}, {"IEND", {}}}); },
     "not the first chunk"},
    {"no image data", [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"IEND", {}}}); }, "no image data"},
    {"too little image data",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"IDAT", Deflated(std::vector<uint8_t>(21 * 2))}, {"IEND", {}}}); },
     "less image data"},
    {"too much image data",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"IDAT", Deflated(std::vector<uint8_t>(21 * 3 + 1))}, {"IEND", {}}}); },
     "more image data"},
    {"garbage instead of deflate data",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"IDAT", {1, 2, 3, 4, 5}}, {"IEND", {}}}); },
     "damaged image data"},
    {"unknown row filter",
     [](auto& f) {
         // raw[21] is the filter byte of the second row. A zero-filled row is left unfiltered, so
         // 7 is the first thing wrong.
         std::vector<uint8_t> raw(21 * 3);
         raw[21] = 7;
         f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"IDAT", Deflated(raw)}, {"IEND", {}}});
     },
     "unknown row filter"},
    {"palette image without palette",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 3)}, {"IDAT", Deflated(std::vector<uint8_t>(6 * 3))}, {"IEND", {}}}); },
     "without a palette"},
    {"pixel beyond the palette",
     [](auto& f) {
         // A palette row is 1 + 5 = 6 bytes. raw[3] is a pixel of the first row, set to 9 while
         // the palette has a single entry.
         std::vector<uint8_t> raw(6 * 3);
         raw[3] = 9;
         f = WithChunks({{"IHDR", Ihdr(5, 3, 3)}, {"PLTE", {1, 2, 3}}, {"IDAT", Deflated(raw)}, {"IEND", {}}});
     },
     "palette does not have"},
    {"transparency for more colours than the palette",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 3)}, {"PLTE", {1, 2, 3}}, {"tRNS", {0, 0}}, {"IEND", {}}}); },
     "transparency"},
    {"unknown critical chunk",
     [](auto& f) { f = WithChunks({{"IHDR", Ihdr(5, 3, 6)}, {"ABCD", {}}, {"IEND", {}}}); },
     "unknown critical chunk"},
};

class PngDamaged : public ::testing::TestWithParam<Damage> {};

// Every damage starts from the RGBA file with filter 0, which the fixed IHDR offsets assume. The
// message must carry both the common prefix and the reason.
TEST_P(PngDamaged, IsRefusedWithItsReason)
{
    std::vector<uint8_t> file = Encode(6, 0, Samples(6));
    GetParam().damage(file);
    try {
        png::Decode(file.data(), file.size());
        FAIL() << "decoded a damaged file";
    } catch (const EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find("Invalid PNG image: "), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(GetParam().error), std::string::npos) << e.Message();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngDamaged, ::testing::ValuesIn(kDamages));

// Uses the palette file with the Paeth filter, which has PLTE, tRNS and split IDAT chunks, so cuts
// land inside every kind of chunk.
TEST(PngDamaged, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> file = Encode(3, 4, Samples(3));
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_THROW(png::Decode(file.data(), n), EInvalidGraphic) << "cut at " << n;
}

} // namespace
