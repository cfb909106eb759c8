// The mesh pass per frame: rotate, project, translate, order and fill all faces of the built-in
// shape into the work screen, averaged over one full turn of AngleZ (512 positions).
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/display.h"
#include "mesh/mesh.h"
#include "platform/vpc/host.h"

namespace {

alignas(16) uint8_t Screen[SCREEN_BYTES];
constexpr int POSITIONS_PER_TURN = 512;

void SetUpMesh() {
    host::Reset(host::Options{});
    host::Run([] {
        BuildAngleTables(ANGLE_TABLE_BITS);
        LoadBuiltInMesh();
    });
    std::memset(Screen, 0, sizeof Screen);
    WorkScreen = Screen;
    AngleX = 0;
    AngleY = 530;
    AngleZ = 0;
}

void BM_RenderMeshPerFrame(benchmark::State& state) {
    SetUpMesh();
    for (auto _ : state) {
        for (int k = 0; k < POSITIONS_PER_TURN; ++k) {
            RenderMesh();
            AdvanceMeshAngle();
        }
        benchmark::DoNotOptimize(Screen);
        benchmark::ClobberMemory();
    }
    // Time per frame rather than per turn.
    state.counters["per_frame"] =
        benchmark::Counter(POSITIONS_PER_TURN, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * POSITIONS_PER_TURN);
}
BENCHMARK(BM_RenderMeshPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
