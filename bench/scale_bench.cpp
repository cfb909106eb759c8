// The sharp scaler's cost per frame against the floor of its output: storing every output
// pixel once, 16 bytes a store. Both are timed in turns, several rounds, at
// the window's sizes; min and median per frame are printed with the ratio of medians. Usage:
// scale_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "platform/view/scale.h"

namespace {

constexpr int FRAMES = 50;  // frames per timing

scale::Plan plan;

// The floor: every output pixel stored once, 16 bytes a store where the processor can.
void Fill(uint32_t* out, size_t n, uint32_t colour) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
#endif
    for (; k < n; ++k) out[k] = colour;
}

double MicrosPerFrame(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; ++f) work(f);
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / FRAMES;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<uint8_t> picture(64000);
    uint32_t seed = 1;
    for (uint8_t& p : picture) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<uint8_t>(seed >> 24);
    }
    uint32_t colours[256];
    for (uint32_t k = 0; k < 256; ++k) colours[k] = k * 0x00010203u;
    const struct {
        int w, h;
        const char* what;
    } sizes[] = {{960, 720, "960x720 window"}, {1440, 1080, "1920x1080 fullscreen"}};
    std::printf("%-22s %21s %21s %7s\n", "", "scaler (us/frame)", "fill floor (us/frame)", "ratio");
    for (const auto& size : sizes) {
        std::vector<uint32_t> out(static_cast<size_t>(size.w) * size.h);
        scale::MakePlan(size.w, size.h, plan);
        std::vector<double> scaled, filled;
        for (int r = 0; r < rounds; ++r) {
            scaled.push_back(MicrosPerFrame(
                [&](int) { scale::Picture(picture.data(), colours, plan, out.data(), size.w); }));
            filled.push_back(
                MicrosPerFrame([&](int f) { Fill(out.data(), out.size(), colours[f & 255]); }));
            if (out[out.size() / 2] == 0x12345678u) std::puts("");  // keeps the stores
        }
        std::sort(scaled.begin(), scaled.end());
        std::sort(filled.begin(), filled.end());
        const double sm = scaled[scaled.size() / 2];
        const double fm = filled[filled.size() / 2];
        std::printf("%-22s min %6.0f med %6.0f  min %6.0f med %6.0f  %6.2f\n", size.what,
                    scaled.front(), sm, filled.front(), fm, sm / fm);
    }
    return 0;
}
