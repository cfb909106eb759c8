// The terminal on POSIX: termios' raw mode, the terminal opened afresh and non-blocking for
// the output (non-blocking there leaves the shell's descriptor blocking), a pipe that wakes the
// wait, and the signals of a terminal's life (SIGWINCH, SIGTSTP, SIGCONT), whose handlers only
// note them and wake the wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/os/os.h"

namespace {

int in = STDIN_FILENO;
int out = -1;
termios saved{};
int wakeFd[2] = {-1, -1};
std::atomic<unsigned> news{0};

void Note(unsigned what) {
    const int error = errno;
    news |= what;
    os::WakeTerminal();
    errno = error;
}

void OnResize(int) {
    Note(os::TERMINAL_RESIZED);
}

void OnStop(int) {
    Note(os::TERMINAL_STOP_ASKED);
}

void OnContinue(int) {
    Note(os::TERMINAL_CONTINUED);
}

}  // namespace

namespace os {

bool TerminalTakesTrueColour() {
    return false;
}

bool TakeTerminal(std::string* why) {
    const char* name = ttyname(STDOUT_FILENO);
    out = open(name != nullptr ? name : "/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (out < 0 || tcgetattr(in, &saved) != 0 || pipe2(wakeFd, O_NONBLOCK | O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // Written only by the terminal's side: a write that finds the terminal gone says so there.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction winch {};
    winch.sa_handler = OnResize;
    sigaction(SIGWINCH, &winch, nullptr);
    return true;
}

void ReleaseTerminal() {
    close(out);
    out = -1;
}

void SetTerminalRaw() {
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in, TCSANOW, &raw);
}

void PutTerminalBack() {
    tcsetattr(in, TCSADRAIN, &saved);
}

void PutTerminalBackAtOnce(const char* text, size_t length) {
    if (length > 0) (void)!write(out >= 0 ? out : STDOUT_FILENO, text, length);
    tcsetattr(in, TCSANOW, &saved);
}

bool TerminalSize(int* columns, int* rows, int* pixelsAcross, int* pixelsDown) {
    winsize size{};
    if (ioctl(out, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    *columns = size.ws_col;
    *rows = size.ws_row;
    if (pixelsAcross != nullptr) *pixelsAcross = size.ws_xpixel;
    if (pixelsDown != nullptr) *pixelsDown = size.ws_ypixel;
    return true;
}

int64_t WriteTerminal(const char* bytes, size_t length) {
    for (;;) {
        const ssize_t n = write(out, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n <= 0 ? -1 : n;
    }
}

int64_t ReadTerminal(uint8_t* bytes, size_t size) {
    const ssize_t n = read(in, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n <= 0 ? -1 : n;
}

unsigned WaitTerminal(bool keys, bool room, int ms) {
    pollfd p[3] = {{wakeFd[0], POLLIN, 0},
                   {in, static_cast<short>(keys ? POLLIN : 0), 0},
                   {out, static_cast<short>(room ? POLLOUT : 0), 0}};
    poll(p, 3, ms);
    if ((p[0].revents & POLLIN) != 0) {
        char drain[64];
        while (read(wakeFd[0], drain, sizeof drain) > 0) {
        }
    }
    // A hang-up is read as the end of the input.
    return ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? TERMINAL_KEYS : 0u) |
           ((p[2].revents & POLLOUT) != 0 ? TERMINAL_ROOM : 0u);
}

void WakeTerminal() {
    const char byte = 0;
    (void)!write(wakeFd[1], &byte, 1);  // a full pipe is already a wake-up
}

unsigned TerminalNews() {
    return news.exchange(0);
}

bool TerminalStopsIgnored() {
    struct sigaction before {};
    return sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
}

void CatchTerminalStops(bool on) {
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    action.sa_handler = on ? OnStop : SIG_DFL;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on ? OnContinue : SIG_DFL;
    sigaction(SIGCONT, &action, nullptr);
}

void StopForJobControl(bool wholeJob) {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    // The stop comes before the call returns; so does the continuation's handler.
    if (wholeJob) {
        kill(0, SIGTSTP);
    } else {
        raise(SIGTSTP);
    }
    CatchTerminalStops(true);
    news &= ~TERMINAL_CONTINUED;
}

}  // namespace os
