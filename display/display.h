// The display: the off-screen work screen, the video mode, the retrace wait, presenting a
// frame, the palette upload, and the picture warp drawn into the work screen.
#pragma once

#include <cstdint>

#include "display/pixels.h"

// The block the work screen is carved from, 16 bytes more than the screen.
constexpr uint16_t WORK_SCREEN_BLOCK_BYTES = 64016;

// Where the screen starts inside a block that starts at block: the next paragraph.
inline uintptr_t PlaceWorkScreen(uintptr_t block) {
    return (block & ~uintptr_t{15}) + 16;
}

ScreenBytes AllocateWorkScreen();
void SetVideoMode(uint8_t graphics);
void ClearScreen(ScreenBytes screen);
// The same for a screen into which only the warp and the fill have drawn since it was last
// cleared: only the boxes of rows and columns they have drawn into are cleared, and the screen
// again holds 0 everywhere. A screen other than the one cleared last is cleared whole.
void ClearDrawnArea(ScreenBytes screen);
void WaitRetrace();
// Copies the screen into video memory: of the screen cleared last only the boxes drawn into in
// this frame and in the frame presented before (elsewhere both hold 0), any other whole.
void PresentScreen(ScreenBytes screen);
void UploadPalette(const uint8_t* palette, uint16_t count, uint16_t first);

// The work screen every frame is drawn into; set once by the driver at start-up.
extern ScreenBytes WorkScreen;

// Draws the picture, one picture row per screen column, onto the trapezoid whose vertical
// sides stand at the start and end columns.
void DrawPictureWarp(int16_t startColumn, int16_t startTop, int16_t startBottom, int16_t endColumn,
                     int16_t endTop, int16_t endBottom, uint16_t rowLength, uint16_t rowCount,
                     const uint8_t* picture, ScreenBytes screen);
// Draws one picture row down screen column x from row top to row bottom, stretched or squeezed
// to fit, source index 0 at the top; clipped to the screen.
void DrawScaledColumn(int16_t x, int16_t top, int16_t bottom, const uint8_t* source,
                      uint16_t length, ScreenBytes screen);
