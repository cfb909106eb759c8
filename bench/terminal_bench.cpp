// What the terminal backend writes for the intro: the intro's frames recorded headless in
// virtual time (exactly the frames it shows), then each one shrunk and encoded as the backend
// does, at 80 x 25 and 200 x 60 cells in 24-bit and 256 colours, and in pixels (sixel images,
// the kitty protocol's image) at those sizes and with a picture of 960 x 720. Reports bytes written
// a second and frames shown a second at the intro's own pace, beside the peer that redraws every
// cell of every frame; the processor time of a frame, the two timed in turns (min and median
// of the rounds); and the frames a slower link shows when a frame is drawn only once the last
// one is out, as the backend does.
// Usage: terminal_bench [FRAMES] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/term/encode.h"
#include "platform/term/pixels.h"
#include "platform/view/shrink.h"
#include "platform/vpc/host.h"

namespace {

constexpr uint8_t ESC = 0x01;

struct Frame {
    uint64_t at;  // ns of intro time
    std::vector<uint8_t> video;
    uint32_t colours[256];
};

std::vector<Frame> Record(uint64_t count) {
    std::vector<Frame> frames;
    host::Options options;
    std::string console;
    options.console = &console;
    bool done = false;
    options.onPresent = [&](uint64_t, const uint8_t* video, const uint8_t* dac) {
        if (done) return;
        Frame f;
        f.at = host::Now();
        f.video.assign(video, video + 64000);
        for (int k = 0; k < 256; ++k) {
            f.colours[k] = (uint32_t{host::WidenLevel(dac[3 * k])} << 16) |
                           (uint32_t{host::WidenLevel(dac[3 * k + 1])} << 8) |
                           host::WidenLevel(dac[3 * k + 2]);
        }
        frames.push_back(std::move(f));
        if (frames.size() == count) {
            done = true;
            host::PressKey(ESC);
        }
    };
    host::Reset(options);
    host::Run(ProgramEntry);
    return frames;
}

// The backend's drawing of one frame, its state across frames: half blocks, or pixels.
struct Screen {
    int columns, rows;
    term::Colours mode;
    term::Pixels pixels;
    term::CellGrid grid;
    view::Rect fit;
    std::unique_ptr<shrink::Axis> across = std::make_unique<shrink::Axis>();
    std::unique_ptr<shrink::Axis> down = std::make_unique<shrink::Axis>();
    std::vector<uint32_t> picture, cells;
    std::vector<term::Cell> next, shown;
    std::unique_ptr<term::Sixel> sixel = std::make_unique<term::Sixel>();
    term::Kitty kitty;
    std::string out;

    Screen(int c, int r, term::Colours m, term::Pixels p, int cw, int ch)
        : columns(c), rows(r), mode(m), pixels(p), grid{c, r, cw, ch}, fit(shrink::Fit(c, r)) {
        shrink::MakeAxis(320, fit.w, *across);
        shrink::MakeAxis(200, fit.h, *down);
        picture.resize(static_cast<size_t>(fit.w) * static_cast<size_t>(fit.h));
        cells.assign(2 * static_cast<size_t>(c) * static_cast<size_t>(r), 0);
        next.resize(static_cast<size_t>(c) * static_cast<size_t>(r));
        shown.assign(static_cast<size_t>(c) * static_cast<size_t>(r), term::UNKNOWN_CELL);
        Afresh();
    }
    // xterm's largest sixel picture, as it answers.
    void Afresh() {
        if (pixels == term::Pixels::SIXEL) sixel->Resize(grid, 1000, 1000, 1024);
        if (pixels == term::Pixels::KITTY) kitty.Resize(grid);
    }
    // The bytes of frame f; every cell (the whole picture) when whole.
    size_t Draw(const Frame& f, bool whole) {
        out.clear();
        if (pixels != term::Pixels::BLOCKS) {
            if (whole) Afresh();
            if (pixels == term::Pixels::SIXEL) sixel->Frame(f.video.data(), f.colours, out);
            if (pixels == term::Pixels::KITTY) kitty.Frame(f.video.data(), f.colours, out);
            return out.size();
        }
        shrink::Box(f.video.data(), f.colours, *across, *down, picture.data());
        for (int y = 0; y < fit.h; ++y) {
            std::memcpy(&cells[(fit.y + y) * columns + fit.x], &picture[y * fit.w],
                        static_cast<size_t>(fit.w) * sizeof(uint32_t));
        }
        term::MakeCells(cells.data(), columns, rows, mode, term::Glyphs::HALF_BLOCKS, next.data());
        if (whole) std::fill(shown.begin(), shown.end(), term::UNKNOWN_CELL);
        term::Encode(next.data(), shown.data(), columns, rows, mode, out);
        return out.size();
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 800;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<Frame> frames = Record(count);
    if (frames.size() < 2) {
        std::fputs("terminal_bench: the intro showed no frames\n", stderr);
        return 1;
    }
    const double seconds = static_cast<double>(frames.back().at - frames.front().at) / 1e9;
    const double fps = static_cast<double>(frames.size() - 1) / seconds;
    std::printf("%zu frames over %.1f s of the intro (%.1f frames/s)\n\n", frames.size(), seconds,
                fps);
    std::printf("%-14s %12s %12s %7s   %14s %14s   %s\n", "", "changed only", "every cell", "ratio",
                "ms/frame chg", "ms/frame all", "frames shown/s on a link of");
    std::printf("%-14s %12s %12s %7s   %14s %14s   %s\n", "", "KB/s", "KB/s", "", "min  median",
                "min  median", "  1 MB/s  256 KB/s  64 KB/s");
    // Sixel at xterm's cells of 6 x 13 pixels (its largest picture 1000 x 1000) and at cells of
    // 6 x 20, where 160 x 37 give a picture of 960 x 720; kitty at cells of 10 x 20 and 6 x 20.
    constexpr term::Colours TRUE = term::Colours::TRUE_COLOUR;
    constexpr term::Pixels BLOCKS = term::Pixels::BLOCKS;
    constexpr term::Pixels SIXEL = term::Pixels::SIXEL;
    constexpr term::Pixels KITTY = term::Pixels::KITTY;
    const struct {
        int columns, rows;
        term::Colours mode;
        term::Pixels pixels;
        int cw, ch;
        const char* name;
    } configs[] = {{80, 25, TRUE, BLOCKS, 0, 0, "80x25 24-bit"},
                   {80, 25, term::Colours::PALETTE_256, BLOCKS, 0, 0, "80x25 256"},
                   {200, 60, TRUE, BLOCKS, 0, 0, "200x60 24-bit"},
                   {200, 60, term::Colours::PALETTE_256, BLOCKS, 0, 0, "200x60 256"},
                   {80, 25, TRUE, SIXEL, 6, 13, "80x25 sixel"},
                   {200, 60, TRUE, SIXEL, 6, 13, "200x60 sixel"},
                   {160, 37, TRUE, SIXEL, 6, 20, "960x720 sixel"},
                   {80, 25, TRUE, KITTY, 10, 20, "80x25 kitty"},
                   {200, 60, TRUE, KITTY, 10, 20, "200x60 kitty"},
                   {160, 37, TRUE, KITTY, 6, 20, "960x720 kitty"}};
    for (const auto& c : configs) {
        size_t bytes[2] = {0, 0};
        std::vector<double> ms[2];
        // Changed cells only and every cell, in turns, a whole run each.
        for (int r = 0; r < rounds; ++r) {
            for (int whole = 0; whole < 2; ++whole) {
                Screen s(c.columns, c.rows, c.mode, c.pixels, c.cw, c.ch);
                size_t total = 0;
                const auto t0 = std::chrono::steady_clock::now();
                for (const Frame& f : frames) total += s.Draw(f, whole != 0);
                const auto t1 = std::chrono::steady_clock::now();
                bytes[whole] = total;
                ms[whole].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() /
                                    static_cast<double>(frames.size()));
            }
        }
        // A link that takes rate bytes a second: a frame is drawn when the last one is out.
        double shown[3];
        const double rates[3] = {1e6, 256e3, 64e3};
        for (int k = 0; k < 3; ++k) {
            Screen s(c.columns, c.rows, c.mode, c.pixels, c.cw, c.ch);
            double busyUntil = 0;
            uint64_t drawn = 0;
            for (const Frame& f : frames) {
                const double t = static_cast<double>(f.at - frames.front().at) / 1e9;
                if (t < busyUntil) continue;
                busyUntil = t + static_cast<double>(s.Draw(f, false)) / rates[k];
                ++drawn;
            }
            shown[k] = fps * static_cast<double>(drawn) / static_cast<double>(frames.size());
        }
        const double rate[2] = {static_cast<double>(bytes[0]) / seconds / 1e3,
                                static_cast<double>(bytes[1]) / seconds / 1e3};
        std::printf("%-14s %12.0f %12.0f %7.2f   %6.3f %6.3f  %6.3f %6.3f   %7.1f %8.1f %8.1f\n",
                    c.name, rate[0], rate[1], rate[0] / rate[1],
                    *std::min_element(ms[0].begin(), ms[0].end()), Median(ms[0]),
                    *std::min_element(ms[1].begin(), ms[1].end()), Median(ms[1]), shown[0],
                    shown[1], shown[2]);
    }
    return 0;
}
