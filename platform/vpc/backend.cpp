// What backend.h offers a backend beyond the machine's own entry points: starting a run in
// real time on a thread of its own. Built for the native backends only (the page has neither
// threads nor exceptions); the keys a key hold lets through are pressed by held_keys.cpp.
#include "platform/vpc/backend.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace host {

std::thread StartRealtime(void (*entry)(), host::Display* display, int* code, void (*ended)()) {
    Options options;
    options.realtime = true;
    try {
        Reset(options);
        host::SetDisplay(display);
        return std::thread([entry, code, ended] {
            *code = Run(entry);
            ended();
        });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "kulvo: cannot start a thread (%s)\n", error.code().message().c_str());
        std::_Exit(1);
    }
}

}  // namespace host
