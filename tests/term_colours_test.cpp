// What colours a terminal is taken to have, and the nearest of xterm's 256.
#include <gtest/gtest.h>

#include "platform/term/colours.h"
#include "platform/term/terminfo.h"

namespace {

using term::Colours;

// Checks the choice of a colour mode, the colour counts read from terminfo, and the two searches
// for the nearest palette colour. The choice and the lookups run from tables of inputs and wanted
// results. The searches are compared with a plain loop over every candidate, both measured by the
// shared Distance, so they rely on the palette entries that are pinned to known values at a few
// indices.
TEST(TermColours, ChosenFromTermColortermAndDescription) {
    // Two different absences: no description at all, where the name decides (xterm-kitty gets
    // 256), and a description without colours, which settles it (xterm-mono gets none).
    constexpr int NONE = terminfo::NO_ENTRY;
    constexpr int MONO = terminfo::NO_COLOURS;
    const struct {
        const char* term;
        const char* colorterm;
        int described;
        Colours want;
    } cases[] = {
        {"xterm-256color", "truecolor", 256, Colours::TRUE_COLOUR},
        {"tmux-256color", "24bit", 256, Colours::TRUE_COLOUR},
        {"xterm", "truecolor", 8, Colours::TRUE_COLOUR},  // COLORTERM comes first
        {"xterm-256color", "", 256, Colours::PALETTE_256},
        {"xterm", "yes", 8, Colours::BASIC_8},
        {"linux", nullptr, 8, Colours::BASIC_8},
        {"screen", nullptr, 8, Colours::BASIC_8},
        {"xterm-16color", nullptr, 16, Colours::BASIC_16},
        {"xterm-88color", nullptr, 88, Colours::BASIC_16},
        {"xterm-direct", nullptr, 16777216, Colours::PALETTE_256},
        {"some-term", nullptr, 2, Colours::NONE},
        {"dumb", nullptr, MONO, Colours::NONE},
        {"vt100", nullptr, MONO, Colours::NONE},
        {"xterm-mono", nullptr, MONO, Colours::NONE},
        // Without a description, as the name goes: 256 unless known to have no colours.
        {"xterm-kitty", nullptr, NONE, Colours::PALETTE_256},
        {"screen", nullptr, NONE, Colours::PALETTE_256},
        {"dumb", nullptr, NONE, Colours::NONE},
        {"unknown", nullptr, NONE, Colours::NONE},
        {"vt220", nullptr, NONE, Colours::NONE},
        {"vt100-am", nullptr, NONE, Colours::NONE},
        {"vte-256color", nullptr, NONE, Colours::PALETTE_256},  // vt and a letter has colours
        {"", nullptr, NONE, Colours::NONE},
        {nullptr, nullptr, NONE, Colours::NONE},
    };
    for (const auto& c : cases) {
        // Counts between the modes go down: 88 gives 16 colours, 2 gives none. Even 16777216 gives
        // only the 256, as true colour in this table comes from COLORTERM alone.
        EXPECT_EQ(term::ChooseColours(c.term, c.colorterm, c.described), c.want)
            << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)")
            << " / " << c.described;
    }
}

// The real terminfo database through the real library (ncurses-base and ncurses-term).
TEST(TermColours, DescribedColoursFromTheDatabase) {
    // The results depend on the terminfo database installed where the test runs. An unknown, empty
    // or null name must give NO_ENTRY, which is distinct from a known terminal without colours.
    const struct {
        const char* term;
        int want;
    } cases[] = {{"xterm", 8},
                 {"linux", 8},
                 {"xterm-16color", 16},
                 {"xterm-256color", 256},
                 {"dumb", terminfo::NO_COLOURS},
                 {"vt100", terminfo::NO_COLOURS},
                 {"kulvo-no-such-terminal", terminfo::NO_ENTRY},
                 {"", terminfo::NO_ENTRY},
                 {nullptr, terminfo::NO_ENTRY}};
    for (const auto& c : cases) {
        EXPECT_EQ(terminfo::DescribedColours(c.term), c.want) << (c.term ? c.term : "(null)");
    }
}

TEST(TermColours, PaletteEntries) {
    const struct {
        uint8_t index;
        uint32_t rgb;
    } cases[] = {{16, 0x000000}, {196, 0xFF0000}, {226, 0xFFFF00}, {231, 0xFFFFFF},
                 {17, 0x00005F}, {232, 0x080808}, {255, 0xEEEEEE}, {214, 0xFFAF00}};
    // The cube starts at 16 and counts 36 per red step, 6 per green and 1 per blue: 214 is 16 + 5
    // * 36 + 3 * 6, so red 0xFF, green 0xAF, blue 0. The greys from 232 rise by 10 from 8.
    for (const auto& c : cases) EXPECT_EQ(term::Colour256(c.index), c.rgb) << int{c.index};
}

// Squared distance over the three channels, at most 3 * 255 * 255 = 195075, so it fits an int and
// stays below the 1 << 30 the searches start from.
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
                // Distances are compared, not indices, because two entries can be equally near:
                // 0x0D0D0D is 75 from both 0x080808 and 0x121212.
                ASSERT_EQ(Distance(term::Colour256(n), rgb), best) << std::hex << rgb;
            }
        }
    }
}

// The nearest of the 8 or 16 system colours, against every entry, for colours all over the
// cube; the 16 as xterm shows them by default.
TEST(TermColours, NearestSystemColour) {
    EXPECT_EQ(term::ColourBasic(0), 0x000000u);
    EXPECT_EQ(term::ColourBasic(3), 0xCDCD00u);
    EXPECT_EQ(term::ColourBasic(7), 0xE5E5E5u);
    EXPECT_EQ(term::ColourBasic(12), 0x5C5CFFu);
    EXPECT_EQ(term::ColourBasic(15), 0xFFFFFFu);
    for (const int count : {8, 16}) {
        for (uint32_t r = 0; r < 256; r += 15) {
            for (uint32_t g = 0; g < 256; g += 17) {
                for (uint32_t b = 0; b < 256; b += 13) {
                    const uint32_t rgb = (r << 16) | (g << 8) | b;
                    int best = 1 << 30;
                    for (int k = 0; k < count; ++k) {
                        best = std::min(best,
                                        Distance(term::ColourBasic(static_cast<uint8_t>(k)), rgb));
                    }
                    const uint8_t n = term::NearestBasic(rgb, count);
                    // Stops before an index outside the palette in use is looked up.
                    ASSERT_LT(n, count);
                    ASSERT_EQ(Distance(term::ColourBasic(n), rgb), best) << std::hex << rgb;
                }
            }
        }
    }
    // 0xCDCD00 is 50 off in red and in green, a distance of 5000, and still the best of the 8.
    EXPECT_EQ(term::NearestBasic(0xFFFF00, 8), 3);  // yellow: the basic one in 8
    EXPECT_EQ(term::NearestBasic(0xFFFF00, 16), 11);
}

}  // namespace
