// Presenting video memory in the SDL2 window: the colour table conversion, the scaling and the
// letterbox. The window backend owns the window and its events and calls these.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include "platform/view/scale.h"

namespace present {

// What must be settled before SDL_Init: SDL's own OpenGL backing of window surfaces is turned
// off, and Xlib is spared its compose table (the intro reads scan codes, never text, and
// parsing the half-megabyte table of a UTF-8 locale is a tenth of the time to the first frame).
void BeforeInit();
// Makes what presenting into this window needs. Without a graphics processor (no direct
// rendering on the X server, as under Xvfb or on a remote display) the picture is scaled on
// the processor straight into the window's own surface; otherwise through a renderer. False,
// with SDL's error set, when neither can be had.
bool Open(SDL_Window* window, scale::Mode mode);
// Shows video memory through the colour table of this moment: only what changed since the
// frame shown last, unless Invalidate was called since.
void Frame();
// The window may no longer show the last frame (it was exposed, resized, or went to or from
// the whole screen): the next Frame draws the whole picture.
void Invalidate();
void Close();

// True when the picture goes through the window's own pixels (its surface, or an image put
// with Xlib) rather than a renderer.
bool OnSurface();

// Where the picture is in the window, in the window's pixels: what a screenshot shows.
view::Rect PictureArea();
// Called with each frame once it is shown (video memory and the colour table's levels as
// presented), on the thread that presents; null for none.
using ShownHook = void (*)(const uint8_t* video, const uint8_t* levels);
void SetShownHook(ShownHook hook);

// Presenting into an X window of another client, with Xlib alone (the screensaver): the sharp
// 4:3 picture at the window's size, told by Resized. False when the window is not 24-bit
// colour. Frame, Invalidate and Close as above.
bool OpenX(Display* display, Window window);
void Resized(int w, int h);
// Waits until the server has taken every part sent (before reading the window back).
void Sync();

}  // namespace present
