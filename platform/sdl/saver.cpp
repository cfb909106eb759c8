// The intro as an XScreenSaver module. XScreenSaver starts it with --root and the window to
// draw in in XSCREENSAVER_WINDOW (one per monitor), or for its preview with --window-id, and
// ends it with SIGTERM. The window is someone else's, so it is drawn with Xlib alone: nothing
// of it is changed, no input is asked of it (its owner reads the keys and the mouse), only its
// size and exposes are followed. Each frame only the squares of the picture that changed are
// scaled into an image of the window's size and put; the whole picture with its bars after a
// new size or an expose. The program's console text (the exit box) is kept, never shown.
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

#include "platform/pc.h"
#include "platform/view/scale.h"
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

struct Target {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int shifts[3] = {0, 0, 0};
    GC gc = nullptr;
    int w = 0;
    int h = 0;
    std::vector<uint32_t> pixels;
    XImage* image = nullptr;
    bool whole = true;
};

Target out;
scale::Plan plan;
view::Rect area{0, 0, 0, 0};

// The window: the one given, else XScreenSaver's, else the root window. False with message.
bool ChooseWindow(const program::Settings& settings, char* message, size_t size) {
    if (settings.windowId != 0) {
        out.window = settings.windowId;
        return true;
    }
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    if (named == nullptr || named[0] == '\0') {
        out.window = DefaultRootWindow(out.display);
        return true;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(named, &end, 0);
    if (*end != '\0' || id == 0 || id > 0x1FFFFFFFul) {
        std::snprintf(message, size, "XSCREENSAVER_WINDOW is not a window id: '%s'", named);
        return false;
    }
    out.window = id;
    return true;
}

// The shift of an 8-bit channel mask, or -1 for any other mask.
int ChannelShift(unsigned long mask) {
    for (int shift = 0; shift <= 24; shift += 8) {
        if (mask == 0xFFul << shift) return shift;
    }
    return -1;
}

bool Open(const program::Settings& settings, char* message, size_t size) {
    XSetErrorHandler(NoteError);
    XSetIOErrorHandler(DisplayGone);
    out.display = XOpenDisplay(nullptr);
    if (out.display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        std::snprintf(message, size, "cannot open the X display '%s'", name ? name : "");
        return false;
    }
    if (!ChooseWindow(settings, message, size)) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(out.display, out.window, &a) == 0 || xFailed) {
        std::snprintf(message, size, "there is no X window 0x%lx", out.window);
        return false;
    }
    out.visual = a.visual;
    out.depth = a.depth;
    out.shifts[0] = ChannelShift(a.visual->red_mask);
    out.shifts[1] = ChannelShift(a.visual->green_mask);
    out.shifts[2] = ChannelShift(a.visual->blue_mask);
    if (a.visual->c_class != TrueColor || (a.depth != 24 && a.depth != 32) || out.shifts[0] < 0 ||
        out.shifts[1] < 0 || out.shifts[2] < 0) {
        std::snprintf(message, size,
                      "the X window 0x%lx is not 24-bit colour (depth %d), which kulvo draws",
                      out.window, a.depth);
        return false;
    }
    out.w = a.width;
    out.h = a.height;
    // Another client's window: only its size and exposes are asked for, which any client may.
    XSelectInput(out.display, out.window, StructureNotifyMask | ExposureMask);
    out.gc = XCreateGC(out.display, out.window, 0, nullptr);
    XSync(out.display, False);
    if (xFailed) {
        std::snprintf(message, size, "cannot draw in the X window 0x%lx", out.window);
        return false;
    }
    return true;
}

void FreeImage() {
    if (out.image == nullptr) return;
    out.image->data = nullptr;  // the pixels are the vector's
    XDestroyImage(out.image);
    out.image = nullptr;
}

// The image at the window's size, the bars black, and the plan for the 4:3 area in it.
bool Resize() {
    FreeImage();
    const int w = std::min(std::max(out.w, 1), scale::MAX_SIDE);
    const int h = std::min(std::max(out.h, 1), scale::MAX_SIDE);
    out.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    out.image = XCreateImage(out.display, out.visual, static_cast<unsigned>(out.depth), ZPixmap, 0,
                             reinterpret_cast<char*>(out.pixels.data()), static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, w * 4);
    if (out.image == nullptr || out.image->bits_per_pixel != 32) return false;
    // The pixels are in this machine's order; Xlib turns them round for a server of the other.
    const uint32_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    out.image->byte_order = first == 1 ? LSBFirst : MSBFirst;
    area = scale::Area(scale::Mode::SHARP, w, h);
    if (area.w > 0 && area.h > 0) scale::MakePlan(area.w, area.h, plan);
    out.whole = true;
    return true;
}

// ---- Drawing ------------------------------------------------------------------------------------

struct FrameCopy {
    uint8_t video[host::SCREEN_BYTES];
    uint8_t levels[host::COLOUR_LEVELS];
};
FrameCopy frames[2];
FrameCopy* shown = &frames[0];
FrameCopy* next = &frames[1];

void Draw() {
    if (!graphics || out.image == nullptr || area.w <= 0 || area.h <= 0) return;
    host::CopyScreen(next->video, next->levels);
    static view::Rect changes[scale::MAX_CHANGES];
    int n = 1;
    if (out.whole) {
        changes[0] = {0, 0, scale::SOURCE_WIDTH, scale::SOURCE_HEIGHT};
    } else {
        n = scale::FindChanges(shown->video, next->video, shown->levels, next->levels, changes);
    }
    if (n == 0) return;
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k] = uint32_t{host::WidenLevel(next->levels[k * 3])} << out.shifts[0] |
                     uint32_t{host::WidenLevel(next->levels[k * 3 + 1])} << out.shifts[1] |
                     uint32_t{host::WidenLevel(next->levels[k * 3 + 2])} << out.shifts[2];
    }
    const ptrdiff_t pitch = out.image->width;
    uint32_t* corner = out.pixels.data() + area.y * pitch + area.x;
    for (int k = 0; k < n; ++k) {
        const view::Rect r = scale::Covered(plan, changes[k]);
        if (r.w == 0) continue;
        scale::PicturePart(next->video, colours, plan, r, corner + r.y * pitch + r.x, pitch);
        if (!out.whole) {
            XPutImage(out.display, out.window, out.gc, out.image, area.x + r.x, area.y + r.y,
                      area.x + r.x, area.y + r.y, static_cast<unsigned>(r.w),
                      static_cast<unsigned>(r.h));
        }
    }
    if (out.whole) {
        XPutImage(out.display, out.window, out.gc, out.image, 0, 0, 0, 0,
                  static_cast<unsigned>(out.image->width),
                  static_cast<unsigned>(out.image->height));
    }
    XFlush(out.display);
    FrameCopy* t = shown;
    shown = next;
    next = t;
    out.whole = false;
}

// The window's events: a new size or an expose makes the next frame whole; the window
// destroyed ends the module as SIGTERM does.
void HandleEvents() {
    while (XPending(out.display) > 0) {
        XEvent event;
        XNextEvent(out.display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == out.window) {
            if (event.xconfigure.width != out.w || event.xconfigure.height != out.h) {
                out.w = event.xconfigure.width;
                out.h = event.xconfigure.height;
                if (!Resize()) FreeImage();
            }
        } else if (event.type == Expose) {
            out.whole = true;
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == out.window) {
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
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    XCloseDisplay(out.display);
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "kulvo: cannot start the intro again (%s)\n", std::strerror(errno));
    _exit(1);
}

SaverDisplay display;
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
    if (!Resize()) {
        std::fprintf(stderr, "kulvo: cannot draw in the X window 0x%lx at its size\n", out.window);
        return 1;
    }
    host::Options options;
    options.realtime = true;
    std::string console;
    options.console = &console;
    host::Reset(options);
    EndOnTerm();  // after the reset, which puts the host's own quit signals in place
    host::SetDisplay(&display);
    std::thread program([entry] {
        code = host::Run(entry);
        programEnded = true;
        Wake();
    });
    const auto until = Clock::now() + std::chrono::seconds(settings.loopSeconds);
    while (!programEnded) {
        HandleEvents();
        if (settings.loopSeconds != 0 && Clock::now() >= until) StartAgain(args);
        Draw();
        if (XPending(out.display) > 0) continue;
        int timeout = LONGEST_WAIT_MS;
        if (settings.loopSeconds != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            timeout = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, timeout));
        }
        pollfd waits[2] = {{ConnectionNumber(out.display), POLLIN, 0}, {wakeRead, POLLIN, 0}};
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
    return code;
}

}  // namespace saver
