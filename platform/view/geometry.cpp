// Where the 320 x 200 picture goes: 4:3 or whole multiples, centred, black bars on the rest;
// and how large a window is at first.
#include "platform/view/geometry.h"

#include <algorithm>

#include "platform/view/scale.h"

namespace view {
namespace {

constexpr int FIRST_WIDTH = 960;
constexpr int FIRST_HEIGHT = 720;

// The largest 4:3 rectangle centred in width x height pixels: the 320 x 200 mode filled a 4:3
// monitor, so its pixels are 1.2 times as tall as they are wide.
Rect FourByThree(int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    int h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
    if (h > height) h = height;
    const int w = static_cast<int>(static_cast<int64_t>(h) * 4 / 3);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

}  // namespace

Rect FitWindow(const Rect& usable, int width, int height) {
    if (width <= 0 || height <= 0) return {usable.x, usable.y, 0, 0};
    // At most nine tenths of the area each way: room for the frame and title bar that the
    // window manager adds, and for the desktop around the window.
    const int64_t roomW = int64_t{usable.w} * 9 / 10;
    const int64_t roomH = int64_t{usable.h} * 9 / 10;
    int64_t w = width;
    int64_t h = height;
    if (w > roomW || h > roomH) {
        // The same shape, as large as the room allows.
        w = roomW;
        h = int64_t{height} * roomW / width;
        if (h > roomH) {
            h = roomH;
            w = int64_t{width} * roomH / height;
        }
        if (int64_t{width} * 3 == int64_t{height} * 4) {
            h -= h % 3;  // so that the width is exactly four thirds of it
            if (h < 3) h = 3;
            w = h / 3 * 4;
        }
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
    }
    const int wi = static_cast<int>(w);
    const int hi = static_cast<int>(h);
    return {usable.x + std::max(0, (usable.w - wi) / 2),
            usable.y + std::max(0, (usable.h - hi) / 2), wi, hi};
}

Rect FirstWindow(const Rect& usable) {
    return FitWindow(usable, FIRST_WIDTH, FIRST_HEIGHT);
}

Rect StartWindow(const Rect* usable, int width, int height) {
    if (width <= 0) {
        width = FIRST_WIDTH;
        height = FIRST_HEIGHT;
    }
    if (usable == nullptr) return {0, 0, width, height};
    return FitWindow(*usable, width, height);
}

}  // namespace view

namespace scale {

view::Rect Area(Mode mode, int width, int height) {
    if (mode == Mode::INTEGER) {
        const int wn = width / SOURCE_WIDTH;
        const int hn = height / SOURCE_HEIGHT;
        const int n = wn < hn ? wn : hn;
        if (n >= 1) {
            const int w = n * SOURCE_WIDTH;
            const int h = n * SOURCE_HEIGHT;
            return {(width - w) / 2, (height - h) / 2, w, h};
        }
    }
    return view::FourByThree(width, height);
}

}  // namespace scale
