// kulvo-capture's way back to 256 colours for scaled frames.
#include "tools/quantise.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Back to 256 colours: exact when the picture has no more; else the frequent colours stay and
// each rare one becomes its nearest.
TEST(Quantise, KeepsTheFrequentColoursAndMapsTheRareToTheNearest) {
    // Few colours: every pixel exactly.
    std::vector<uint32_t> few;
    for (uint32_t k = 0; k < 600; ++k) few.push_back((k % 200) * 0x010305u);
    std::vector<uint8_t> indices(few.size());
    uint32_t table[256];
    EXPECT_EQ(Quantise(few.data(), few.size(), indices.data(), table), 200);
    for (size_t p = 0; p < few.size(); ++p) ASSERT_EQ(table[indices[p]], few[p]) << p;

    // 256 greys of 10 pixels each; 40 rare colours, each one level of red off a grey.
    std::vector<uint32_t> many;
    for (uint32_t k = 0; k < 256; ++k) {
        for (int n = 0; n < 10; ++n) many.push_back(k * 0x010101u);
    }
    for (uint32_t k = 0; k < 40; ++k) many.push_back((k * 5) * 0x010101u + 0x010000u);
    indices.assign(many.size(), 0);
    EXPECT_EQ(Quantise(many.data(), many.size(), indices.data(), table), 256);
    for (size_t p = 0; p < 2560; ++p) ASSERT_EQ(table[indices[p]], many[p]) << p;
    for (size_t p = 2560; p < many.size(); ++p) {
        const uint32_t v = many[p] - 0x010000u;
        const uint32_t got = table[indices[p]];
        // The nearest is the grey one level of red away (the next grey is two levels away).
        EXPECT_EQ(got, v) << std::hex << many[p];
    }
}

}  // namespace
