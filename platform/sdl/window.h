// The SDL2 window backend: how the kulvo program starts it, and the pieces of it that can be
// tested without a display. The pure presentation maths it shares with the other
// backends are in platform/view/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/program/program.h"
#include "platform/view/geometry.h"
#include "platform/view/pc_keys.h"

namespace window {

// ---- Command line --------------------------------------------------------------------------

// The program's settings for the window (platform/program/program.h reads them).
using Settings = program::Settings;
using Scale = program::Scale;

// ---- Visibility ----------------------------------------------------------------------------

// Whether the window can be seen, from SDL's window events.
class Visibility {
  public:
    void Shown() { hidden_ = false; }
    void Hidden() { hidden_ = true; }
    void Minimised() { minimised_ = true; }
    void Restored() { minimised_ = false; }
    bool Visible() const { return !hidden_ && !minimised_; }

  private:
    bool hidden_ = true;
    bool minimised_ = false;
};

// ---- Screenshots ---------------------------------------------------------------------------

// The file names come from view::ScreenshotName (platform/view/screenshot_name.h).
// Writes video memory (320 x 200 colour indices) with the colour table's 6-bit levels into
// directory dir under new names for the time when, never replacing a file: the sharp scaler's
// picture at width x height (the window's picture area) as a 24-bit PNG, and the frame itself
// beside it as an indexed PNG with its 5:6 pixel shape ("-raw" in its name). On success path
// holds the picture's path and the frame's name; on failure what went wrong.
bool SaveScreenshot(const char* dir, const std::tm& when, const uint8_t* video,
                    const uint8_t* levels, int width, int height, char* path, size_t size);
// Saves as SaveScreenshot does, in the current directory, or where that cannot take it in the
// pictures directory (os::PicturesDirectory), made first (with any missing parents, mode 0700)
// when it is missing. On failure path holds one line naming every place tried and what went
// wrong there.
bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             int width, int height, char* path, size_t size);

// ---- The window ----------------------------------------------------------------------------

// Runs entry as the program in a real window: SDL on this thread, the program on its own, the
// timer on a third. Returns the exit code, or 1 with one line on standard error when there is
// no display or the window cannot be made; with noDisplay given, no display to open writes
// that line there instead (without "kulvo: ") and returns NO_DISPLAY.
constexpr int NO_DISPLAY = -1;
int RunInWindow(void (*entry)(), const Settings& settings, char* noDisplay = nullptr,
                size_t size = 0);

}  // namespace window
