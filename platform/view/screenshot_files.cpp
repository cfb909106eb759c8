/*
 * Turns one frame into two PNG files and then into the text that reports them. The picture is
 * scaled into a buffer and written first; the attempt number that named it is carried into the
 * frame's name, so the pair stays matched. A failed second write leaves the result at Written and
 * shows only in raw and rawWhy.
 */
#include "platform/view/screenshot_files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/view/scale.h"
#include "platform/view/screenshot_name.h"
#include "platform/vpc/backend.h"
#include "tools/png_writer.h"

namespace view {
namespace {

constexpr int MAX_ATTEMPTS = 1000;

// The name's last part, as the line names the frame beside the picture.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ScreenshotFiles SaveScreenshotFiles(const std::string& dir, const std::tm& when,
                                    const uint8_t* video, const uint8_t* levels, int width,
                                    int height) {
    ScreenshotFiles files;
    // Clamped before the buffer is sized, so that MakePlan's own clamp changes nothing and plan,
    // buffer and pitch agree.
    width = std::clamp(width, 1, scale::MAX_SIDE);
    height = std::clamp(height, 1, scale::MAX_SIDE);
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(levels, k);
    // On the heap, since its two arrays of 16384 four-byte taps come to 128 KiB.
    const auto plan = std::make_unique<scale::Plan>();
    scale::MakePlan(width, height, *plan);
    std::vector<uint32_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height));
    scale::Picture(video, colours, *plan, picture.data(), width);
    int taken = 0;
    std::string why;
    files.result = os::WriteNewFile(
        dir, ".kulvo-screenshot", MAX_ATTEMPTS,
        [&when, &taken](int attempt) {
            // Each call overwrites this, so the last number tried is the one the frame's name is
            // built from below.
            taken = attempt;
            return ScreenshotName(when, attempt);
        },
        [&](int fd, std::string* failure) {
            return WriteRgbPng(fd, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               picture.data(), failure);
        },
        &files.picture, &why);
    if (files.result == os::NewFile::Failed) files.picture = why;
    if (files.result == os::NewFile::AllTaken) {
        files.picture = "cannot write in " + dir + ": too many screenshots this second";
    }
    if (files.result != os::NewFile::Written) return files;
    uint8_t palette[768];
    for (int k = 0; k < 768; ++k) palette[k] = host::WidenLevel(levels[k]);
    // The frame counts its own attempts: beside a picture of attempt 2, its attempt 2 ends in
    // "-2-raw-2.png".
    const os::NewFile raw = os::WriteNewFile(
        dir, ".kulvo-screenshot", MAX_ATTEMPTS,
        [&when, taken](int attempt) { return RawScreenshotName(when, taken, attempt); },
        // 6 pixels per unit across, 5 down: each pixel 5 wide to 6 tall, as a 4:3 screen
        // shows it.
        [video, &palette](int fd, std::string* failure) {
            return WriteIndexedPng(fd, 320, 200, video, palette, failure, 6, 5);
        },
        &files.raw, &files.rawWhy);
    // SavedLine takes an empty raw as the sign that the frame was not written.
    if (raw != os::NewFile::Written) files.raw.clear();
    if (raw == os::NewFile::AllTaken) files.rawWhy = "every name beside it is taken";
    return files;
}

// For a result of Written only: otherwise picture holds an error text, not a path.
std::string SavedLine(const ScreenshotFiles& files) {
    if (files.raw.empty()) {
        return files.picture + "; the 320x200 frame not saved: " + files.rawWhy;
    }
    return files.picture + ", the 320x200 frame as " + BaseName(files.raw);
}

}  // namespace view
