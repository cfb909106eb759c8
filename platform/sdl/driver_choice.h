// Which of SDL's drivers the window backend asks for: a video driver for the displays a user
// can see, and the software renderer where OpenGL would not fit in the address space.
#pragma once

#include <cstddef>

namespace driver_choice {

// The displays a user can see. Left to itself SDL would fall back to an off-screen driver
// and run the intro where nobody sees it; a driver named in SDL_VIDEODRIVER is taken as is.
// Says in message which display it tries, for the line that reports a failure; false, saying
// why, when there is none to try.
bool ChooseVideoDriver(char* message, size_t size);
// Before the renderer is made: under an address-space limit SDL draws without OpenGL.
void ChooseRenderDriver();

}  // namespace driver_choice
