// The window backend's pure parts: the 4:3 letterbox and the scan codes of set 1.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Letterbox, KeepsFourToThreeCentred) {
    const struct {
        int w, h;
        window::Rect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},   {1920, 1080, {240, 0, 1440, 1080}},
        {800, 800, {0, 100, 800, 600}}, {321, 240, {0, 0, 320, 240}},
        {1, 1, {0, 0, 0, 0}},           {0, 720, {0, 0, 0, 0}},
        {640, 400, {53, 0, 533, 400}},
    };
    for (const auto& c : cases) {
        const window::Rect r = window::Letterbox(c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

TEST(ScanCodes, SetOneFromUsbUsages) {
    const struct {
        uint16_t usage;
        bool release;
        std::vector<uint8_t> codes;
    } cases[] = {
        {0x29, false, {0x01}},                                // Esc
        {0x29, true, {0x81}},                                 // its release
        {0x04, false, {0x1E}},                                // A
        {0x1D, true, {0xAC}},                                 // Z released
        {0x27, false, {0x0B}},                                // 0
        {0x28, false, {0x1C}},                                // Enter
        {0x2C, false, {0x39}},                                // space
        {0x38, false, {0x35}},                                // slash
        {0x3A, false, {0x3B}},                                // F1
        {0x45, false, {0x58}},                                // F12
        {0x52, false, {0xE0, 0x48}},                          // up
        {0x52, true, {0xE0, 0xC8}},                           // up released
        {0x58, false, {0xE0, 0x1C}},                          // keypad Enter
        {0x62, false, {0x52}},                                // keypad 0
        {0x64, false, {0x56}},                                // ISO key beside left shift
        {0xE2, false, {0x38}},                                // left Alt
        {0xE6, true, {0xE0, 0xB8}},                           // right Alt released
        {0x48, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},  // Pause
        {0x48, true, {}},
        {0x00, false, {}},
        {0x66, false, {}},  // power: not on a PC keyboard
    };
    for (const auto& c : cases) {
        uint8_t out[6] = {};
        const int n = window::ScanCodes(c.usage, c.release, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes) << std::hex << c.usage;
    }
}

}  // namespace
