// The cost of drawing one whole frame (clear, trapezoid move, picture warp, mesh, copy of the
// screen) against the floor set by the memory it must touch in the shapes it touches it: clearing
// the rows of the box of the pixels drawn in the frame before (the frame clears that box),
// storing the frame's pixels as the runs they lie in (the picture's columns down the screen, the
// shape's spans along its rows) and copying the screen out. Frame and floor run the same
// 2,048-frame cycle in turns, round after round; the minimum and median cycle of each are
// printed per frame, with their ratios.
// Usage: frame_bench [ROUNDS]   (15 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_util.h"
#include "display/display.h"
#include "driver/intro.h"
#include "mesh/mesh.h"
#include "platform/vpc/host.h"

namespace {

constexpr int CYCLE = 2048;  // frames the trapezoid and the mesh go through before repeating

alignas(16) uint8_t Screen[SCREEN_BYTES];
alignas(16) uint8_t Video[SCREEN_BYTES];
uint8_t Picture[PICTURE_BUFFER_BYTES];

// A run of pixels one frame draws: a column of the picture (one byte a screen row) or a span
// of the shape along a row.
struct Run {
    uint16_t offset;
    uint16_t length;
    bool column;
};

// Per frame of the cycle: its runs (from FirstRun[f] to FirstRun[f + 1]) and the box the frame
// before drew in, which it clears.
std::vector<Run> Runs;
uint32_t FirstRun[CYCLE + 1];
struct Box {
    uint16_t first;  // offset of its top left pixel
    uint16_t rows;
    uint16_t width;
};
Box Cleared[CYCLE];
uint64_t PixelsPerCycle = 0;
uint64_t ClearedPerCycle = 0;
uint64_t ColumnsPerCycle = 0;
uint64_t SpansPerCycle = 0;

void DrawWarp() {
    const int16_t* c = Trapezoid.coordinate;
    DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                    c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, Picture, Screen);
}

struct Drawn {
    uint32_t pixels = 0;
    int top = SCREEN_HEIGHT, bottom = -1, left = SCREEN_WIDTH, right = -1;
};

// Counts the drawn pixels into d and adds the runs they lie in to Runs: down each column, or
// along each row.
void Count(bool (*drawn)(uint8_t), bool columns, Drawn& d) {
    const int outer = columns ? SCREEN_WIDTH : SCREEN_HEIGHT;
    const int inner = columns ? SCREEN_HEIGHT : SCREEN_WIDTH;
    for (int a = 0; a < outer; ++a) {
        int start = -1;
        for (int b = 0; b <= inner; ++b) {
            const int x = columns ? a : b, y = columns ? b : a;
            const bool on = b < inner && drawn(Screen[y * SCREEN_WIDTH + x]);
            if (on) {
                ++d.pixels;
                d.top = std::min(d.top, y);
                d.bottom = std::max(d.bottom, y);
                d.left = std::min(d.left, x);
                d.right = std::max(d.right, x);
                if (start < 0) start = b;
            } else if (start >= 0) {
                const int offset = columns ? start * SCREEN_WIDTH + a : a * SCREEN_WIDTH + start;
                Runs.push_back(
                    Run{static_cast<uint16_t>(offset), static_cast<uint16_t>(b - start), columns});
                ++(columns ? ColumnsPerCycle : SpansPerCycle);
                start = -1;
            }
        }
    }
}

// Draws the cycle once, warp and mesh apart, to learn which pixels each frame writes (the
// picture never holds colour 0, so every pixel the warp draws is non-zero).
void MeasureCycle() {
    SetStartingMotion();
    for (int f = 0; f < CYCLE; ++f) {
        FirstRun[f] = static_cast<uint32_t>(Runs.size());
        MoveTrapezoid();
        std::memset(Screen, 0, SCREEN_BYTES);
        DrawWarp();
        Drawn d;
        Count([](uint8_t v) { return v != 0; }, true, d);
        std::memset(Screen, 0, SCREEN_BYTES);
        RenderMesh();
        Count([](uint8_t v) { return v == PULSE_COLOUR; }, false, d);
        PixelsPerCycle += d.pixels;
        // What the next frame must clear (the first frame of a cycle follows the last one).
        Box box{0, 0, 0};
        if (d.top <= d.bottom) {
            box = Box{static_cast<uint16_t>(d.top * SCREEN_WIDTH + d.left),
                      static_cast<uint16_t>(d.bottom - d.top + 1),
                      static_cast<uint16_t>(d.right - d.left + 1)};
        }
        Cleared[(f + 1) % CYCLE] = box;
        ClearedPerCycle += static_cast<uint64_t>(box.rows) * box.width;
        AdvanceMeshAngle();
    }
    FirstRun[CYCLE] = static_cast<uint32_t>(Runs.size());
}

// One cycle of the intro's frames.
void FrameCycle() {
    SetStartingMotion();
    for (int f = 0; f < CYCLE; ++f) {
        ClearDrawnArea(Screen);
        MoveTrapezoid();
        DrawWarp();
        RenderMesh();
        std::memcpy(Video, Screen, SCREEN_BYTES);  // what presenting the frame moves
        AdvanceMeshAngle();
    }
}

// One cycle of the floor: clearing the box's rows, storing the frame's pixels run by run, down
// a column or along a row as the frame draws them, and the copy.
void FloorCycle() {
    for (int f = 0; f < CYCLE; ++f) {
        const Box b = Cleared[f];
        for (uint16_t r = 0; r < b.rows; ++r) {
            std::memset(Screen + b.first + r * SCREEN_WIDTH, 0, b.width);
        }
        for (uint32_t i = FirstRun[f]; i < FirstRun[f + 1]; ++i) {
            const Run run = Runs[i];
            uint8_t* p = Screen + run.offset;
            if (run.column) {
                for (uint16_t k = 0; k < run.length; ++k, p += SCREEN_WIDTH) *p = 1;
            } else {
                std::memset(p, 1, run.length);
            }
        }
        std::memcpy(Video, Screen, SCREEN_BYTES);
        // Keeps the three from being merged or dropped: Video is read afterwards.
        asm volatile("" : : "r"(Video), "r"(Screen) : "memory");
    }
}

double Seconds(void (*cycle)()) {
    const auto start = std::chrono::steady_clock::now();
    cycle();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::Rounds(argc, argv, "frame_bench");
    if (rounds == 0) return 2;
    // The mesh's tables come from the run-time heap, as in the program.
    host::Reset(host::Options{});
    LoadBuiltInMesh();
    BuildAngleTables(ANGLE_TABLE_BITS);
    WorkScreen = Screen;
    for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) {
        Picture[o] = static_cast<uint8_t>(1 + o % 249);
    }
    MeasureCycle();

    // A warm-up cycle of each, then the rounds, frame and floor in turn.
    Seconds(FrameCycle);
    Seconds(FloorCycle);
    std::vector<double> frame, floor;
    for (int r = 0; r < rounds; ++r) {
        frame.push_back(Seconds(FrameCycle) / CYCLE);
        floor.push_back(Seconds(FloorCycle) / CYCLE);
    }
    const double frameMin = *std::min_element(frame.begin(), frame.end());
    const double floorMin = *std::min_element(floor.begin(), floor.end());
    const double frameMedian = bench::Median(frame), floorMedian = bench::Median(floor);
    std::printf(
        "per frame: pixels drawn %.0f (in %.1f columns of the picture and %.1f spans of the "
        "shape), bytes in the box cleared %.0f; %d rounds of %d frames\n",
        static_cast<double>(PixelsPerCycle) / CYCLE, static_cast<double>(ColumnsPerCycle) / CYCLE,
        static_cast<double>(SpansPerCycle) / CYCLE, static_cast<double>(ClearedPerCycle) / CYCLE,
        rounds, CYCLE);
    std::printf("                 min us   median us\n");
    std::printf("frame          %8.2f    %8.2f\n", frameMin * 1e6, frameMedian * 1e6);
    std::printf(
        "floor          %8.2f    %8.2f   (clear the box's rows, store the pixels in the "
        "frame's runs, copy)\n",
        floorMin * 1e6, floorMedian * 1e6);
    std::printf("frame / floor  %8.2f    %8.2f\n", frameMin / floorMin, frameMedian / floorMedian);
    return 0;
}
