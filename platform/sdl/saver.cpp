// The intro as an XScreenSaver module. XScreenSaver starts it with --root and the window to
// draw in in XSCREENSAVER_WINDOW (one per monitor), or for its preview with --window-id, and
// ends it with SIGTERM. The window is someone else's, so it is drawn with Xlib alone: nothing
// of it is changed, no input is asked of it (its owner reads the keys and the mouse), only its
// size and exposes are followed. The window's presenter draws into it (present::OpenX): each
// frame only what changed, the whole picture with its bars after a new size or an expose. The
// program's console text (the exit box) is kept, never shown.
#include "platform/sdl/saver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/sdl/present.h"
#include "platform/vpc/backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LONGEST_WAIT_MS = 100;
// While frames keep coming a colour change waits for the next frame, as in the window.
constexpr auto FRAMES_FLOWING = std::chrono::milliseconds(60);

// ---- Waking the drawing thread ------------------------------------------------------------------

int wakeRead = -1;
int wakeWrite = -1;
std::atomic<bool> wakePending{false};
std::atomic<bool> programEnded{false};
std::atomic<bool> graphics{false};

void Wake() {
    if (wakePending.exchange(true)) return;
    const char byte = 0;
    // A full pipe already wakes the thread.
    if (write(wakeWrite, &byte, 1) < 0) return;
}

class SaverDisplay final : public host::Display {
  public:
    void ModeChanged(uint8_t mode) override {
        graphics = mode == VIDEO_MODE_GRAPHICS;
        Wake();
    }
    void FrameWritten() override {
        lastFrame_ = Clock::now().time_since_epoch().count();
        Wake();
    }
    void PaletteChanged() override {
        if (ShowsColourChangesAtOnce()) Wake();
    }
    bool ShowsColourChangesAtOnce() override {
        const Clock::time_point last{Clock::duration{lastFrame_.load()}};
        return Clock::now() - last > FRAMES_FLOWING;
    }

  private:
    std::atomic<Clock::rep> lastFrame_{0};
};

// ---- Ending -------------------------------------------------------------------------------------

// XScreenSaver's way of ending a module: at once, and a normal end.
void EndNow(int) {
    _exit(0);
}

void EndOnTerm() {
    struct sigaction action {};
    action.sa_handler = EndNow;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

// ---- The X side ---------------------------------------------------------------------------------

bool xFailed = false;

int NoteError(Display*, XErrorEvent*) {
    xFailed = true;
    return 0;
}

// The display gone (the X server ended): nothing more to draw on.
int DisplayGone(Display*) {
    _exit(0);
}

Display* display = nullptr;
Window window = 0;

// The window: the one given, else XScreenSaver's, else the root window. False with message.
bool ChooseWindow(const program::Settings& settings, char* message, size_t size) {
    if (settings.windowId != 0) {
        window = settings.windowId;
        return true;
    }
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    if (named == nullptr || named[0] == '\0') {
        window = DefaultRootWindow(display);
        return true;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(named, &end, 0);
    if (*end != '\0' || id == 0 || id > 0x1FFFFFFFul) {
        std::snprintf(message, size, "XSCREENSAVER_WINDOW is not a window id: '%s'", named);
        return false;
    }
    window = id;
    return true;
}

bool Open(const program::Settings& settings, char* message, size_t size) {
    XSetErrorHandler(NoteError);
    XSetIOErrorHandler(DisplayGone);
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        std::snprintf(message, size, "cannot open the X display '%s'", name ? name : "");
        return false;
    }
    if (!ChooseWindow(settings, message, size)) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || xFailed) {
        std::snprintf(message, size, "there is no X window 0x%lx", window);
        return false;
    }
    if (!present::OpenX(display, window)) {
        std::snprintf(message, size, "the X window 0x%lx is not 24-bit colour, which kulvo draws",
                      window);
        return false;
    }
    // Another client's window: only its size and exposes are asked for, which any client may.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XSync(display, False);
    if (xFailed) {
        std::snprintf(message, size, "cannot draw in the X window 0x%lx", window);
        return false;
    }
    return true;
}

// The window's events: a new size or an expose makes the next frame whole; the window
// destroyed ends the module as SIGTERM does.
void HandleEvents() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == window) {
            present::Resized(event.xconfigure.width, event.xconfigure.height);
        } else if (event.type == Expose) {
            present::Invalidate();
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            _exit(0);
        }
    }
}

// ---- Starting again -----------------------------------------------------------------------------

// The command line this process was started with, to start it again.
std::vector<std::string> CommandLine() {
    std::vector<std::string> args;
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return args;
    std::string arg;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != 0) {
            arg += static_cast<char>(c);
        } else {
            args.push_back(arg);
            arg.clear();
        }
    }
    std::fclose(f);
    return args;
}

// The intro from its first frame is a fresh process of the same program, as DOS would run it
// again: the same process id (XScreenSaver's SIGTERM still finds it) and command line, the
// window keeping the last frame until the first new one comes. A SIGTERM meanwhile is held
// blocked across the change and ends the new process as soon as it can take it.
void StartAgain(const std::vector<std::string>& args) {
    if (args.empty()) return;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    XCloseDisplay(display);
    os::RunAgain(args);
    std::fprintf(stderr, "kulvo: cannot start the intro again (%s)\n", std::strerror(errno));
    _exit(1);
}

SaverDisplay hook;
int code = 0;

}  // namespace

namespace saver {

int RunInWindow(void (*entry)(), const program::Settings& settings) {
    EndOnTerm();
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);  // held blocked by the run before this one
    const std::vector<std::string> args = CommandLine();
    char message[512];
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "kulvo: cannot start (%s)\n", std::strerror(errno));
        return 1;
    }
    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];
    if (!Open(settings, message, sizeof message)) {
        std::fprintf(stderr, "kulvo: %s\n", message);
        return 1;
    }
    host::Options options;
    options.realtime = true;
    std::string console;
    options.console = &console;
    host::Reset(options);
    EndOnTerm();  // after the reset, which puts the host's own quit signals in place
    host::SetDisplay(&hook);
    std::thread program([entry] {
        code = host::Run(entry);
        programEnded = true;
        Wake();
    });
    const auto until = Clock::now() + std::chrono::seconds(settings.loopSeconds);
    while (!programEnded) {
        HandleEvents();
        if (settings.loopSeconds != 0 && Clock::now() >= until) StartAgain(args);
        if (graphics) present::Frame();
        if (XPending(display) > 0) continue;
        int timeout = LONGEST_WAIT_MS;
        if (settings.loopSeconds != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            timeout = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, timeout));
        }
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeRead, POLLIN, 0}};
        poll(waits, 2, timeout);
        // Drained before the next wake may write again; a frame that came between the two is
        // drawn at the top of the loop all the same.
        char drained[64];
        while (read(wakeRead, drained, sizeof drained) > 0) {
        }
        wakePending = false;
    }
    program.join();
    host::SetDisplay(nullptr);
    present::Close();
    return code;
}

}  // namespace saver
