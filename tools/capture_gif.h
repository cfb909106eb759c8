// kulvo-capture's animated GIF: begun in a temporary file (for standard output, in a file of
// no name, copied out whole), a frame at a time with delays that add up to the intro's true
// time, and kept only when whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/os.h"
#include "tools/capture_recorder.h"
#include "tools/gif_encoder.h"

namespace capture {

struct GifWriter {
    os::OutputFile file;
    std::unique_ptr<gif::Animation> animation;
    int standardOutput = -1;  // where the GIF goes at the end, when that is standard output
};

// Starts the animation in a temporary file. Standard output is kept for it alone from then on.
bool OpenGif(GifWriter* w, const std::string& path, int width, int height, std::string* why);
// How long the intro's frame number frame (from 1) is shown, in hundredths of a second: 2 or
// 3, so that the delays add up to the intro's true time at every frame.
uint16_t GifDelay(uint64_t frame);
// Ends the animation, its global colour table put in at last; with keep, puts it in place,
// else (or when that fails) removes it.
bool CloseGif(GifWriter* w, bool keep, bool force, std::string* why);

}  // namespace capture
