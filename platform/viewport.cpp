// Where the 320 x 200 picture goes in the window: 4:3, centred, black bars on the rest.
#include "platform/window.h"

namespace window {

Rect Letterbox(int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    int h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
    if (h > height) h = height;
    const int w = static_cast<int>(static_cast<int64_t>(h) * 4 / 3);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

}  // namespace window
