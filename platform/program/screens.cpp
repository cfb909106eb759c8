// The table of the screens kulvo can show the intro on, in the order of its help. A new
// backend is a folder of platform/ and a line here.
#include <cstring>

#include "platform/program/program.h"

namespace program {

const Screen SCREENS[] = {
    {"window", "--window", "a window", nullptr,
     "  --window [WIDTHxHEIGHT] only in a window, never the terminal; its first\n"
     "                          size, such as 960x720 (made smaller where it does\n"
     "                          not fit the desktop)\n",
     "  --window [WIDTHxHEIGHT] the window's first size, such as 960x720 (made\n"
     "                          smaller where it does not fit the desktop)\n"},
    {"terminal", "--terminal", "a terminal", "the terminal",
     "  --terminal              in this terminal, in colour half blocks or in pixels\n"
     "                          where it shows them (also the choice without a\n"
     "                          display)\n"
     "  --terminal=blocks|sixel|kitty\n"
     "                          in this terminal, drawn that way\n",
     nullptr},
    {"saver", "--root", nullptr, nullptr,
     "  --root                  as an XScreenSaver module: in the window it names\n"
     "                          (XSCREENSAVER_WINDOW), else on the whole screen;\n"
     "                          no keys are read, SIGTERM ends it\n"
     "  --window-id ID          the same in the X window ID (0x... or decimal)\n"
     "  --loop SECONDS          with --root or --window-id: the intro starts again\n"
     "                          after SECONDS (0, the default: never)\n",
     nullptr},
};
const size_t SCREEN_COUNT = sizeof SCREENS / sizeof SCREENS[0];

namespace {

// Filled before main by the backends' static objects: constant-initialised, so in place
// before any of them runs.
const Provider* provided[sizeof SCREENS / sizeof SCREENS[0]] = {};

}  // namespace

Screens ScreensNamed(const char* const* names, size_t count) {
    Screens screens = 0;
    for (size_t n = 0; n < count; ++n) {
        for (size_t k = 0; k < SCREEN_COUNT; ++k) {
            if (std::strcmp(SCREENS[k].name, names[n]) == 0) screens |= Screens{1} << k;
        }
    }
    return screens;
}

Provide::Provide(const char* name, const Provider& provider) {
    for (size_t k = 0; k < SCREEN_COUNT; ++k) {
        if (std::strcmp(SCREENS[k].name, name) == 0) provided[k] = &provider;
    }
}

Screens ThisBuild() {
    Screens screens = 0;
    for (size_t k = 0; k < SCREEN_COUNT; ++k) {
        if (provided[k] != nullptr) screens |= Screens{1} << k;
    }
    return screens;
}

const Provider* ProviderOf(const Screen& screen) {
    return provided[&screen - SCREENS];
}

}  // namespace program
