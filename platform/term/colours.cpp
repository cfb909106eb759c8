// Terminal colour support, the 256-colour palette and the 16 system colours.
#include "platform/term/colours.h"

#include <cstring>

namespace term {
namespace {

constexpr uint8_t CUBE[6] = {0, 95, 135, 175, 215, 255};
// xterm's defaults: the 8 basic colours, then their bright forms.
constexpr uint32_t SYSTEM[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                 0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The cube level nearest v: the levels are 95 apart first and 40 apart after.
int CubeStep(int v) {
    if (v < 48) return 0;
    if (v < 115) return 1;
    return (v - 35) / 40;
}

int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int e =
            static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
        d += e * e;
    }
    return d;
}

}  // namespace

Colours ChooseColours(const char* term, const char* colorterm, int described) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return Colours::TRUE_COLOUR;
    }
    if (term == nullptr || term[0] == '\0') return Colours::NONE;
    if (described != terminfo::NO_ENTRY) {
        if (described >= 256) return Colours::PALETTE_256;
        if (described >= 16) return Colours::BASIC_16;
        return described >= 8 ? Colours::BASIC_8 : Colours::NONE;
    }
    if (std::strcmp(term, "dumb") == 0 || std::strcmp(term, "unknown") == 0) return Colours::NONE;
    // vt52, vt100, vt102, vt220 ... with any suffix (vt100-am): monochrome terminals.
    if (term[0] == 'v' && term[1] == 't' && term[2] >= '0' && term[2] <= '9') {
        return Colours::NONE;
    }
    return Colours::PALETTE_256;
}

uint32_t Colour256(uint8_t index) {
    if (index >= 232) {
        const uint32_t v = 8u + 10u * (index - 232u);
        return (v << 16) | (v << 8) | v;
    }
    const int k = index < 16 ? 0 : index - 16;
    return (uint32_t{CUBE[k / 36]} << 16) | (uint32_t{CUBE[k / 6 % 6]} << 8) | CUBE[k % 6];
}

uint8_t Nearest256(uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 16) & 0xFFu);
    const int g = static_cast<int>((rgb >> 8) & 0xFFu);
    const int b = static_cast<int>(rgb & 0xFFu);
    const uint8_t cube =
        static_cast<uint8_t>(16 + 36 * CubeStep(r) + 6 * CubeStep(g) + CubeStep(b));
    // The grey nearest the mean, the ramp running from 8 to 238 in steps of 10.
    const int mean = (r + g + b) / 3;
    int k = (mean - 3) / 10;
    k = k < 0 ? 0 : (k > 23 ? 23 : k);
    const uint8_t grey = static_cast<uint8_t>(232 + k);
    return Distance(Colour256(grey), rgb) < Distance(Colour256(cube), rgb) ? grey : cube;
}

uint32_t ColourBasic(uint8_t index) {
    return SYSTEM[index & 15u];
}

uint8_t NearestBasic(uint32_t rgb, int count) {
    uint8_t best = 0;
    for (int k = 1; k < count && k < 16; ++k) {
        if (Distance(SYSTEM[k], rgb) < Distance(SYSTEM[best], rgb)) best = static_cast<uint8_t>(k);
    }
    return best;
}

}  // namespace term
