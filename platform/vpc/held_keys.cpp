// Pressing the key events a view::KeyHold lets through, for every backend, the page's too.
#include "platform/vpc/backend.h"

namespace host {

void PressHeldKeys(const view::KeyHold::Event* events, int n,
                   int (*scanCodes)(uint16_t key, bool release, uint8_t out[6])) {
    for (int k = 0; k < n; ++k) {
        if (host::QuitRequestedByHost()) return;  // Esc is on its way; nothing may cancel it
        uint8_t codes[6];
        const int count = scanCodes(events[k].usage, events[k].release, codes);
        for (int c = 0; c < count; ++c) PressKey(codes[c]);
    }
}

}  // namespace host
