// A frame as kulvo-capture's files take it: video memory through the colour table of its
// moment; or, at another size, through the window's sharp scaler, and then either back to 256
// colours or kept in full colour.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/view/scale.h"

namespace capture {

// One frame as it goes into the files: indices into its own table of 8-bit levels.
struct Frame {
    int width;
    int height;
    const uint8_t* pixels;
    const uint8_t* palette;  // 256 entries of red, green, blue
};

class Recorder {
  public:
    Recorder(int width, int height, bool rgb);
    // Takes the frame presented; Indexed and Rgb then give it in the form each file wants.
    void Take(const uint8_t* video, const uint8_t* dac);
    // Indices into the frame's own table of 8-bit levels.
    Frame Indexed();
    // Every pixel as 0x00RRGGBB, as the window shows it: the bars, if any, black.
    const uint32_t* Rgb();

  private:
    bool Scaled() const;
    // Everything of the recording outside the picture's area.
    void FillBars(uint32_t colour);
    int width_;
    int height_;
    view::Rect area_{0, 0, 0, 0};
    std::unique_ptr<scale::Plan> plan_;
    std::vector<uint32_t> rgb_;
    std::vector<uint8_t> indices_;
    const uint8_t* video_ = nullptr;
    bool reduced_ = false;  // indices_ and reducedPalette_ hold the frame taken
    uint8_t palette_[768] = {};
    uint8_t reducedPalette_[768] = {};
    uint32_t colours_[256] = {};
};

}  // namespace capture
