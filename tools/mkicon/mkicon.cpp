// mkicon: draws the program icon and writes it as a Windows .ico file with
// four images (16, 32 and 48 pixels as 32-bit DIBs, 256 pixels as PNG, the
// way Windows itself stores large icon images).
//
// The emblem: a teal rounded square with a white open ring (the maker's
// "C") and a gold shard inside it, for the product's name.

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tools/common/PngWriter.h"

namespace {

struct Rgba {
    double r, g, b, a;
};

// Coverage-weighted "over" of a colour onto a pixel, straight alpha.
void Blend(Rgba& dst, const Rgba& src, double coverage)
{
    const double a = src.a * coverage;
    const double outA = a + dst.a * (1 - a);
    if (outA <= 0) {
        dst = {0, 0, 0, 0};
        return;
    }
    dst.r = (src.r * a + dst.r * dst.a * (1 - a)) / outA;
    dst.g = (src.g * a + dst.g * dst.a * (1 - a)) / outA;
    dst.b = (src.b * a + dst.b * dst.a * (1 - a)) / outA;
    dst.a = outA;
}

// The emblem at a point of the unit square: which layers cover it.
void Shade(double x, double y, Rgba& px)
{
    // Rounded square, corner radius 0.2.
    const double m = 0.04, rr = 0.2;
    const double qx = std::fabs(x - 0.5) - (0.5 - m - rr);
    const double qy = std::fabs(y - 0.5) - (0.5 - m - rr);
    const double outside = std::hypot(std::fmax(qx, 0), std::fmax(qy, 0)) + std::fmin(std::fmax(qx, qy), 0.0) - rr;
    if (outside <= 0) {
        // Teal with a soft vertical gradient.
        const double t = y;
        Blend(px, {0.05 + 0.05 * t, 0.52 - 0.12 * t, 0.56 - 0.10 * t, 1}, 1);
    }
    if (outside > 0)
        return;
    // Open ring, the "C": radius 0.3, width 0.11, gap towards the right.
    const double dx = x - 0.5, dy = y - 0.5;
    const double r = std::hypot(dx, dy);
    const double angle = std::atan2(dy, dx);
    if (std::fabs(r - 0.29) < 0.065 && std::fabs(angle) > 0.75)
        Blend(px, {1, 1, 1, 1}, 1);
    // The shard: a gold triangle in the ring's hollow.
    const double ax = 0.42, ay = 0.36, bx = 0.64, by = 0.50, cx = 0.44, cy = 0.64;
    auto side = [](double x1, double y1, double x2, double y2, double px_, double py_) {
        return (x2 - x1) * (py_ - y1) - (y2 - y1) * (px_ - x1);
    };
    const double s1 = side(ax, ay, bx, by, x, y), s2 = side(bx, by, cx, cy, x, y), s3 = side(cx, cy, ax, ay, x, y);
    if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
        Blend(px, {0.96, 0.72, 0.20, 1}, 1);
}

png::Image Render(int size)
{
    png::Image img(size, size);
    const int ss = 8; // supersampling per axis
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    Rgba px{0, 0, 0, 0};
                    Shade((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size, px);
                    r += px.r * px.a;
                    g += px.g * px.a;
                    b += px.b * px.a;
                    a += px.a;
                }
            uint8_t* p = img.at(x, y);
            if (a > 0) {
                p[0] = static_cast<uint8_t>(std::lround(255 * r / a));
                p[1] = static_cast<uint8_t>(std::lround(255 * g / a));
                p[2] = static_cast<uint8_t>(std::lround(255 * b / a));
            }
            p[3] = static_cast<uint8_t>(std::lround(255 * a / (ss * ss)));
        }
    return img;
}

void Put16(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}

// A 32-bit BGRA DIB as icons store it: BITMAPINFOHEADER with doubled height,
// bottom-up pixels, then the 1-bit AND mask (rows padded to 4 bytes).
std::vector<uint8_t> Dib(const png::Image& img)
{
    std::vector<uint8_t> o;
    const int w = img.width, h = img.height;
    Put32(o, 40);
    Put32(o, static_cast<uint32_t>(w));
    Put32(o, static_cast<uint32_t>(h * 2));
    Put16(o, 1);
    Put16(o, 32);
    Put32(o, 0);
    const int maskStride = ((w + 31) / 32) * 4;
    Put32(o, static_cast<uint32_t>(w * h * 4 + maskStride * h));
    Put32(o, 0);
    Put32(o, 0);
    Put32(o, 0);
    Put32(o, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = img.at(x, y);
            o.insert(o.end(), {p[2], p[1], p[0], p[3]});
        }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(maskStride), 0);
        for (int x = 0; x < w; ++x)
            if (img.at(x, y)[3] == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        o.insert(o.end(), row.begin(), row.end());
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicon <out.ico>\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48, 256};
    std::vector<std::vector<uint8_t>> images;
    for (int s : sizes) {
        const png::Image img = Render(s);
        images.push_back(s == 256 ? png::Encode(img) : Dib(img));
    }
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int s = sizes[i];
        out.push_back(static_cast<uint8_t>(s == 256 ? 0 : s));
        out.push_back(static_cast<uint8_t>(s == 256 ? 0 : s));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& img : images)
        out.insert(out.end(), img.begin(), img.end());
    std::ofstream f(argv[1], std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return f ? 0 : 1;
}
