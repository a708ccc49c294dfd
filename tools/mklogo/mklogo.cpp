// mklogo: paints the maker's logo for the header band of the setup's window
// and writes it as a 113 x 61 PNG with an alpha channel.
//
// The emblem of the program icon (a teal rounded square with a white open
// ring and a gold shard) stands on a soft shadow, with the word CORVENNA
// drawn in strokes below it. Everything around them is transparent, and the
// shadow and the anti-aliased edges are partly transparent, so the window
// has real alpha to blend over its background.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "tools/common/PngWriter.h"

namespace {

constexpr int kWidth = 113;
constexpr int kHeight = 61;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Straight-alpha "over" of a colour with the given coverage onto dst.
void Over(Rgba& dst, double r, double g, double b, double a)
{
    const double outA = a + dst.a * (1 - a);
    if (outA <= 0)
        return;
    dst.r = (r * a + dst.r * dst.a * (1 - a)) / outA;
    dst.g = (g * a + dst.g * dst.a * (1 - a)) / outA;
    dst.b = (b * a + dst.b * dst.a * (1 - a)) / outA;
    dst.a = outA;
}

// Signed distance to a rounded square centred at (cx, cy).
double RoundedSquare(double x, double y, double cx, double cy, double half, double radius)
{
    const double qx = std::fabs(x - cx) - (half - radius);
    const double qy = std::fabs(y - cy) - (half - radius);
    return std::hypot(std::fmax(qx, 0), std::fmax(qy, 0)) + std::fmin(std::fmax(qx, qy), 0.0) - radius;
}

// ------------------------------------------------------------- the emblem

constexpr double kEmblemX = 56.5, kEmblemY = 20.5, kEmblemHalf = 18, kEmblemRadius = 7;

void Emblem(double x, double y, Rgba& px)
{
    // Shadow: the square again, lower right, fading out over 3 pixels.
    const double shadow = RoundedSquare(x, y, kEmblemX + 1.2, kEmblemY + 1.8, kEmblemHalf, kEmblemRadius);
    if (shadow < 3)
        Over(px, 0.1, 0.15, 0.15, 0.32 * std::clamp(1 - (shadow + 0.5) / 3.5, 0.0, 1.0));

    if (RoundedSquare(x, y, kEmblemX, kEmblemY, kEmblemHalf, kEmblemRadius) > 0)
        return;
    // In unit coordinates of the square, as the icon draws it.
    const double u = (x - (kEmblemX - kEmblemHalf)) / (2 * kEmblemHalf);
    const double v = (y - (kEmblemY - kEmblemHalf)) / (2 * kEmblemHalf);
    Over(px, 0.05 + 0.05 * v, 0.52 - 0.12 * v, 0.56 - 0.10 * v, 1);
    const double dx = u - 0.5, dy = v - 0.5;
    const double r = std::hypot(dx, dy);
    if (std::fabs(r - 0.29) < 0.065 && std::fabs(std::atan2(dy, dx)) > 0.75)
        Over(px, 1, 1, 1, 1);
    const double ax = 0.42, ay = 0.36, bx = 0.64, by = 0.50, cx = 0.44, cy = 0.64;
    auto side = [&](double x1, double y1, double x2, double y2) { return (x2 - x1) * (v - y1) - (y2 - y1) * (u - x1); };
    const double s1 = side(ax, ay, bx, by), s2 = side(bx, by, cx, cy), s3 = side(cx, cy, ax, ay);
    if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0))
        Over(px, 0.96, 0.72, 0.20, 1);
}

// ----------------------------------------------------------- the wordmark

struct Point {
    double x, y;
};
using Polyline = std::vector<Point>;

// Points of an elliptic arc; angles in degrees, counter-clockwise on screen.
void Arc(Polyline& out, double cx, double cy, double rx, double ry, double from, double to)
{
    const int steps = 28;
    for (int i = 0; i <= steps; ++i) {
        const double t = (from + (to - from) * i / steps) * 3.14159265358979 / 180;
        out.push_back({cx + rx * std::cos(t), cy - ry * std::sin(t)});
    }
}

// Letters on centre lines 10 units high (y down); w is the letter's width.
std::vector<Polyline> Glyph(char c, double w)
{
    const double h = 10;
    std::vector<Polyline> g;
    switch (c) {
    case 'C': {
        Polyline p;
        Arc(p, w / 2, h / 2, w / 2, h / 2, 45, 315);
        g.push_back(p);
        break;
    }
    case 'O': {
        Polyline p;
        Arc(p, w / 2, h / 2, w / 2, h / 2, 0, 360);
        g.push_back(p);
        break;
    }
    case 'R': {
        Polyline p{{0, h}, {0, 0}, {w * 0.55, 0}};
        Arc(p, w * 0.55, 2.6, w * 0.45, 2.6, 90, -90);
        p.push_back({0, 5.2});
        g.push_back(p);
        g.push_back({{w * 0.5, 5.2}, {w, h}});
        break;
    }
    case 'V':
        g.push_back({{0, 0}, {w / 2, h}, {w, 0}});
        break;
    case 'E':
        g.push_back({{w, 0}, {0, 0}, {0, h}, {w, h}});
        g.push_back({{0, h / 2}, {w * 0.8, h / 2}});
        break;
    case 'N':
        g.push_back({{0, h}, {0, 0}, {w, h}, {w, 0}});
        break;
    case 'A':
        g.push_back({{0, h}, {w / 2, 0}, {w, h}});
        g.push_back({{w * 0.22, h * 0.65}, {w * 0.78, h * 0.65}});
        break;
    default:
        break;
    }
    return g;
}

double SegmentDistance(Point p, Point a, Point b)
{
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

struct Wordmark {
    std::vector<Polyline> lines; // in pixels
    double halfStroke = 1.05;

    Wordmark()
    {
        const char* word = "CORVENNA";
        const double widths[] = {8, 9, 8, 8.5, 7, 8, 8, 9};
        const double gap = 4.2, top = 45.5;
        double total = -gap;
        for (double w : widths)
            total += w + gap;
        double x = (kWidth - total) / 2;
        for (int i = 0; word[i]; ++i) {
            for (Polyline p : Glyph(word[i], widths[i])) {
                for (Point& q : p) {
                    q.x += x;
                    q.y += top;
                }
                lines.push_back(std::move(p));
            }
            x += widths[i] + gap;
        }
    }

    bool Covers(double x, double y) const
    {
        for (const Polyline& p : lines)
            for (size_t i = 1; i < p.size(); ++i)
                if (SegmentDistance({x, y}, p[i - 1], p[i]) <= halfStroke)
                    return true;
        return false;
    }
};

png::Image Render()
{
    const Wordmark word;
    png::Image img(kWidth, kHeight);
    const int ss = 6; // samples per axis
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    const double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
                    Rgba s;
                    Emblem(px, py, s);
                    if (py > 40 && word.Covers(px, py))
                        Over(s, 0.06, 0.31, 0.34, 1);
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mklogo <out.png>\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = png::Encode(Render());
    std::ofstream f(argv[1], std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f ? 0 : 1;
}
