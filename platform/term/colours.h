// What colours a terminal takes, and the nearest of those colours to a 24-bit colour: pure
// functions of the environment's words, the terminal's description and the colour.
#pragma once

#include <cstdint>

#include "platform/term/terminfo.h"

namespace term {

enum class Colours : uint8_t { NONE, BASIC_8, BASIC_16, PALETTE_256, TRUE_COLOUR };

// From TERM and COLORTERM (either may be null) and the colours the terminal's description
// gives (terminfo::DescribedColours: a count, NO_ENTRY or NO_COLOURS): 24-bit when COLORTERM says
// truecolor or 24bit; otherwise the description's 8, 16 or 256 (fewer than 8 as none, between 16
// and 256 as 16); for a terminal without a description, none when it is known to have no colours
// (no TERM, dumb, the VT100 family), otherwise the 256 of xterm's palette, which every colour
// terminal in use maps somehow.
Colours ChooseColours(const char* term, const char* colorterm, int described);

// The index (16 to 255: the fixed 6 x 6 x 6 cube and the grey ramp, never the 16 system
// colours a user may have changed) whose colour is nearest rgb (0x00RRGGBB).
uint8_t Nearest256(uint32_t rgb);
// The colour xterm shows for index (16 to 255).
uint32_t Colour256(uint8_t index);

// The index (0 to count - 1, count 8 or 16) of xterm's standard system colours nearest rgb.
uint8_t NearestBasic(uint32_t rgb, int count);
// The colour xterm shows by default for system colour index (0 to 15).
uint32_t ColourBasic(uint8_t index);

}  // namespace term
