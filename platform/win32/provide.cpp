// The Win32 window as the kulvo program's window (platform/program/screens.cpp). Where it
// cannot be opened (a window station without a desktop shown, as a service's or an SSH
// session's), the console program kulvo.com goes on in the terminal.
#include "platform/program/program.h"
#include "platform/win32/window.h"

namespace {

int Run(void (*entry)(), const program::Settings& settings, char* unavailable, size_t size) {
    return win32_window::RunInWindow(entry, settings, unavailable, size);
}

const program::Provider WINDOW{nullptr, nullptr, Run};
const program::Provide PROVIDED("window", WINDOW);

}  // namespace
