// The cost of drawing one whole frame (clear, trapezoid move, picture warp, mesh, copy of the
// screen) against the floor its memory traffic sets: clearing and copying 64,000 bytes and one
// store for every pixel the frame writes, at the same places. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/intro.h"
#include "mesh/mesh.h"
#include "platform/host.h"

namespace {

constexpr int CYCLE = 2048;  // frames the trapezoid and the mesh go through before repeating

alignas(16) uint8_t Screen[SCREEN_BYTES];
alignas(16) uint8_t Video[SCREEN_BYTES];
uint8_t Picture[PICTURE_BUFFER_BYTES];

struct Span {
    int16_t x, first, last;
};
// Per frame of the cycle: the warp's columns as drawn, and the mesh's pixel count.
std::vector<Span> Spans;
std::vector<uint32_t> FrameSpans;  // index of a frame's first span, CYCLE + 1 entries
std::vector<uint32_t> MeshPixels;
uint64_t PixelsPerCycle = 0;

void StartTrapezoid() {
    static constexpr int16_t START[TRAPEZOID_COORDINATES] = {100, 200, 20, 140, 60, 170};
    for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k) {
        Trapezoid.coordinate[k] = START[k];
        Trapezoid.direction[k] = +1;
    }
    BounceSpeed = 5;
    AngleX = 0;
    AngleY = 530;
    AngleZ = 0;
}

void DrawWarp() {
    const int16_t* c = Trapezoid.coordinate;
    DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                    c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, Picture, Screen);
}

// Draws the cycle once, warp and mesh apart, to learn which pixels each frame writes.
void MeasureCycle() {
    StartTrapezoid();
    FrameSpans.push_back(0);
    for (int f = 0; f < CYCLE; ++f) {
        MoveTrapezoid();
        std::memset(Screen, 0, SCREEN_BYTES);
        DrawWarp();
        for (int16_t x = 0; x < 320; ++x) {
            int16_t first = -1, last = -1;
            for (int16_t y = 0; y < 200; ++y) {
                if (Screen[y * 320 + x] == 0) continue;
                if (first < 0) first = y;
                last = y;
            }
            if (first >= 0) {
                Spans.push_back({x, first, last});
                PixelsPerCycle += static_cast<uint64_t>(last - first + 1);
            }
        }
        FrameSpans.push_back(static_cast<uint32_t>(Spans.size()));
        std::memset(Screen, 0, SCREEN_BYTES);
        RenderMesh();
        uint32_t mesh = 0;
        for (uint32_t o = 0; o < SCREEN_BYTES; ++o) mesh += Screen[o] == PULSE_COLOUR;
        MeshPixels.push_back(mesh);
        PixelsPerCycle += mesh;
        AdvanceMeshAngle();
    }
}

void Frame(benchmark::State& state) {
    StartTrapezoid();
    for (auto _ : state) {
        ClearScreen(Screen);
        MoveTrapezoid();
        DrawWarp();
        RenderMesh();
        std::memcpy(Video, Screen, SCREEN_BYTES);  // what presenting the frame moves
        AdvanceMeshAngle();
        benchmark::DoNotOptimize(Video);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/frame"] = static_cast<double>(PixelsPerCycle) / CYCLE;
}

void Floor(benchmark::State& state) {
    int f = 0;
    for (auto _ : state) {
        std::memset(Screen, 0, SCREEN_BYTES);
        const uint32_t end = FrameSpans[f + 1];
        for (uint32_t k = FrameSpans[f]; k < end; ++k) {
            // Locals, so that the byte stores cannot be taken to change the span.
            uint8_t* p = Screen + Spans[k].first * 320 + Spans[k].x;
            const int count = Spans[k].last - Spans[k].first + 1;
            for (int n = 0; n < count; ++n, p += 320) *p = 1;
        }
        std::memset(Screen + 32000, PULSE_COLOUR, MeshPixels[f] < 32000 ? MeshPixels[f] : 32000);
        std::memcpy(Video, Screen, SCREEN_BYTES);
        benchmark::DoNotOptimize(Video);
        benchmark::ClobberMemory();
        f = f + 1 == CYCLE ? 0 : f + 1;
    }
}

BENCHMARK(Frame);
BENCHMARK(Floor);

// Reports as usual and keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
                continue;
            }
            seconds[run.benchmark_name()] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
        }
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // The mesh's tables come from the run-time heap, as in the program.
    host::Reset(host::Options{});
    LoadBuiltInMesh();
    BuildAngleTables(ANGLE_TABLE_BITS);
    WorkScreen = Screen;
    for (uint32_t o = 0; o < PICTURE_BUFFER_BYTES; ++o) {
        Picture[o] = static_cast<uint8_t>(1 + o % 249);
    }
    MeasureCycle();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.seconds.count("Frame") != 0 && reporter.seconds.count("Floor") != 0) {
        const double frame = reporter.seconds["Frame"];
        const double floor = reporter.seconds["Floor"];
        std::printf("frame %.2f us, memory floor %.2f us, ratio %.2f (target: at most 3)\n",
                    frame * 1e6, floor * 1e6, frame / floor);
    }
    benchmark::Shutdown();
    return 0;
}
