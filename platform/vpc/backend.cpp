// What backend.h offers a backend beyond the machine's own entry points: starting a run in
// real time on a thread of its own, and pressing the keys a key hold lets through. Built for
// the native backends only (the page has neither threads nor exceptions).
#include "platform/vpc/backend.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace host {

std::thread StartRealtime(void (*entry)(), machine::Display* display, int* code, void (*ended)()) {
    Options options;
    options.realtime = true;
    try {
        Reset(options);
        machine::SetDisplay(display);
        return std::thread([entry, code, ended] {
            *code = Run(entry);
            ended();
        });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "kulvo: cannot start a thread (%s)\n", error.code().message().c_str());
        std::_Exit(1);
    }
}

void PressHeldKeys(const view::KeyHold::Event* events, int n,
                   int (*scanCodes)(uint16_t key, bool release, uint8_t out[6])) {
    for (int k = 0; k < n; ++k) {
        if (machine::QuitRequestedByHost()) return;  // Esc is on its way; nothing may cancel it
        uint8_t codes[6];
        const int count = scanCodes(events[k].usage, events[k].release, codes);
        for (int c = 0; c < count; ++c) PressKey(codes[c]);
    }
}

}  // namespace host
