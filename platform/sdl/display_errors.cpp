// Xlib reports a failed request by printing several lines and ending the process, and a lost
// connection by printing one more and calling exit() with the program still running beside
// it; libwayland prints its complaints straight to standard error. Here each becomes what it
// means for the intro: a window destroyed by someone else ends it like its close button, a
// display that went away ends the process at once with one line and code 1.
#include "platform/sdl/display_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>
#include <wayland-client-core.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display_errors {
namespace {

std::atomic<unsigned long> watched{0};
std::atomic<bool> gone{false};
std::atomic<int> messageOutput{STDERR_FILENO};
char waylandMessage[256] = {};

int OnXError(Display*, XErrorEvent* error) {
    // Everything else (a refused extension request, a driver's probe) is left to the caller's
    // own checks: Xlib's default would end the process for it.
    const unsigned long window = watched;
    if (window != 0 && error->resourceid == window) gone = true;
    return 0;
}

[[noreturn]] int OnXIOError(Display*) {
    // Other threads are still running: no exit handlers, no destructors.
    static const char line[] = "kulvo: the display went away\n";
    (void)!write(messageOutput, line, sizeof line - 1);
    _exit(1);
}

void OnWaylandLog(const char* format, va_list args) {
    std::vsnprintf(waylandMessage, sizeof waylandMessage, format, args);
    const size_t n = std::strlen(waylandMessage);
    if (n > 0 && waylandMessage[n - 1] == '\n') waylandMessage[n - 1] = '\0';
}

}  // namespace

void Catch() {
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    wl_log_set_handler_client(OnWaylandLog);
}

void SetMessageOutput(int fd) {
    messageOutput = fd;
}

void Watch(unsigned long xWindow) {
    watched = xWindow;
}

bool WindowGone() {
    return gone;
}

const char* LastWaylandMessage() {
    return waylandMessage;
}

}  // namespace display_errors
