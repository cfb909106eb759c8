// Placeholder for the picture warp until it lands: nothing is drawn.
#include "display/display.h"

void DrawPictureWarp(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t,
                     const uint8_t*, ScreenBytes) {}
