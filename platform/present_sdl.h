// Presenting video memory in the SDL2 window: the colour table conversion, the upload and the
// letterboxed drawing. The window backend owns the window and its events and calls these.
#pragma once

#include <SDL.h>

namespace present {

// Makes what presenting into this window needs. False, with SDL's error set, when it cannot.
bool Open(SDL_Window* window);
// Shows video memory through the colour table of this moment, letterboxed at 4:3.
void Frame();
void Close();

}  // namespace present
