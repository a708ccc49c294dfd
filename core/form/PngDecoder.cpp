/*
 * Decodes a PNG held in memory into straight-alpha RGBA rows. The chunk loop checks each chunk's
 * length and CRC, reads the header, palette and transparency, and joins the image data. zlib then
 * inflates that data into one buffer of filtered rows, Unfilter undoes the filters in place, and a
 * last pass widens each pixel of the colour type to four bytes. Every departure from what the
 * form's pictures use ends in EInvalidGraphic through Fail, so a caller gets either a whole bitmap
 * or an exception.
 */
#include "core/form/PngDecoder.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/base/Format.h"

namespace png {

namespace {

[[noreturn]] void Fail(const char* why) { throw EInvalidGraphic(Format("Invalid PNG image: %s", why)); }

// PNG stores chunk lengths, CRCs and header fields big-endian; p must have four readable bytes.
uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The image header, as the IHDR chunk holds it.
struct Header {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    uint8_t compression = 0, filter = 0, interlace = 0;
};

// Bytes per pixel at 8 bits per sample, which is also how far the filters look back; a palette
// pixel is one index byte. Zero marks a colour type PNG does not define, and the header check uses
// it to refuse one.
int Channels(uint8_t colorType)
{
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// Picks the neighbour (left a, above b, upper-left c) nearest to a + b - c, with ties going to a,
// then b. For a=10, b=20, c=15: p=15, the distances are 5, 5 and 0, so c is chosen.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; bpp is the bytes per pixel, the
// distance a filter looks back.
void Unfilter(std::vector<uint8_t>& raw, size_t stride, uint32_t height, size_t bpp)
{
    // Row zero has no row above, so the filters read zeros from here instead of reading before
    // raw.
    const std::vector<uint8_t> zero(stride, 0);
    for (uint32_t y = 0; y < height; ++y) {
        // Each stored row is its filter byte followed by stride bytes, hence the step of stride +
        // 1. Rows are undone top down, so up already holds decoded bytes.
        uint8_t* row = &raw[y * (stride + 1)];
        const uint8_t filter = row[0];
        uint8_t* cur = row + 1;
        const uint8_t* up = y ? &raw[(y - 1) * (stride + 1) + 1] : zero.data();
        for (size_t i = 0; i < stride; ++i) {
            // Bytes of the first pixel have no left neighbour and read 0. With bpp 3, i = 0..2
            // take 0 and i = 3 takes cur[0].
            const uint8_t left = i >= bpp ? cur[i - bpp] : 0;
            const uint8_t upLeft = i >= bpp ? up[i - bpp] : 0;
            switch (filter) {
            case 0: break;
            case 1: cur[i] = uint8_t(cur[i] + left); break;
            case 2: cur[i] = uint8_t(cur[i] + up[i]); break;
            // The sum is taken in int so it does not wrap before the halving: left 200 and up 100
            // give 150.
            case 3: cur[i] = uint8_t(cur[i] + ((int(left) + up[i]) >> 1)); break;
            case 4: cur[i] = uint8_t(cur[i] + Paeth(left, up[i], upLeft)); break;
            default: Fail("unknown row filter");
            }
        }
    }
}

} // namespace

Bitmap Decode(const uint8_t* data, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        Fail("no PNG signature");

    Header h;
    bool haveHeader = false, haveEnd = false;
    std::vector<uint8_t> palette; // RGBA per entry
    std::vector<uint8_t> packed;  // the IDAT chunks joined
    size_t pos = 8;
    while (!haveEnd) {
        // A chunk: length, type, data, CRC over type and data.
        if (size - pos < 12)
            Fail("a chunk runs past the end of the file");
        const uint32_t length = BE32(data + pos);
        // Keeping length within INT_MAX also keeps length + 4 for the CRC call within 32 bits.
        if (length > INT_MAX || length > size - pos - 12)
            Fail("a chunk runs past the end of the file");
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = type + 4;
        const uint32_t storedCrc = BE32(body + length);
        // crc32(0, nullptr, 0) yields zlib's starting value; the CRC covers the type bytes and the
        // body, which lie next to each other.
        if (crc32(crc32(0, nullptr, 0), type, length + 4) != storedCrc)
            Fail("a chunk's CRC does not match");
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // The header comes first and only once.
        if (!haveHeader && name != "IHDR")
            Fail("the image header is not the first chunk");
        if (name == "IHDR") {
            if (haveHeader || length != 13)
                Fail("bad image header");
            h.width = BE32(body);
            h.height = BE32(body + 4);
            h.bitDepth = body[8];
            h.colorType = body[9];
            h.compression = body[10];
            h.filter = body[11];
            h.interlace = body[12];
            haveHeader = true;
            // With sides of at most 4096, the row buffer is at most (4 * 4096 + 1) * 4096 bytes,
            // which fits the uInt counts zlib takes below.
            if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide)
                Fail("image size out of range");
            if (Channels(h.colorType) == 0 || h.compression != 0 || h.filter != 0 || h.interlace > 1)
                Fail("bad image header");
            if (h.bitDepth != 8)
                Fail("only 8 bits per sample are supported");
            if (h.interlace != 0)
                Fail("interlaced images are not supported");
        } else if (name == "PLTE") {
            // Up to 256 RGB entries, before the image data.
            if (length % 3 != 0 || length / 3 > 256 || !packed.empty())
                Fail("bad palette");
            palette.clear();
            for (uint32_t i = 0; i < length; i += 3)
                palette.insert(palette.end(), {body[i], body[i + 1], body[i + 2], 255});
        } else if (name == "tRNS") {
            // For a palette: one alpha per entry, possibly fewer than entries.
            if (h.colorType == 3) {
                // palette.size() / 4 is the number of entries, so a tRNS before PLTE fails on any
                // non-empty body. Entries past the tRNS body keep alpha 255.
                if (length > palette.size() / 4)
                    Fail("transparency for more colours than the palette has");
                for (uint32_t i = 0; i < length; ++i)
                    palette[i * 4 + 3] = body[i];
            }
            // Colour-keyed transparency of grey and RGB images is not used
            // by the form's pictures; it is ignored (the image stays opaque).
        } else if (name == "IDAT") {
            packed.insert(packed.end(), body, body + length);
        } else if (name == "IEND") {
            haveEnd = true;
        } else if (!(type[0] & 0x20)) {
            // An unknown chunk marked critical (upper-case first letter).
            Fail("unknown critical chunk");
        }
        // Moves past the length, type, body and CRC: 12 bytes plus the body.
        pos += 12 + size_t(length);
    }
    if (packed.empty())
        Fail("no image data");
    if (h.colorType == 3 && palette.empty())
        Fail("palette image without a palette");

    const size_t bpp = static_cast<size_t>(Channels(h.colorType));
    const size_t stride = bpp * h.width; // at most 4 * 4096
    // For example, an RGB image 10 wide and 2 high gives bpp 3, stride 30, expected 31 * 2 = 62,
    // and raw holds 63 bytes.
    const size_t expected = (stride + 1) * h.height;
    std::vector<uint8_t> raw(expected + 1); // one spare byte detects excess data
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Fail("zlib cannot start");
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    // A single call is enough, because all input and the whole output buffer are handed over at
    // once.
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = raw.size() - z.avail_out;
    inflateEnd(&z);
    // Z_BUF_ERROR with the buffer full: the stream goes on past the image.
    if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced == raw.size()))
        Fail("damaged image data");
    // Filling the spare byte means the stream held more than the image.
    if (produced > expected)
        Fail("more image data than the size needs");
    if (produced < expected)
        Fail("less image data than the size needs");

    // After the checks above, raw holds exactly height filtered rows, which is what Unfilter
    // indexes.
    Unfilter(raw, stride, h.height, bpp);

    Bitmap out;
    out.width = static_cast<int>(h.width);
    out.height = static_cast<int>(h.height);
    out.rgba.resize(size_t(h.width) * h.height * 4);
    for (uint32_t y = 0; y < h.height; ++y) {
        // Each source row skips its filter byte; each destination row is width * 4 bytes with no
        // padding.
        const uint8_t* src = &raw[y * (stride + 1) + 1];
        uint8_t* dst = &out.rgba[size_t(y) * h.width * 4];
        for (uint32_t x = 0; x < h.width; ++x, dst += 4) {
            const uint8_t* s = src + x * bpp;
            switch (h.colorType) {
            case 0: dst[0] = dst[1] = dst[2] = s[0]; dst[3] = 255; break;
            case 2: dst[0] = s[0]; dst[1] = s[1]; dst[2] = s[2]; dst[3] = 255; break;
            case 3:
                // An index byte can name 256 entries but the palette may hold fewer, so each pixel
                // is checked.
                if (size_t(s[0]) * 4 >= palette.size())
                    Fail("a pixel names a colour the palette does not have");
                std::memcpy(dst, &palette[size_t(s[0]) * 4], 4);
                break;
            case 4: dst[0] = dst[1] = dst[2] = s[0]; dst[3] = s[1]; break;
            case 6: std::memcpy(dst, s, 4); break;
            }
        }
    }
    return out;
}

} // namespace png
