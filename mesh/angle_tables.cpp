// Sine and cosine over a whole turn of 2^bits steps, scaled by 256, built once at start-up so
// that turning the mesh every frame needs integer arithmetic only.
#include <cmath>
#include <numbers>

#include "mesh/mesh.h"
#include "platform/pc.h"

static constexpr uint8_t MIN_BITS = 1;
static constexpr uint8_t MAX_BITS = 14;

int16_t* SineTable = nullptr;
int16_t* CosineTable = nullptr;
uint16_t AngleMask = 0;

static int16_t* AllocateTable(uint16_t entries) {
    void* block = AllocateBlock(static_cast<uint16_t>(2 * entries));
    if (block == nullptr) RunError(RUN_ERROR_HEAP_OVERFLOW);
    return static_cast<int16_t*>(block);
}

// std::round takes halves away from zero, as the tables need.
static int16_t Scaled(double v) {
    return static_cast<int16_t>(std::round(v * 256.0));
}

void BuildAngleTables(uint8_t bits) {
    if (bits < MIN_BITS) bits = MIN_BITS;
    if (bits > MAX_BITS) bits = MAX_BITS;
    const uint16_t n = static_cast<uint16_t>(1u << bits);
    AngleMask = static_cast<uint16_t>(n - 1);
    SineTable = AllocateTable(n);
    CosineTable = AllocateTable(n);
    const double half = static_cast<double>(n) / 2.0;
    for (uint16_t i = 0; i < n; ++i) {
        const double angle = static_cast<double>(i) * std::numbers::pi / half;
        SineTable[i] = Scaled(std::sin(angle));
        CosineTable[i] = Scaled(std::cos(angle));
    }
}
