// The intro as an XScreenSaver module: drawn with Xlib into an X window someone else owns.
#pragma once

#include "platform/program/program.h"

namespace saver {

// Runs entry as the program in the X window settings.windowId, or with 0 the one
// XSCREENSAVER_WINDOW names, or else the root window: the picture 4:3 between black bars at
// the window's size, following it as it changes; no keys are read and no console text shown;
// SIGTERM ends the process at once with status 0. With settings.loopSeconds the intro starts
// again from its first frame after that long. Returns the program's exit code, or 1 with one
// line on standard error when the window cannot be drawn in.
int RunInWindow(void (*entry)(), const program::Settings& settings);

}  // namespace saver
