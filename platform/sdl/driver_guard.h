// The crash handler around the start of the graphics driver, which can fall over inside itself
// (software OpenGL out of memory under an address-space limit, or the display dying under it).
#pragma once

namespace driver_guard {

// From here to End, a segmentation fault or bus error ends the process at once with one line
// and code 1 instead of a core dump: the display went away when its connection reads as ended
// (displayConnection, the X connection's socket, or -1 when there is none), else the driver
// failed while starting. Standard error is set aside meanwhile, as the drivers' loaders report
// every library they could not load; the lost display's line still reaches it.
void Begin(int displayConnection);
void End();

}  // namespace driver_guard
