/*
 * Turns a frame of video memory into palette indices or full colour at the recording's size. Take
 * widens the colour table and, when the size differs from the screen's, scales the picture at once
 * into rgb_; Indexed and Rgb then work from what Take left behind. Both may paint the bars of
 * rgb_, each in its own colour, so Rgb's result has to be used before Indexed is called.
 */
#include "tools/capture_recorder.h"

#include <algorithm>
#include <cstring>

#include "platform/vpc/backend.h"
#include "tools/capture_options.h"
#include "tools/quantise.h"

namespace capture {

Recorder::Recorder(int width, int height, bool rgb) : width_(width), height_(height) {
    if (Scaled()) {
        area_ = scale::Area(scale::Mode::SHARP, width, height);
        plan_ = std::make_unique<scale::Plan>();
        scale::MakePlan(area_.w, area_.h, *plan_);
        indices_.assign(static_cast<size_t>(width) * height, 0);
    }
    if (Scaled() || rgb) rgb_.assign(static_cast<size_t>(width) * height, 0);
}

void Recorder::Take(const uint8_t* video, const uint8_t* dac) {
    // Only the pointer is kept, so the caller's video memory must stay as it is until Indexed and
    // Rgb are done with.
    video_ = video;
    reduced_ = false;
    for (int k = 0; k < 768; ++k) palette_[k] = host::WidenLevel(dac[k]);
    for (int k = 0; k < 256; ++k) {
        colours_[k] = static_cast<uint32_t>(palette_[3 * k]) << 16 |
                      static_cast<uint32_t>(palette_[3 * k + 1]) << 8 | palette_[3 * k + 2];
    }
    if (Scaled()) {
        scale::Picture(video, colours_, *plan_, rgb_.data() + area_.y * width_ + area_.x, width_);
    }
}

Frame Recorder::Indexed() {
    if (!Scaled()) return {WIDTH, HEIGHT, video_, palette_};
    // A PNG and a GIF of the same frame share one reduction; Take clears the flag.
    if (reduced_) return {width_, height_, indices_.data(), reducedPalette_};
    reduced_ = true;
    if (area_.w % WIDTH == 0 && area_.h % HEIGHT == 0) {
        // A whole number of pixels for each pixel: the frame's own colours, nothing blended.
        const int across = area_.w / WIDTH;
        const int down = area_.h / HEIGHT;
        std::fill(indices_.begin(), indices_.end(), 0);
        for (int y = 0; y < area_.h; ++y) {
            const uint8_t* from = video_ + (y / down) * WIDTH;
            uint8_t* to = indices_.data() + static_cast<size_t>(area_.y + y) * width_ + area_.x;
            // At three times the size, x from 0 to 2 reads from[0] and x = 3 reads from[1].
            for (int x = 0; x < area_.w; ++x) to[x] = from[x / across];
        }
        std::memcpy(reducedPalette_, palette_, sizeof palette_);
        return {width_, height_, indices_.data(), reducedPalette_};
    }
    // Bars, if any, in colour 0 as the window's are black: the colour of the blank screen.
    FillBars(colours_[0]);
    uint32_t table[256] = {};
    Quantise(rgb_.data(), rgb_.size(), indices_.data(), table);
    uint8_t* levels = reducedPalette_;
    for (int k = 0; k < 256; ++k) {
        levels[3 * k] = static_cast<uint8_t>(table[k] >> 16);
        levels[3 * k + 1] = static_cast<uint8_t>(table[k] >> 8);
        levels[3 * k + 2] = static_cast<uint8_t>(table[k]);
    }
    return {width_, height_, indices_.data(), levels};
}

const uint32_t* Recorder::Rgb() {
    if (!Scaled()) {
        // rgb_ is empty here unless the constructor was given rgb, so an unscaled recording needs
        // that flag.
        for (size_t k = 0; k < rgb_.size(); ++k) rgb_[k] = colours_[video_[k]];
    } else {
        FillBars(0);
    }
    return rgb_.data();
}

bool Recorder::Scaled() const {
    return width_ != WIDTH || height_ != HEIGHT;
}

// In a row of 10 with area_.x = 2 and area_.w = 6, columns 0, 1, 8 and 9 are filled.
void Recorder::FillBars(uint32_t colour) {
    uint32_t* p = rgb_.data();
    const size_t w = static_cast<size_t>(width_);
    std::fill(p, p + area_.y * w, colour);
    for (int y = area_.y; y < area_.y + area_.h; ++y) {
        uint32_t* row = p + y * w;
        std::fill(row, row + area_.x, colour);
        std::fill(row + area_.x + area_.w, row + w, colour);
    }
    std::fill(p + (area_.y + area_.h) * w, p + height_ * w, colour);
}

}  // namespace capture
