// What the web backend asks of the page around it (kulvo.html): the canvas, the text screen,
// the program's file as the page fetched it, key events, the clock and the end of the run.
#pragma once

#include <cstdint>

#include "platform/view/geometry.h"

namespace page {

// The page's monotonic clock, in nanoseconds since the page began.
uint64_t Clock();
// Give control back to the browser for about ms milliseconds (0: just let it run its tasks).
void Yield(uint32_t ms);

// The program's own file: how many bytes the page holds, and a copy of them.
uint32_t ProgramFileSize();
void CopyProgramFile(uint8_t* into);

// The frame to capture (kulvo.html?capture=N), or 0.
uint32_t CaptureFrame();
// The frame to run to and hold on screen (kulvo.html?show=N), or 0. Without either the run is
// in real time.
uint32_t ShowFrame();
// Writes the base64 of video memory (64,000 bytes) and the colour table (768 six-bit levels)
// into the page's capture element.
void Capture(const uint8_t* videoMemory, const uint8_t* dacLevels);

// The canvas's size in device pixels: the whole window's.
void CanvasSize(int* width, int* height);
// Of width x height RGBA pixels, to go onto the canvas at x, y, the count rectangles of parts
// (none: the canvas stays as it is); and how many frames have been presented so far.
void Draw(const uint8_t* rgba, int width, int height, int x, int y, const view::Rect* parts,
          int count, uint64_t frames);
// The frame ?show=N asked for is on screen and stays there.
void Held(uint64_t frame);
// Mode 13h shows the canvas; any other mode shows the 80 x 25 text screen, cleared.
void ShowMode(uint8_t mode);
// One line of code page 437 text at the text screen's cursor, then a line end.
void ConsoleLine(const uint8_t* text, uint16_t length);

void Ended(int code);
void Failed(const char* message);

}  // namespace page
