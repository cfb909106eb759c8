/*
 * Prints how far a run is, with its average speed since the start and the time left at that speed.
 * Done rewrites one line with a carriage return, and End closes it with a newline if anything was
 * printed.
 */
#include "tools/capture_progress.h"

#include <cmath>
#include <cstdio>

#include "platform/os/os.h"

namespace capture {

Progress::Progress(uint64_t frames) : frames_(frames), shown_(os::IsTerminal(os::STANDARD_ERROR)) {
    start_ = std::chrono::steady_clock::now();
    last_ = start_;
}

void Progress::Done(uint64_t frame) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The last frame is let through at any time, so the line ends at 100 %.
    if (frame != frames_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(frame) / seconds : 0.0;
    const unsigned percent = static_cast<unsigned>(frame * 100 / frames_);
    char left[64] = "";
    if (rate > 0) {
        // With 200 of 1000 frames done in 10 s the rate is 20, so 800 / 20 = 40 s are left.
        const auto s = static_cast<unsigned long long>(
            std::llround(static_cast<double>(frames_ - frame) / rate));
        if (s >= 60) {
            std::snprintf(left, sizeof left, ", %llu min %02llu s left", s / 60, s % 60);
        } else {
            std::snprintf(left, sizeof left, ", %llu s left", s);
        }
    }
    // Spaces at the end over what a longer line before left.
    std::fprintf(stderr, "\rkulvo-capture: frame %llu of %llu (%u %%), %.1f frames a second%s    ",
                 static_cast<unsigned long long>(frame), static_cast<unsigned long long>(frames_),
                 percent, rate, left);
    printed_ = true;
}

void Progress::End() {
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
}

}  // namespace capture
