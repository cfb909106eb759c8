// The SDL window as the kulvo program's window, and the screensaver's drawing into another's X
// window (platform/program/screens.cpp).
#include "platform/program/program.h"
#include "platform/sdl/saver.h"
#include "platform/sdl/window.h"

namespace {

static_assert(window::NO_DISPLAY == program::UNAVAILABLE);

int Run(void (*entry)(), const program::Settings& settings, char* unavailable, size_t size) {
    return window::RunInWindow(entry, settings, unavailable, size);
}

const program::Provider WINDOW{nullptr, nullptr, Run};
const program::Provide PROVIDED("window", WINDOW);

int RunSaver(void (*entry)(), const program::Settings& settings, char*, size_t) {
    return saver::RunInWindow(entry, settings);
}

const program::Provider SAVER{nullptr, nullptr, RunSaver};
const program::Provide PROVIDED_SAVER("saver", SAVER);

}  // namespace
