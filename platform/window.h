// Pure pieces of the window backend, kept out of the SDL calls so they can be tested alone.
#pragma once

#include <cstdint>

namespace window {

struct Rect {
    int x, y, w, h;
};
// The largest 4:3 rectangle centred in a drawable of width x height pixels: the 320 x 200 mode
// filled a 4:3 monitor, so its pixels are 1.2 times as tall as they are wide.
Rect Letterbox(int width, int height);

// The PC scan codes (set 1) for a key, given as its USB HID usage (which is what SDL's scan
// codes are). Returns how many bytes were written to out (0 for keys a PC keyboard lacks).
// A release is the press code with bit 7 set, after the same E0 prefix.
int ScanCodes(uint16_t usage, bool release, uint8_t out[6]);

}  // namespace window
