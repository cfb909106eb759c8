// The line on a terminal that tells how far kulvo-capture's run is: rewritten a few times a
// second on standard error, and only when that is a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace capture {

class Progress {
  public:
    explicit Progress(uint64_t frames);
    // frame of the frames wanted is done.
    void Done(uint64_t frame);
    // Ends the line.
    void End();

  private:
    uint64_t frames_;
    bool shown_;
    bool printed_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace capture
