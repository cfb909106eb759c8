// The SDL window as the kulvo program's window (platform/program/screens.cpp).
#include "platform/program/program.h"
#include "platform/sdl/window.h"

namespace {

static_assert(window::NO_DISPLAY == program::UNAVAILABLE);

int Run(void (*entry)(), const program::Settings& settings, char* unavailable, size_t size) {
    return window::RunInWindow(entry, settings, unavailable, size);
}

const program::Provider WINDOW{nullptr, nullptr, Run};
const program::Provide PROVIDED("window", WINDOW);

}  // namespace
