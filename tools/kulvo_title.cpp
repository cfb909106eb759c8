// kulvo-title: makes the title picture that the build appends to the program, the magazine's
// name in flame lettering. Letters are drawn from stroke shapes of our own in integer maths,
// a small fire simulation with a fixed seed burns above and inside them, and the result is
// written transposed (each picture row is one screen column) as a GIF87a stream. The same
// bytes come out on every run. Every output is written whole or not at all (platform/os/os.h)
// and replaces an existing file only with --force.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "tools/gif_encoder.h"
#include "tools/png_writer.h"

namespace {

// The picture as it stands on the screen: 290 columns, 90 rows.
constexpr int W = 290;
constexpr int H = 90;
// Shapes are laid out in sixteenths of a pixel.
constexpr int SUB = 16;
// The pulse colour is rewritten all the time while the intro runs: the picture leaves it out.
constexpr int PULSE_COLOUR = 250;
constexpr int HEAT_COLOURS = 250;  // indices 0 to 249

struct Point {
    int x, y;  // sixteenths of a pixel
};

// A shape is a set of points: within reach of a segment (a stroke with round ends), or between
// two distances of a segment (a ring around it), optionally only on one side of a line.
struct Shape {
    Point a, b;
    int inner, outer;  // inner 0: a solid stroke
    // Keep only points p with (p - c) . n >= 0, when n is not zero.
    Point c, n;
};

int64_t Dot(Point p, Point q) {
    return int64_t{p.x} * q.x + int64_t{p.y} * q.y;
}
Point Sub(Point p, Point q) {
    return {p.x - q.x, p.y - q.y};
}

// Squared distance from p to segment ab, as a fraction num / den.
void DistanceSquared(Point p, Point a, Point b, int64_t* num, int64_t* den) {
    const Point ab = Sub(b, a), ap = Sub(p, a);
    const int64_t len2 = Dot(ab, ab);
    const int64_t t = Dot(ap, ab);
    if (len2 == 0 || t <= 0) {
        *num = Dot(ap, ap);
        *den = 1;
    } else if (t >= len2) {
        const Point bp = Sub(p, b);
        *num = Dot(bp, bp);
        *den = 1;
    } else {
        const int64_t cross = int64_t{ab.x} * ap.y - int64_t{ab.y} * ap.x;
        *num = cross * cross;
        *den = len2;
    }
}

bool Inside(const Shape& s, Point p) {
    if ((s.n.x != 0 || s.n.y != 0) && Dot(Sub(p, s.c), s.n) < 0) return false;
    int64_t num, den;
    DistanceSquared(p, s.a, s.b, &num, &den);
    if (num > int64_t{s.outer} * s.outer * den) return false;
    return num >= int64_t{s.inner} * s.inner * den;
}

// Glyphs on a box 30 pixels wide and 40 high, in pixels; strokes 9 pixels across.
constexpr int GW = 30;
constexpr int GH = 40;
constexpr int R = 5;     // half a stroke, rounded up, for laying the strokes out
constexpr int PEN = 72;  // half a stroke: 4.5 pixels

Shape Stroke(int x0, int y0, int x1, int y1, int radius = PEN) {
    return {{x0 * SUB, y0 * SUB}, {x1 * SUB, y1 * SUB}, 0, radius, {0, 0}, {0, 0}};
}
Shape Ring(int x0, int y0, int x1, int y1, int radius, Point c = {0, 0}, Point n = {0, 0}) {
    return {{x0 * SUB, y0 * SUB}, {x1 * SUB, y1 * SUB},   radius * SUB - 2 * PEN,
            radius * SUB,         {c.x * SUB, c.y * SUB}, n};
}

std::vector<Shape> Glyph(char letter) {
    const int l = R, r = GW - R, t = R, b = GH - R;
    switch (letter) {
        case 'K':
            return {Stroke(l, t, l, b), Stroke(r, t, l + 4, GH / 2 + 1),
                    Stroke(l + 11, GH / 2 - 4, r, b)};
        case 'U':
            return {Stroke(l, t, l, b - 13), Stroke(r, t, r, b - 13),
                    Ring(GW / 2, b - 13, GW / 2, b - 13, GW / 2, {0, b - 13}, {0, 1})};
        case 'L': return {Stroke(l, t, l, b), Stroke(l, b, r, b)};
        case 'V': return {Stroke(l - 1, t, GW / 2, b), Stroke(r + 1, t, GW / 2, b)};
        case 'O': return {Ring(GW / 2, GW / 2, GW / 2, GH - GW / 2, GW / 2)};
        case '#': {
            // Thinner strokes, or the four of them run together at this size.
            const int thin = PEN * 3 / 4;
            return {Stroke(12, 2, 8, GH - 2, thin), Stroke(24, 2, 20, GH - 2, thin),
                    Stroke(2, GH / 3, GW - 1, GH / 3, thin),
                    Stroke(1, 2 * GH / 3 + 1, GW - 2, 2 * GH / 3 + 1, thin)};
        }
        case '2':
            // A bowl over the right-hand side, a stroke down to the bottom left, the base.
            return {
                Ring(GW / 2, GW / 2 - 2, GW / 2, GW / 2 - 2, GW / 2, {0, GW / 2 - 2}, {0, -1}),
                Ring(GW / 2, GW / 2 - 2, GW / 2, GW / 2 - 2, GW / 2, {GW / 2, 0}, {SUB, -SUB / 2}),
                Stroke(r - 1, GW / 2 + 2, l, b), Stroke(l, b, r, b)};
        default: return {};
    }
}

// Coverage of every pixel by the lettering, 0 to 16 (four by four samples).
std::vector<uint8_t> Lettering() {
    struct Placed {
        char letter;
        int x;
    };
    const int gap = 5;
    std::vector<Placed> text;
    int x = 0;
    for (char c : std::string("KULVO")) {
        text.push_back({c, x});
        x += GW + gap;
    }
    x += 10;
    for (char c : std::string("#2")) {
        text.push_back({c, x});
        x += GW + gap;
    }
    const int width = x - gap;
    const int left = (W - width) / 2;
    const int top = H - GH - 8;
    std::vector<uint8_t> cover(W * H, 0);
    for (const Placed& p : text) {
        const std::vector<Shape> shapes = Glyph(p.letter);
        for (int y = 0; y < GH; ++y) {
            for (int gx = -2; gx < GW + 2; ++gx) {
                const int sx = left + p.x + gx, sy = top + y;
                if (sx < 0 || sx >= W || sy < 0 || sy >= H) continue;
                int hits = 0;
                for (int v = 0; v < 4; ++v) {
                    for (int u = 0; u < 4; ++u) {
                        const Point q = {gx * SUB + u * 4 + 2, y * SUB + v * 4 + 2};
                        for (const Shape& s : shapes) {
                            if (Inside(s, q)) {
                                ++hits;
                                break;
                            }
                        }
                    }
                }
                uint8_t& c = cover[sy * W + sx];
                c = static_cast<uint8_t>(std::max<int>(c, hits));
            }
        }
    }
    return cover;
}

struct Random {
    uint32_t state = 0x4B554C56;  // "KULV"
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Heat 0 to 255 of every pixel above the letters: heat rises from their strokes, spreading,
// flickering sideways and cooling on its way up. The cooling varies slowly from column to
// column, so the fire breaks up into separate tongues.
std::vector<int> Burn(const std::vector<uint8_t>& cover) {
    Random random;
    // Tall tongues at irregular places, a short fringe everywhere else: the cooling of each
    // column, in heat per row.
    std::vector<int> cooling(W, 22);
    for (int x = random.Below(12); x < W; x += 14 + random.Below(16)) {
        const int half = 5 + random.Below(5);
        const int least = 1 + random.Below(3);
        for (int k = -half; k <= half; ++k) {
            if (x + k < 0 || x + k >= W) continue;
            const int c = least + (22 - least) * k * k / (half * half);
            cooling[x + k] = std::min(cooling[x + k], c);
        }
    }
    const int rows = H + 2;
    std::vector<int> heat(W * rows, 0), next(W * rows, 0);
    auto at = [&](std::vector<int>& h, int x, int y) -> int& { return h[y * W + x]; };
    for (int step = 0; step < 200; ++step) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (cover[y * W + x] >= 8) at(heat, x, y) = 230 + random.Below(26);
            }
        }
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int drift = random.Below(3) - 1;
                const int sx = std::min(std::max(x + drift, 1), W - 2);
                const int sum = at(heat, sx - 1, y + 1) + at(heat, sx, y + 1) * 2 +
                                at(heat, sx + 1, y + 1) + at(heat, sx, y + 2) * 2 +
                                at(heat, sx, y) * 2;
                at(next, x, y) = std::max(0, sum / 8 - cooling[x] - random.Below(4));
            }
        }
        std::swap(heat, next);
    }
    return std::vector<int>(heat.begin(), heat.begin() + W * H);
}

uint8_t Level(int v) {
    return static_cast<uint8_t>(std::min(252, std::max(0, v)) & ~3);
}

// Black through dark red, red and orange to yellow and a pale, hot yellow.
std::vector<uint8_t> FlamePalette() {
    std::vector<uint8_t> p(768, 0);
    struct Stop {
        int at, r, g, b;
    };
    const Stop stops[] = {{0, 0, 0, 0},        {1, 24, 0, 0},      {50, 120, 4, 0},
                          {100, 220, 40, 0},   {150, 252, 120, 0}, {200, 252, 200, 20},
                          {249, 252, 252, 150}};
    for (int k = 0; k < HEAT_COLOURS; ++k) {
        int s = 0;
        while (stops[s + 1].at < k) ++s;
        const Stop& a = stops[s];
        const Stop& b = stops[s + 1];
        const int span = b.at - a.at, f = k - a.at;
        p[3 * k] = Level(a.r + (b.r - a.r) * f / span);
        p[3 * k + 1] = Level(a.g + (b.g - a.g) * f / span);
        p[3 * k + 2] = Level(a.b + (b.b - a.b) * f / span);
    }
    // The pulse colour and the entries after it: a deep red and white, never in the picture.
    p[3 * PULSE_COLOUR] = 128;
    for (int k = PULSE_COLOUR + 1; k < 256; ++k) p[3 * k] = p[3 * k + 1] = p[3 * k + 2] = 252;
    return p;
}

// The picture as shown. Letters glow from yellow at their feet to orange at their tops with
// the fire's grain in them; flames stand only above them, and a dark rim keeps every letter
// legible. Inside a letter's hollows there is no fire, only a faint glow.
std::vector<uint8_t> Picture() {
    const std::vector<uint8_t> cover = Lettering();
    const std::vector<int> heat = Burn(cover);
    std::vector<int> firstLetterRow(W, H);
    int letterTop = H, letterBottom = 0;
    for (int x = 0; x < W; ++x) {
        for (int y = H - 1; y >= 0; --y) {
            if (cover[y * W + x] >= 8) {
                firstLetterRow[x] = y;
                letterTop = std::min(letterTop, y);
                letterBottom = std::max(letterBottom, y);
            }
        }
    }
    std::vector<uint8_t> shown(W * H, 0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int c = cover[y * W + x];
            int h;
            if (c > 0) {
                const int rise = (letterBottom - y) * 100 / std::max(1, letterBottom - letterTop);
                h = 255 - rise * 7 / 10 + (heat[y * W + x] - 242) / 2;
                h = h * (4 + c) / 20;
            } else if (y < firstLetterRow[x]) {
                h = heat[y * W + x];
            } else {
                h = heat[y * W + x] / 6;
            }
            if (c < 8) {
                bool rim = false;
                for (int dy = -2; dy <= 2 && !rim; ++dy) {
                    for (int dx = -2; dx <= 2 && !rim; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        rim = nx >= 0 && nx < W && ny >= 0 && ny < H && cover[ny * W + nx] >= 8;
                    }
                }
                if (rim && c == 0) h = h / 3;
            }
            h = std::min(255, std::max(0, h));
            if (h < 48) h = 0;
            shown[y * W + x] = static_cast<uint8_t>(h * (HEAT_COLOURS - 1) / 255);
        }
    }
    return shown;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kulvo-title OUT.gif [--png-shown FILE] [--png-stored FILE] [--stats] "
                 "[--force]\n"
                 "Writes the title picture: 90 pixels by 290 rows, stored transposed.\n"
                 "An existing output file is replaced only with --force.\n");
    return 2;
}

int NotWritten(const std::string& why) {
    std::fprintf(stderr, "kulvo-title: %s\n", why.c_str());
    return 1;
}

bool WriteGif(const std::string& path, bool force, const gif::Bytes& bytes, std::string* why) {
    os::OutputFile out;
    if (!os::BeginOutput(path, &out, why)) return false;
    if (!os::WriteOutput(out.fd, bytes.data(), bytes.size())) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        os::AbandonOutput(&out);
        return false;
    }
    return os::CommitOutput(&out, force, why);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, shownPng, storedPng;
    bool stats = false, force = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--stats" || a == "--force") {
            (a == "--stats" ? stats : force) = true;
            continue;
        }
        if ((a == "--png-shown" || a == "--png-stored") && k + 1 < argc) {
            (a == "--png-shown" ? shownPng : storedPng) = argv[++k];
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();
    os::RemoveOutputsOnSignal();
    os::EndOnOutOfMemory("kulvo-title", 1);
    // Every output is checked before anything is drawn or written, so that a command line that
    // cannot be carried out writes nothing.
    const std::string* outputs[] = {&out, &shownPng, &storedPng};
    for (size_t k = 0; k < 3; ++k) {
        if (outputs[k]->empty()) continue;
        for (size_t j = 0; j < k; ++j) {
            if (!outputs[j]->empty() && os::SameTarget(*outputs[j], *outputs[k])) {
                return NotWritten(*outputs[j] + " and " + *outputs[k] +
                                  " are one file for two outputs");
            }
        }
        const std::string refused = os::RefuseOutput(*outputs[k], force);
        if (!refused.empty()) return NotWritten(refused);
    }
    const std::vector<uint8_t> shown = Picture();
    if (stats) {
        int black = 0, used = 0;
        bool seen[256] = {};
        for (uint8_t v : shown) {
            black += v == 0;
            if (!seen[v]) ++used;
            seen[v] = true;
        }
        std::printf("colour 0: %.1f %%, colours occurring: %d\n", 100.0 * black / (W * H), used);
    }
    // Picture row r is screen column r; pixel p of a row is screen row p.
    std::vector<uint8_t> stored(W * H);
    for (int r = 0; r < W; ++r) {
        for (int p = 0; p < H; ++p) stored[r * H + p] = shown[p * W + r];
    }
    const std::vector<uint8_t> palette = FlamePalette();
    const gif::Bytes bytes = gif::WriteGif87(H, W, palette.data(), stored.data());
    std::string error;
    if (!WriteGif(out, force, bytes, &error)) return NotWritten(error);
    if (!shownPng.empty() &&
        !WriteIndexedPngFile(shownPng, force, W, H, shown.data(), palette.data(), &error)) {
        return NotWritten(error);
    }
    if (!storedPng.empty() &&
        !WriteIndexedPngFile(storedPng, force, H, W, stored.data(), palette.data(), &error)) {
        return NotWritten(error);
    }
    return 0;
}
