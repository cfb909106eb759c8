// The cost of drawing one whole frame (clear, trapezoid move, picture warp, mesh, copy of the
// screen) against the floor set by the memory it must touch: clearing as many bytes as the box
// of the pixels drawn in the frame before holds (the frame clears that box), storing as many
// pixels as the frame draws, row by row, and copying the screen out. Frame and floor run the
// same 2,048-frame cycle in turns, round after round; the minimum and median cycle of each are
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

// Per frame of the cycle: how many pixels the warp and the mesh write, and how many bytes the
// box around them holds.
uint16_t FramePixels[CYCLE];
uint16_t BoxBytes[CYCLE];
uint64_t PixelsPerCycle = 0;
uint64_t ClearedPerCycle = 0;

void DrawWarp() {
    const int16_t* c = Trapezoid.coordinate;
    DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                    c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, Picture, Screen);
}

struct Drawn {
    uint32_t pixels = 0;
    int top = SCREEN_HEIGHT, bottom = -1, left = SCREEN_WIDTH, right = -1;
};

void Count(bool (*drawn)(uint8_t), Drawn& d) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (!drawn(Screen[y * SCREEN_WIDTH + x])) continue;
            ++d.pixels;
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
        }
    }
}

// Draws the cycle once, warp and mesh apart, to learn how many pixels each frame writes (the
// picture never holds colour 0, so every pixel the warp draws is non-zero).
void MeasureCycle() {
    SetStartingMotion();
    for (int f = 0; f < CYCLE; ++f) {
        MoveTrapezoid();
        std::memset(Screen, 0, SCREEN_BYTES);
        DrawWarp();
        Drawn d;
        Count([](uint8_t v) { return v != 0; }, d);
        std::memset(Screen, 0, SCREEN_BYTES);
        RenderMesh();
        Count([](uint8_t v) { return v == PULSE_COLOUR; }, d);
        FramePixels[f] = static_cast<uint16_t>(std::min<uint32_t>(d.pixels, SCREEN_BYTES));
        PixelsPerCycle += d.pixels;
        // What the next frame must clear (the first frame of a cycle follows the last one).
        const int box = d.bottom < d.top ? 0 : (d.bottom - d.top + 1) * (d.right - d.left + 1);
        BoxBytes[(f + 1) % CYCLE] = static_cast<uint16_t>(box);
        ClearedPerCycle += box;
        AdvanceMeshAngle();
    }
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

// One cycle of the floor: clearing the bytes of the box in one run, the same number of pixel
// stores, and the copy.
void FloorCycle() {
    for (int f = 0; f < CYCLE; ++f) {
        std::memset(Screen, 0, BoxBytes[f]);
        std::memset(Screen, 1, FramePixels[f]);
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
        "pixels drawn per frame: %.0f, bytes in the box cleared: %.0f; %d rounds of %d "
        "frames\n",
        static_cast<double>(PixelsPerCycle) / CYCLE, static_cast<double>(ClearedPerCycle) / CYCLE,
        rounds, CYCLE);
    std::printf("                 min us   median us\n");
    std::printf("frame          %8.2f    %8.2f\n", frameMin * 1e6, frameMedian * 1e6);
    std::printf(
        "floor          %8.2f    %8.2f   (clear the box's bytes, the same pixel count "
        "stored row by row, copy)\n",
        floorMin * 1e6, floorMedian * 1e6);
    std::printf("frame / floor  %8.2f    %8.2f\n", frameMin / floorMin, frameMedian / floorMedian);
    return 0;
}
