// What colours a terminal is taken to have, and the nearest of xterm's 256.
#include <gtest/gtest.h>

#include "platform/term/colours.h"

namespace {

using term::Colours;

TEST(TermColours, ChosenFromTermAndColorterm) {
    const struct {
        const char* term;
        const char* colorterm;
        Colours want;
    } cases[] = {
        {"xterm-256color", "truecolor", Colours::TRUE_COLOUR},
        {"tmux-256color", "24bit", Colours::TRUE_COLOUR},
        {"screen", nullptr, Colours::PALETTE_256},
        {"xterm-256color", "", Colours::PALETTE_256},
        {"xterm", "yes", Colours::PALETTE_256},
        {"linux", nullptr, Colours::PALETTE_256},
        {"dumb", nullptr, Colours::NONE},
        {"vt100", nullptr, Colours::NONE},
        {"vt220", nullptr, Colours::NONE},
        {"vt100-am", nullptr, Colours::NONE},
        {"", nullptr, Colours::NONE},
        {nullptr, nullptr, Colours::NONE},
        {"vte-256color", nullptr, Colours::PALETTE_256},  // vt followed by a letter has colours
    };
    for (const auto& c : cases) {
        EXPECT_EQ(term::ChooseColours(c.term, c.colorterm), c.want)
            << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
    }
}

TEST(TermColours, PaletteEntries) {
    const struct {
        uint8_t index;
        uint32_t rgb;
    } cases[] = {{16, 0x000000}, {196, 0xFF0000}, {226, 0xFFFF00}, {231, 0xFFFFFF},
                 {17, 0x00005F}, {232, 0x080808}, {255, 0xEEEEEE}, {214, 0xFFAF00}};
    for (const auto& c : cases) EXPECT_EQ(term::Colour256(c.index), c.rgb) << int{c.index};
}

int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int e = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
        d += e * e;
    }
    return d;
}

// As near as the best of all 240 entries, for colours all over the cube.
TEST(TermColours, NearestIsAsNearAsAnyEntry) {
    for (uint32_t r = 0; r < 256; r += 15) {
        for (uint32_t g = 0; g < 256; g += 17) {
            for (uint32_t b = 0; b < 256; b += 13) {
                const uint32_t rgb = (r << 16) | (g << 8) | b;
                int best = 1 << 30;
                for (int k = 16; k < 256; ++k) {
                    best = std::min(best, Distance(term::Colour256(static_cast<uint8_t>(k)), rgb));
                }
                const uint8_t n = term::Nearest256(rgb);
                ASSERT_GE(n, 16);
                ASSERT_EQ(Distance(term::Colour256(n), rgb), best) << std::hex << rgb;
            }
        }
    }
}

}  // namespace
