// The Win32 window as the kulvo program's window (platform/program/screens.cpp). Windows always
// has its desktop, so there is no display to go without.
#include "platform/program/program.h"
#include "platform/win32/window.h"

namespace {

int Run(void (*entry)(), const program::Settings& settings, char*, size_t) {
    return win32_window::RunInWindow(entry, settings);
}

const program::Provider WINDOW{nullptr, nullptr, Run};
const program::Provide PROVIDED("window", WINDOW);

}  // namespace
