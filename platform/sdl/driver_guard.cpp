// A fault in the graphics driver while it starts, as one line: whether the driver came up in
// the end is what matters, and is reported by the window backend; its loaders' complaints on
// the way are not.
#include "platform/sdl/driver_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sdl/display_errors.h"

namespace driver_guard {
namespace {

int savedStderr = -1;
int connection = -1;
struct sigaction oldSegv {};
struct sigaction oldBus {};

void OnDriverFault(int) {
    // A driver also falls over when the display dies under it. Only async-signal-safe calls.
    if (connection >= 0 && display_errors::ConnectionEnded(connection)) {
        display_errors::EndDisplayGone();
    }
    display_errors::EndWithLine(
        "kulvo: the graphics driver failed while starting (out of memory?)\n");
}

}  // namespace

void Begin(int displayConnection) {
    connection = displayConnection;
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && null >= 0) {
        display_errors::SetMessageOutput(savedStderr);
        dup2(null, STDERR_FILENO);
    }
    if (null >= 0) close(null);
    struct sigaction guard {};
    guard.sa_handler = OnDriverFault;
    sigaction(SIGSEGV, &guard, &oldSegv);
    sigaction(SIGBUS, &guard, &oldBus);
}

void End() {
    sigaction(SIGSEGV, &oldSegv, nullptr);
    sigaction(SIGBUS, &oldBus, nullptr);
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        display_errors::SetMessageOutput(STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
}

}  // namespace driver_guard
