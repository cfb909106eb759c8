#include "tools/capture_progress.h"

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
    if (frame != frames_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rkulvo-capture: frame %llu of %llu, %.1f frames a second ",
                 static_cast<unsigned long long>(frame), static_cast<unsigned long long>(frames_),
                 seconds > 0 ? static_cast<double>(frame) / seconds : 0.0);
    printed_ = true;
}

void Progress::End() {
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
}

}  // namespace capture
