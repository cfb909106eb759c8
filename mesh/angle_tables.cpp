// Sine and cosine over a whole turn of 2^bits steps, scaled by 256, built once at start-up so
// that turning the mesh every frame needs integer arithmetic only. The values are those of
// round(256 sin(i pi / (n / 2))) in double precision, computed here in 30-bit fixed point:
// that is far closer to the true sine than any entry comes to a half, so both round alike
// (the tests compare every entry of every table size with the double computation), and no
// floating-point unit is needed.
#include "mesh/mesh.h"
#include "platform/pc.h"

static constexpr uint8_t MIN_BITS = 1;
static constexpr uint8_t MAX_BITS = 14;

int16_t* SineTable = nullptr;
int16_t* CosineTable = nullptr;
uint16_t AngleMask = 0;

static int16_t* AllocateTable(uint16_t entries) {
    // Read on every frame: a block the code reads directly.
    void* block = AllocateNearBlock(static_cast<uint16_t>(2 * entries));
    if (block == nullptr) RunError(RUN_ERROR_HEAP_OVERFLOW);
    return static_cast<int16_t*>(block);
}

static constexpr int32_t ONE = int32_t{1} << 30;
// pi / 2 in 30-bit fixed point: 1.5707963268 * 2^30, rounded.
static constexpr uint32_t HALF_PI = 1686629713u;
static constexpr uint32_t QUARTER_TURN = uint32_t{1} << 30;
static constexpr uint32_t EIGHTH_TURN = uint32_t{1} << 29;

// a * b in 30-bit fixed point, rounded.
static int32_t Times(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b + (int64_t{1} << 29)) >> 30);
}

struct SineCosine {
    int32_t sine, cosine;  // 30-bit fixed point
};

// Of the angle r / 2^32 of a turn, r up to an eighth of a turn: the Taylor series to the
// 13th and 14th power, whose first term left out is below 10^-11 there.
static SineCosine Octant(uint32_t r) {
    const int32_t x =
        static_cast<int32_t>((static_cast<uint64_t>(r) * HALF_PI + (uint64_t{1} << 29)) >> 30);
    const int32_t x2 = Times(x, x);
    int32_t s = ONE, c = ONE;
    for (int32_t k = 12; k >= 2; k -= 2) s = ONE - Times(x2, s) / (k * (k + 1));
    for (int32_t k = 13; k >= 1; k -= 2) c = ONE - Times(x2, c) / (k * (k + 1));
    return {Times(x, s), c};
}

// The angle t / 2^32 of a turn: folded into the first eighth by the quadrant and the
// reflection about the eighth.
static SineCosine Turn(uint32_t t) {
    const uint32_t u = t & (QUARTER_TURN - 1);
    SineCosine v;
    if (u <= EIGHTH_TURN) {
        v = Octant(u);
    } else {
        const SineCosine w = Octant(QUARTER_TURN - u);
        v = {w.cosine, w.sine};
    }
    switch (t >> 30) {
        case 0: return v;
        case 1: return {v.cosine, -v.sine};
        case 2: return {-v.sine, -v.cosine};
        default: return {-v.cosine, v.sine};
    }
}

// Times 256 and to the nearest integer, halves away from zero.
static int16_t Scaled(int32_t v) {
    const uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    const int16_t k = static_cast<int16_t>((m + (uint32_t{1} << 21)) >> 22);
    return v < 0 ? static_cast<int16_t>(-k) : k;
}

static void AngleEntry(uint8_t bits, uint16_t i, int16_t* sine, int16_t* cosine) {
    const SineCosine v = Turn(static_cast<uint32_t>(i) << (32 - bits));
    *sine = Scaled(v.sine);
    *cosine = Scaled(v.cosine);
}

void BuildAngleTables(uint8_t bits) {
    if (bits < MIN_BITS) bits = MIN_BITS;
    if (bits > MAX_BITS) bits = MAX_BITS;
    const uint16_t n = static_cast<uint16_t>(1u << bits);
    AngleMask = static_cast<uint16_t>(n - 1);
    SineTable = AllocateTable(n);
    CosineTable = AllocateTable(n);
    for (uint16_t i = 0; i < n; ++i) AngleEntry(bits, i, &SineTable[i], &CosineTable[i]);
}
