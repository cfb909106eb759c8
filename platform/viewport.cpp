// Window geometry: where the 320 x 200 picture goes in the window (4:3, centred, black bars on
// the rest), and how large the window is at first.
#include <algorithm>

#include "platform/window.h"

namespace window {

Rect Letterbox(int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    int h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
    if (h > height) h = height;
    const int w = static_cast<int>(static_cast<int64_t>(h) * 4 / 3);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

Rect FirstWindow(const Rect& usable) {
    constexpr int64_t PREFERRED_HEIGHT = 720;  // with a width of 960
    // At most nine tenths of the area each way: room for the frame and title bar that the
    // window manager adds, and for the desktop around the window.
    int64_t h = std::min<int64_t>(PREFERRED_HEIGHT, int64_t{usable.h} * 9 / 10);
    h = std::min(h, int64_t{usable.w} * 9 / 10 * 3 / 4);
    h -= h % 3;  // so that the width is exactly four thirds of it
    if (h < 3) h = 3;
    const int hi = static_cast<int>(h);
    const int wi = hi / 3 * 4;
    return {usable.x + (usable.w - wi) / 2, usable.y + (usable.h - hi) / 2, wi, hi};
}

}  // namespace window
