// The Win32 window's keys: key messages as Windows sends them, the scan codes the intro sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/key_messages.h"

namespace {

// lParam as Windows builds it: repeat count 1, the scan code, the extended flag, and for a
// release the previous-state and transition bits.
uint32_t Message(uint8_t scan, bool extended, bool release = false) {
    return 1u | uint32_t{scan} << 16 | (extended ? 1u << 24 : 0u) | (release ? 3u << 30 : 0u);
}

std::vector<uint8_t> Codes(uint32_t vk, uint32_t lParam, bool release) {
    uint8_t out[6] = {};
    const int n = win32_keys::ScanCodes(win32_keys::KeyOfMessage(vk, lParam), release, out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(Win32Keys, MessagesGiveTheKeyboardsScanCodes) {
    const struct {
        const char* key;
        uint32_t vk;
        uint8_t scan;
        bool extended;
        std::vector<uint8_t> press, release;
    } cases[] = {
        {"Esc", 0x1B, 0x01, false, {0x01}, {0x81}},
        {"A", 0x41, 0x1E, false, {0x1E}, {0x9E}},
        {"F12", 0x7B, 0x58, false, {0x58}, {0xD8}},
        {"Right Ctrl", 0x11, 0x1D, true, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {"Right Alt", 0x12, 0x38, true, {0xE0, 0x38}, {0xE0, 0xB8}},
        {"Up", 0x26, 0x48, true, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"keypad Enter", 0x0D, 0x1C, true, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {"keypad 8", 0x68, 0x48, false, {0x48}, {0xC8}},
        // Windows marks Num Lock extended and Pause plain, the other way round from the keys.
        {"Num Lock", 0x90, 0x45, true, {0x45}, {0xC5}},
        {"Pause", 0x13, 0x45, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"Pause with Ctrl", 0x13, 0x46, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        // A key made up by software, with no scan code: no key of the PC's keyboard.
        {"no scan code", 0x41, 0x00, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Codes(c.vk, Message(c.scan, c.extended), false), c.press);
        EXPECT_EQ(Codes(c.vk, Message(c.scan, c.extended, true), true), c.release);
        EXPECT_LT(win32_keys::KeyOfMessage(c.vk, Message(c.scan, c.extended)), 512);
    }
}

// The plain Left Ctrl that comes just before Right Ctrl or AltGr is dropped; a real Left Ctrl
// is not.
TEST(Win32Keys, TheMadeUpLeftControlIsKnown) {
    const struct {
        const char* what;
        uint32_t first, next;
        bool fake;
    } cases[] = {
        {"before Right Ctrl", Message(0x1D, false), Message(0x1D, true), true},
        {"before AltGr", Message(0x1D, false), Message(0x38, true), true},
        {"before AltGr's release", Message(0x1D, false, true), Message(0x38, true, true), true},
        {"before another key", Message(0x1D, false), Message(0x1E, false), false},
        {"before plain Alt", Message(0x1D, false), Message(0x38, false), false},
        {"Right Ctrl itself", Message(0x1D, true), Message(0x1D, true), false},
        {"a press before a release", Message(0x1D, false), Message(0x38, true, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(win32_keys::IsFakeControl(c.first, c.next), c.fake);
    }
}

}  // namespace
