// What colours a terminal takes, and the nearest of xterm's 256 to a 24-bit colour: pure
// functions of the environment's words and the colour.
#pragma once

#include <cstdint>

namespace term {

enum class Colours : uint8_t { NONE, PALETTE_256, TRUE_COLOUR };

// From TERM and COLORTERM (either may be null): 24-bit when COLORTERM says truecolor or 24bit,
// none for a terminal known to have no colours (no TERM, dumb, the VT100 family), otherwise
// the 256 of xterm's palette, which every colour terminal in use maps somehow.
Colours ChooseColours(const char* term, const char* colorterm);

// The index (16 to 255: the fixed 6 x 6 x 6 cube and the grey ramp, never the 16 system
// colours a user may have changed) whose colour is nearest rgb (0x00RRGGBB).
uint8_t Nearest256(uint32_t rgb);
// The colour xterm shows for index (16 to 255).
uint32_t Colour256(uint8_t index);

}  // namespace term
