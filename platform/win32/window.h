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

// Runs entry as the screen saver: over the whole virtual desktop, the picture 4:3 on the
// primary monitor, until a key, a click or a move of the pointer, which ends the process at
// once with code 0; or, with preview the handle of a window, as a child filling that window,
// until it goes. Returns only when the window cannot be made (1) or preview names no window
// (2), with one line on standard error, or when the program ends by itself.
int RunSaver(void (*entry)(), uint64_t preview);

// The screen saver's settings: a message box owned by the window owner (0 or a handle that
// names no window: none) saying that there is nothing to set. Returns 0 once it is closed.
int SaverSettings(uint64_t owner);

// Saves the picture (320 x 200 colour indices and the colour table's 6-bit levels) under new
// names for the time when, never replacing a file: the sharp scaler's picture at width x height
// (the window's picture area) as a 24-bit PNG, and the frame beside it as an indexed PNG with
// a 5:6 pixel shape ("-raw" in its name); in the current directory, or where that cannot take
// them in the user's Pictures folder. On success path holds the picture's path (UTF-8) and the
// frame's name; on failure one line naming every place tried and what went wrong there.
bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             int width, int height, char* path, size_t size);

}  // namespace win32_window
