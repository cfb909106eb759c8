// Scaled frames back to 256 colours, for kulvo-capture's GIF and indexed PNG files: blending
// the edges between pixels makes colours the mode's table does not have.
#pragma once

#include <cstddef>
#include <cstdint>

// pixels (count 32-bit colours, 0x00RRGGBB) as indices into a table of at most 256 colours,
// exact when the picture holds no more than that; otherwise the table holds the 256 most
// frequent colours and every other pixel the nearest of them (blends along the edges are what
// there is more of, and each covers few pixels). Returns how many entries of table are used.
int Quantise(const uint32_t* pixels, size_t count, uint8_t* indices, uint32_t table[256]);
