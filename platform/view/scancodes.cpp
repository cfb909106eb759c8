// USB HID key usages to the scan codes a PC/AT keyboard sends in set 1.
#include "platform/view/pc_keys.h"

namespace view {
namespace {

constexpr uint16_t EXTENDED = 0xE000;

// Indexed by usage 0x04 to 0x65; 0 for none.
// clang-format off
constexpr uint16_t MAIN[] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                    // 1-0
    0x1C, 0x01, 0x0E, 0x0F, 0x39,  // enter, escape, backspace, tab, space
    0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,  // - = [ ] \ # ; ' ` , . /
    0x3A,                                                                    // caps lock
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // F1-F12
    EXTENDED | 0x37, 0x46, 0,  // print screen, scroll lock, pause (below)
    EXTENDED | 0x52, EXTENDED | 0x47, EXTENDED | 0x49,  // insert, home, page up
    EXTENDED | 0x53, EXTENDED | 0x4F, EXTENDED | 0x51,  // delete, end, page down
    EXTENDED | 0x4D, EXTENDED | 0x4B, EXTENDED | 0x50, EXTENDED | 0x48,  // right left down up
    0x45, EXTENDED | 0x35, 0x37, 0x4A, 0x4E, EXTENDED | 0x1C,  // num lock, keypad / * - + enter
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53,  // keypad 1-9, 0, .
    0x56, EXTENDED | 0x5D,  // the key left of Z on ISO keyboards, menu
};
constexpr uint16_t MODIFIERS[] = {
    0x1D, 0x2A, 0x38, EXTENDED | 0x5B,  // left ctrl, shift, alt, windows
    EXTENDED | 0x1D, 0x36, EXTENDED | 0x38, EXTENDED | 0x5C,  // right ones
};
// clang-format on
constexpr uint16_t PAUSE = 0x48;

uint16_t Lookup(uint16_t usage) {
    if (usage >= 0x04 && usage < 0x04 + sizeof MAIN / sizeof MAIN[0]) return MAIN[usage - 0x04];
    if (usage >= 0xE0 && usage <= 0xE7) return MODIFIERS[usage - 0xE0];
    return 0;
}

}  // namespace

int ScanCodes(uint16_t usage, bool release, uint8_t out[6]) {
    if (usage == PAUSE) {
        // Pause sends its whole make-and-break sequence on the press and nothing on release.
        if (release) return 0;
        const uint8_t sequence[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (int k = 0; k < 6; ++k) out[k] = sequence[k];
        return 6;
    }
    const uint16_t code = Lookup(usage);
    if (code == 0) return 0;
    int n = 0;
    if ((code & EXTENDED) != 0) out[n++] = 0xE0;
    out[n++] = static_cast<uint8_t>((code & 0x7F) | (release ? 0x80 : 0));
    return n;
}

}  // namespace view
