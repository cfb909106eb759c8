/*
 * Parses rates and durations and converts between them and frame counts. Counts are rounded up, as
 * a frame that has begun belongs to the stretch, while FrameShown rounds down to the frame under
 * way; so each output frame below OutputFrames shows a frame that exists. A rate with num 0 maps
 * frames one to one.
 */
#include "tools/capture_timing.h"

#include "driver/interrupt_services.h"
#include "platform/shared.h"
#include "tools/decimal.h"

namespace capture {

namespace {

// Products of a frame count, a rate and the clock go past 64 bits at the extremes.
__extension__ typedef unsigned __int128 Wide;

constexpr Wide FRAME_CLOCKS = FRAME_INPUT_CLOCKS;
constexpr Wide INPUT_CLOCK_HZ = TIMER_INPUT_HZ;

// CeilDiv(7, 3) is 9 / 3 = 3 and CeilDiv(6, 3) is 8 / 3 = 2.
uint64_t CeilDiv(Wide a, Wide b) {
    return static_cast<uint64_t>((a + b - 1) / b);
}

}  // namespace

bool ParseRate(const std::string& text, Rate* rate) {
    const size_t slash = text.find('/');
    Rate r;
    // Without a slash, find gives npos and substr takes the whole text; den stays 1.
    if (!ParseDecimal(text.substr(0, slash), MAX_RATE_TERM, &r.num)) return false;
    if (slash != std::string::npos && !ParseDecimal(text.substr(slash + 1), MAX_RATE_TERM, &r.den))
        return false;
    if (r.num == 0 || r.den == 0 || r.num < r.den || r.num > MAX_FPS * r.den) return false;
    *rate = r;
    return true;
}

bool ParseSeconds(const std::string& text, uint64_t* millis) {
    const size_t dot = text.find('.');
    uint64_t whole = 0;
    if (!ParseDecimal(text.substr(0, dot), UINT32_MAX, &whole)) return false;
    uint64_t part = 0;
    if (dot != std::string::npos) {
        const std::string decimals = text.substr(dot + 1);
        if (decimals.empty() || decimals.size() > 3 || !ParseDecimal(decimals, 999, &part))
            return false;
        // For "2.5" part goes from 5 to 50 to 500, giving 2500.
        for (size_t k = decimals.size(); k < 3; ++k) part *= 10;
    }
    *millis = whole * 1000 + part;
    return true;
}

uint64_t FramesWithin(uint64_t millis) {
    // Frame k (from 0) begins at k x FRAME_CLOCKS / HZ s: those with k x FRAME_CLOCKS x 1000
    // below millis x HZ.
    return CeilDiv(static_cast<Wide>(millis) * INPUT_CLOCK_HZ, FRAME_CLOCKS * 1000);
}

uint64_t OutputFrames(uint64_t frames, Rate rate) {
    if (rate.num == 0) return frames;
    return CeilDiv(static_cast<Wide>(frames) * FRAME_CLOCKS * rate.num,
                   static_cast<Wide>(rate.den) * INPUT_CLOCK_HZ);
}

uint64_t FrameShown(uint64_t j, Rate rate) {
    if (rate.num == 0) return j;
    // Output 2 at 60 a second: 2 x 1193182 / (60 x 30396) = 1.3, so frame 1.
    return static_cast<uint64_t>(static_cast<Wide>(j) * rate.den * INPUT_CLOCK_HZ /
                                 (static_cast<Wide>(rate.num) * FRAME_CLOCKS));
}

}  // namespace capture
