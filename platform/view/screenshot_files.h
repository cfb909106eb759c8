// The two files of a screenshot, written the same way by every window: the picture as the
// window shows it, and the frame itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/os/os.h"

namespace view {

struct ScreenshotFiles {
    os::NewFile result = os::NewFile::Failed;  // of the picture
    std::string picture;  // its path when written, else what went wrong ("cannot write in ...")
    std::string raw;      // the frame's path, or empty when it was not written
    std::string rawWhy;   // why the frame was not written
};

// Writes into dir, never replacing a file (os::WriteNewFile): first the sharp scaler's picture
// of video memory (320 x 200 colour indices) through the colour table's 6-bit levels at
// width x height (the window's picture area, at most scale::MAX_SIDE each way), 24-bit RGB, as
// ScreenshotName(when, n) for the first free n; then the frame as it is, 320 x 200 indexed with
// its colour table and a pHYs chunk giving its pixels their 5:6 shape, as RawScreenshotName
// beside it. The frame is written only when the picture was.
ScreenshotFiles SaveScreenshotFiles(const std::string& dir, const std::tm& when,
                                    const uint8_t* video, const uint8_t* levels, int width,
                                    int height);

// The line's end for a screenshot saved: "PATH, the 320x200 frame as NAME", or where the frame
// was not written "PATH; the 320x200 frame not saved: WHY".
std::string SavedLine(const ScreenshotFiles& files);

}  // namespace view
