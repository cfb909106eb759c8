// Xlib reports a failed request by printing several lines and ending the process, and a lost
// connection by printing one more and calling exit() with the program still running beside
// it; a write to a server that has gone raises SIGPIPE; libwayland prints its complaints
// straight to standard error. Here each becomes what it means for the intro: a window
// destroyed by someone else ends it like its close button, a display that went away ends the
// process at once with one line and code 1.
#include "platform/sdl/display_errors.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
std::atomic<bool> ending{false};
std::atomic<bool> programRunning{false};
std::atomic<int> connection{-1};
bool pipeCaught = false;
char waylandMessage[256] = {};

int OnXError(Display*, XErrorEvent* error) {
    // Everything else (a refused extension request, a driver's probe) is left to the caller's
    // own checks: Xlib's default would end the process for it.
    const unsigned long window = watched;
    if (window != 0 && error->resourceid == window) gone = true;
    return 0;
}

// SDL talks to the server over two connections, one for its events and one on which other
// threads wake it, so a server that dies is often found out by two threads at once.
[[noreturn]] int OnXIOError(Display*) {
    EndDisplayGone();
}

// Xlib's writes do not ask to be spared SIGPIPE: once the server has gone, the thread that
// writes first (often the program's, waking the event thread) gets it, which would end the
// process silently.
void OnBrokenPipe(int) {
    const int fd = connection;
    if (fd >= 0 && ConnectionEnded(fd)) EndDisplayGone();
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);  // taken as before once this returns
}

void EndIfProgramRunning() {
    if (programRunning) EndDisplayGone();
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

void EndWithLine(const char* line) {
    static_assert(std::atomic<bool>::is_always_lock_free, "taken in signal handlers");
    if (!ending.exchange(true)) {
        (void)!write(messageOutput, line, std::strlen(line));
        _exit(1);
    }
    for (;;) pause();
}

void EndDisplayGone() {
    EndWithLine("kulvo: the display went away\n");
}

void SetProgramRunning(bool running) {
    static const bool guarded = std::atexit(EndIfProgramRunning) == 0;
    (void)guarded;
    programRunning = running;
}

bool ConnectionEnded(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, 0) == 1 && ((p.revents & (POLLHUP | POLLERR)) != 0 ||
                                   recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
}

void WatchConnection(int fd) {
    connection = fd;
    if (fd >= 0 && !pipeCaught) {
        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        if (now.sa_handler != SIG_DFL) return;
        struct sigaction caught {};
        caught.sa_handler = OnBrokenPipe;
        sigaction(SIGPIPE, &caught, nullptr);
        pipeCaught = true;
    } else if (fd < 0 && pipeCaught) {
        signal(SIGPIPE, SIG_DFL);
        pipeCaught = false;
    }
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
