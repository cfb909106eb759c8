// The intro's time as kulvo-capture counts it: a frame lasts exactly 51 timer ticks of 596
// input clocks at 1,193,182 Hz (about 25.48 ms), and every conversion between frames, seconds
// and other frame rates is done on those integers, never in floating point.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

// A frame rate of num / den frames a second; num 0 stands for the intro's own.
struct Rate {
    uint64_t num = 0;
    uint64_t den = 1;
};

// The most a rate may be on either side of its fraction, and the fastest rate taken.
constexpr uint64_t MAX_RATE_TERM = 1000000;
constexpr uint64_t MAX_FPS = 1000;

// "60" or "60000/1001": a whole number or a fraction of two, from 1 to MAX_FPS frames a second.
bool ParseRate(const std::string& text, Rate* rate);
// Seconds as digits with at most three decimals ("30", "2.5"); *millis in thousandths.
bool ParseSeconds(const std::string& text, uint64_t* millis);

// How many frames begin within the first millis thousandths of a second of a stretch (the
// first one at 0): 30 s is 1,178 frames.
uint64_t FramesWithin(uint64_t millis);

// How many frames of a video at rate show `frames` of the intro's, the first at 0: every
// moment j / rate before the last of them ends.
uint64_t OutputFrames(uint64_t frames, Rate rate);
// The intro's frame on screen (0 for the first recorded) at output frame j's moment, j / rate
// seconds in.
uint64_t FrameShown(uint64_t j, Rate rate);

}  // namespace capture
