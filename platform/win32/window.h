// The Win32 window backend: how the kulvo program starts it on Windows. Its options are the
// program's (platform/program/), so the Linux and Windows programs take one command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/program/program.h"

namespace win32_window {

// Runs entry as the program in a window: the window's messages on this thread, the program on
// its own, the timer on a third. Returns the exit code; when the window cannot be made, 1 with
// one line on standard error, or with unavailable given program::UNAVAILABLE and the reason
// there.
int RunInWindow(void (*entry)(), const program::Settings& settings, char* unavailable, size_t size);

// Saves the picture (320 x 200 colour indices and the colour table's 6-bit levels) under new
// names for the time when, never replacing a file: the sharp scaler's picture at width x height
// (the window's picture area) as a 24-bit PNG, and the frame beside it as an indexed PNG with
// a 5:6 pixel shape ("-raw" in its name); in the current directory, or where that cannot take
// them in the user's Pictures folder. On success path holds the picture's path (UTF-8) and the
// frame's name; on failure one line naming every place tried and what went wrong there.
bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             int width, int height, char* path, size_t size);

}  // namespace win32_window
