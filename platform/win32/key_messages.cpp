// Windows key messages to PC scan codes. The message carries the scan code the keyboard sent,
// less its E0 prefix, which Windows keeps as the extended-key flag; only Num Lock and Pause
// come mixed up (Num Lock marked extended, Pause plain), and are told apart by the virtual key.
#include "platform/win32/key_messages.h"

namespace win32_keys {
namespace {

constexpr uint32_t VK_PAUSE_KEY = 0x13;
constexpr uint32_t VK_NUMLOCK_KEY = 0x90;
constexpr uint8_t LEFT_CONTROL = 0x1D;
constexpr uint8_t ALT = 0x38;

uint8_t ScanOf(uint32_t lParam) {
    return static_cast<uint8_t>(lParam >> 16);
}
bool ExtendedOf(uint32_t lParam) {
    return (lParam >> 24 & 1) != 0;
}

}  // namespace

uint16_t KeyOfMessage(uint32_t vk, uint32_t lParam) {
    if (vk == VK_PAUSE_KEY) return PAUSE;
    const uint8_t scan = ScanOf(lParam) & 0x7F;
    if (vk == VK_NUMLOCK_KEY) return 0x45;
    if (scan == 0) return 0;
    return static_cast<uint16_t>((ExtendedOf(lParam) ? EXTENDED : 0) | scan);
}

int ScanCodes(uint16_t key, bool release, uint8_t out[6]) {
    if (key == PAUSE) {
        if (release) return 0;
        const uint8_t sequence[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (int k = 0; k < 6; ++k) out[k] = sequence[k];
        return 6;
    }
    if (key == 0 || key >= 2 * EXTENDED) return 0;
    int n = 0;
    if ((key & EXTENDED) != 0) out[n++] = 0xE0;
    out[n++] = static_cast<uint8_t>((key & 0x7F) | (release ? 0x80 : 0));
    return n;
}

bool IsFakeControl(uint32_t lParam, uint32_t nextLParam) {
    const uint8_t next = ScanOf(nextLParam) & 0x7F;
    // Bit 31: the transition, 1 for a release; the two go down, or up, together.
    return ScanOf(lParam) == LEFT_CONTROL && !ExtendedOf(lParam) && ExtendedOf(nextLParam) &&
           (next == LEFT_CONTROL || next == ALT) && (lParam >> 31) == (nextLParam >> 31);
}

}  // namespace win32_keys
