// The window backend: SDL2 on the process's main thread, the program on a thread of its own,
// the timer's interrupts on a third. The window opens when the program sets mode 13h and
// closes with text mode. It shows video memory through the colour table, redrawn whenever a
// frame has been copied in or a colour changed and the window can be seen, so the program
// never waits for the display and never sees half a frame. Key events become the PC's scan
// codes, each release held back until its key has been down for a frame; F12 and Print
// Screen (screenshots) and Ctrl+F5 (recording what the window shows) are the host's own.
#include "platform/sdl/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/pc.h"
#include "platform/sdl/display_errors.h"
#include "platform/sdl/driver_choice.h"
#include "platform/sdl/driver_guard.h"
#include "platform/sdl/present.h"
#include "platform/sdl/recording.h"
#include "platform/vpc/backend.h"

namespace {

constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 240;
constexpr uint32_t ERROR_PAUSE_MS = 10;
constexpr uint64_t LONGEST_WAIT_MS = 100;
// Where other threads wake this one through the pipe, which works whatever became of the
// window, the bound is only a last resort.
constexpr uint64_t LONGEST_PIPE_WAIT_MS = 1000;
constexpr uint64_t GONE_WAIT_MS = 10;

struct Window {
    SDL_Window* window = nullptr;
    view::KeyHold keys;
    window::Visibility visibility;
    std::atomic<bool> programEnded{false};
    bool gone = false;  // destroyed from outside
    Uint32 redrawEvent = 0;
    Uint32 modeEvent = 0;
    Uint32 exitEvent = 0;
    std::atomic<bool> redrawPending{false};
    bool shown = false;
    // Made as large as the screen by Alt+Enter where nothing acts on a fullscreen request,
    // and where it was before.
    bool screenSized = false;
    SDL_Rect windowed{};
};

Window win;

// How other threads wake this one on X11: a pipe beside the X connection, which both are
// waited on together. SDL's own way sends a message through the X server for every wake, a
// round trip of the server's for every frame.
struct Wakes {
    int x = -1;  // the X connection, or -1 elsewhere (then SDL waits as it does)
    Display* display = nullptr;
    int read = -1;
    int write = -1;
    std::atomic<bool> pending{false};
};
Wakes wakes;

void Wake() {
    if (wakes.x >= 0 && !wakes.pending.exchange(true)) {
        const char byte = 0;
        (void)!::write(wakes.write, &byte, 1);  // a full pipe wakes it already
    }
}

void Push(Uint32 type, Sint32 code) {
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
    Wake();
}

// While frames keep coming, a colour change waits for the next frame (at most about 25 ms):
// the pulse moves one level every 50 ms, and redrawing for it too would nearly double the
// cost of showing the intro. Without frames it is shown at once.
constexpr uint32_t FRAMES_FLOWING_MS = 60;

class WindowDisplay final : public host::Display {
  public:
    void ModeChanged(uint8_t mode) override { Push(win.modeEvent, mode); }
    void FrameWritten() override {
        lastFrame_ = SDL_GetTicks();
        AskRedraw();
    }
    void PaletteChanged() override {
        if (ShowsColourChangesAtOnce()) AskRedraw();
    }
    bool ShowsColourChangesAtOnce() override {
        return SDL_GetTicks() - lastFrame_ > FRAMES_FLOWING_MS;
    }

  private:
    static void AskRedraw() {
        // One redraw waiting is enough: it will show whatever is newest when it runs. Where
        // this thread is woken through the pipe, the flag alone tells it.
        if (win.redrawPending.exchange(true)) return;
        if (wakes.x >= 0) {
            Wake();
        } else {
            Push(win.redrawEvent, 0);
        }
    }
    std::atomic<uint32_t> lastFrame_{0};
};

void Redraw() {
    win.redrawPending = false;
    // Nothing is drawn where nobody can see it; the program runs on all the same.
    if (!win.shown || win.gone || !win.visibility.Visible()) return;
    present::Frame();
}

void SetShown(bool shown) {
    if (shown == win.shown || win.gone) return;
    win.shown = shown;
    if (shown) {
        SDL_ShowWindow(win.window);
        SDL_RaiseWindow(win.window);
        Redraw();
    } else {
        SDL_HideWindow(win.window);
    }
}

// What SDL knows of the window's X11 side; false when it has none.
bool X11Info(SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(win.window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

// Where the window is on its screen and how large, as the display server has it: SDL's own
// idea of the position lags behind a move by someone else where no window manager runs.
SDL_Rect RealPlace() {
    SDL_Rect place{};
    SDL_GetWindowPosition(win.window, &place.x, &place.y);
    SDL_GetWindowSize(win.window, &place.w, &place.h);
    SDL_SysWMinfo info;
    if (!X11Info(&info)) return place;
    ::Display* d = info.info.x11.display;
    XWindowAttributes real{};
    ::Window child = 0;
    if (XGetWindowAttributes(d, info.info.x11.window, &real) != 0 && real.width > 0 &&
        real.height > 0 &&
        XTranslateCoordinates(d, info.info.x11.window, real.root, 0, 0, &place.x, &place.y,
                              &child) != 0) {
        place.w = real.width;
        place.h = real.height;
    }
    return place;
}

// Back from fullscreen SDL takes the window to be as large as the screen until the display
// server says otherwise. A window manager does, when it gives the window its old size back;
// with none the window never changed and nothing is said. So its real size is asked for and
// SDL set right, which makes the picture laid out afresh.
void TakeRealSize() {
    const SDL_Rect real = RealPlace();
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    if (real.w != w || real.h != h) SDL_SetWindowSize(win.window, real.w, real.h);
}

// Up to count items of an X window's 32-bit property of the given type, into out; how many
// (0 when the property or the window is not there).
int Property(::Display* d, ::Window w, const char* name, Atom type, unsigned long* out, int count) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, name, False);
    if (XGetWindowProperty(d, w, atom, 0, count, False, type, &actual, &format, &n, &after,
                           &data) != Success) {
        return 0;
    }
    int got = 0;
    if (data != nullptr && actual == type && format == 32) {
        got = static_cast<int>(std::min(n, static_cast<unsigned long>(count)));
        std::memcpy(out, data, static_cast<size_t>(got) * sizeof(unsigned long));
    }
    if (data != nullptr) XFree(data);
    return got;
}

// Whether something acts on SDL's fullscreen request, which on X11 is a window manager's
// job (the EWMH _NET_WM_STATE_FULLSCREEN): one runs, its check window naming itself, and
// lists that state among what it supports. Without one nothing changes the X window, while
// SDL lays the picture out for the screen all the same. Elsewhere (Wayland) the compositor
// always acts on it.
bool FullscreenHonoured() {
    SDL_SysWMinfo info;
    if (!X11Info(&info)) return true;
    ::Display* d = info.info.x11.display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, info.info.x11.window, &attributes) == 0) return true;
    const ::Window root = attributes.root;
    unsigned long check = 0;
    unsigned long self = 0;
    if (Property(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) != 1 ||
        Property(d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &self, 1) != 1 || self != check) {
        return false;
    }
    static unsigned long supported[4096];
    const int n = Property(d, root, "_NET_SUPPORTED", XA_ATOM, supported, 4096);
    const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    return std::find(supported, supported + n, fullscreen) != supported + n;
}

// Alt+Enter: fullscreen and back. Where nothing would act on the request (no window manager)
// the window itself is made as large as its screen and put on it, and later put back.
void ToggleFullscreen() {
    if (win.screenSized) {
        win.screenSized = false;
        SDL_SetWindowPosition(win.window, win.windowed.x, win.windowed.y);
        SDL_SetWindowSize(win.window, win.windowed.w, win.windowed.h);
        return;
    }
    const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_Rect screen{};
    if (!full && !FullscreenHonoured() &&
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(win.window), &screen) == 0) {
        win.windowed = RealPlace();
        SDL_SetWindowPosition(win.window, screen.x, screen.y);
        SDL_SetWindowSize(win.window, screen.w, screen.h);
        win.screenSized = true;
        return;
    }
    SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (full) TakeRealSize();
}

// The frame the window shows last, for a screenshot of exactly that; and the recording.
struct Shown {
    uint8_t video[64000];
    uint8_t levels[768];
    bool any = false;
    recording::Recorder recorder;
    bool recording = false;
    bool f5Held = false;  // the F5 of a Ctrl+F5 is down: its release is the host's too
};
Shown last;

void Say(const char* what, const std::string& text) {
    std::fprintf(stderr, "kulvo: %s%s\n", what, text.c_str());
}

// A recording that ended by itself (a disk that filled up) says so, once.
void NoticeRecordingEnded() {
    if (!last.recording || last.recorder.Running()) return;
    last.recording = false;
    std::string said;
    last.recorder.Stop(&said);
    Say("recording stopped: ", said);
}

void OnShown(const uint8_t* video, const uint8_t* levels) {
    std::memcpy(last.video, video, sizeof last.video);
    std::memcpy(last.levels, levels, sizeof last.levels);
    last.any = true;
    if (last.recording) last.recorder.Offer(video, levels, SDL_GetTicks64());
    NoticeRecordingEnded();
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    return when;
}

// Ctrl+F5 starts a recording of what the window shows, and ends it.
void ToggleRecording() {
    if (!recording::Available()) {
        std::fprintf(stderr, "%s\n", recording::UnavailableLine());
        return;
    }
    NoticeRecordingEnded();
    std::string said;
    if (last.recording) {
        last.recording = false;
        const bool saved = last.recorder.Stop(&said);
        Say(saved ? "recording " : "recording not saved: ", said);
        return;
    }
    std::string dir;
    if (!recording::VideosDirectory(&dir, &said) || !last.recorder.Start(dir, LocalNow(), &said)) {
        Say("not recording: ", said);
        return;
    }
    last.recording = true;
    Say("recording the window into ", dir + " (Ctrl+F5 ends it)");
    // The picture as it stands is the recording's first frame.
    if (last.any) last.recorder.Offer(last.video, last.levels, SDL_GetTicks64());
}

void EndRecording() {
    if (!last.recording) return;
    last.recording = false;
    std::string said;
    const bool saved = last.recorder.Stop(&said);
    Say(saved ? "recording " : "recording not saved: ", said);
}

// A press of F12 or Print Screen saves the picture on screen; neither reaches the program.
void Screenshot() {
    static uint8_t video[64000];
    static uint8_t levels[768];
    if (last.any) {
        std::memcpy(video, last.video, sizeof video);
        std::memcpy(levels, last.levels, sizeof levels);
    } else {
        host::CopyScreen(video, levels);
    }
    const view::Rect area = present::PictureArea();
    char path[8192];
    if (window::SaveScreenshotSomewhere(LocalNow(), video, levels, area.w, area.h, path,
                                        sizeof path)) {
        std::fprintf(stderr, "kulvo: screenshot saved as %s\n", path);
    } else {
        std::fprintf(stderr, "kulvo: screenshot not saved: %s\n", path);
    }
}

uint64_t NowNs() {
    return SDL_GetTicks64() * 1'000'000;
}

void Key(const SDL_KeyboardEvent& key) {
    const bool press = key.type == SDL_KEYDOWN;
    if (press && key.keysym.scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0 &&
        key.repeat == 0) {
        ToggleFullscreen();
    }
    if (key.keysym.scancode == SDL_SCANCODE_F12 ||
        key.keysym.scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (press && key.repeat == 0) Screenshot();
        return;
    }
    if (key.keysym.scancode == SDL_SCANCODE_F5 &&
        (last.f5Held || (press && (key.keysym.mod & KMOD_CTRL) != 0))) {
        if (press && key.repeat == 0) ToggleRecording();
        last.f5Held = press;
        return;
    }
    view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
    const int n = win.keys.Add(static_cast<uint16_t>(key.keysym.scancode), !press, NowNs(), due);
    host::PressHeldKeys(due, n);
}

void WindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: host::RequestQuit(); break;
        case SDL_WINDOWEVENT_SHOWN: win.visibility.Shown(); break;
        case SDL_WINDOWEVENT_HIDDEN: win.visibility.Hidden(); break;
        case SDL_WINDOWEVENT_MINIMIZED: win.visibility.Minimised(); break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: win.visibility.Restored(); break;
        default: break;
    }
    // Whatever changed, the whole picture is drawn afresh once it can be seen.
    present::Invalidate();
    win.redrawPending = true;
}

bool Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        host::RequestQuit();
    } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        Key(event.key);
    } else if (event.type == SDL_WINDOWEVENT) {
        WindowEvent(event.window);
    } else if (event.type == win.modeEvent) {
        SetShown(event.user.code == VIDEO_MODE_GRAPHICS);
    } else if (event.type == win.exitEvent) {
        return false;
    }
    return true;
}

bool OpenPresenter(window::Scale scaling, int displayConnection) {
    driver_choice::ChooseRenderDriver();
    driver_guard::Begin(displayConnection);
    const bool ok = present::Open(
        win.window, scaling == window::Scale::Integer ? scale::Mode::INTEGER : scale::Mode::SHARP);
    driver_guard::End();
    return ok;
}

// Opens the display and the (still hidden) window. On failure, message says what failed and
// noDisplay whether it was the display itself.
bool OpenWindow(const window::Settings& settings, char* message, size_t size, bool* noDisplay) {
    char tried[512];
    *noDisplay = true;
    if (!driver_choice::ChooseVideoDriver(tried, sizeof tried)) {
        std::snprintf(message, size, "no display available (%s)", tried);
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT, SIGTERM and SIGHUP are ours
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    display_errors::Catch();
    present::BeforeInit();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char* wayland = display_errors::LastWaylandMessage();
        std::snprintf(message, size, "no display available (%s%s%s)", tried,
                      wayland[0] != '\0' ? ": " : "", wayland);
        return false;
    }
    *noDisplay = false;
    SDL_Rect usable{};
    const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    const view::Rect area{usable.x, usable.y, usable.w, usable.h};
    view::Rect first = view::StartWindow(known ? &area : nullptr, settings.width, settings.height);
    if (settings.width > 0 && !settings.fullscreen &&
        (first.w != settings.width || first.h != settings.height)) {
        std::fprintf(stderr, "kulvo: %dx%d does not fit the desktop with its frame; using %dx%d\n",
                     settings.width, settings.height, first.w, first.h);
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect whole{};
    if (settings.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the display's size too, so that it covers it even where no window manager
        // acts on the fullscreen request.
        if (known && SDL_GetDisplayBounds(0, &whole) == 0)
            first = {whole.x, whole.y, whole.w, whole.h};
    }
    const int x = known ? first.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = known ? first.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    win.window = SDL_CreateWindow("Kulvo #2", x, y, first.w, first.h, flags);
    int displayConnection = -1;
    if (win.window != nullptr) {
        SDL_SetWindowMinimumSize(win.window, std::min(MIN_WIDTH, first.w),
                                 std::min(MIN_HEIGHT, first.h));
        SDL_SysWMinfo info;
        if (X11Info(&info)) {
            displayConnection = ConnectionNumber(info.info.x11.display);
            wakes.display = info.info.x11.display;
        }
        display_errors::WatchConnection(displayConnection);
        int ends[2];
        if (displayConnection >= 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakes.read = ends[0];
            wakes.write = ends[1];
            wakes.x = displayConnection;
        }
    }
    if (win.window == nullptr || !OpenPresenter(settings.scale, displayConnection)) {
        std::snprintf(message, size, "cannot open a window (%s)", SDL_GetError());
        return false;
    }
    // Only now: an OpenGL renderer makes the X window afresh.
    SDL_SysWMinfo info;
    if (X11Info(&info)) display_errors::Watch(info.info.x11.window);
    win.redrawEvent = SDL_RegisterEvents(3);
    if (win.redrawEvent == static_cast<Uint32>(-1)) {
        std::snprintf(message, size, "cannot open a window (%s)", SDL_GetError());
        return false;
    }
    win.modeEvent = win.redrawEvent + 1;
    win.exitEvent = win.redrawEvent + 2;
    return true;
}

void CloseWindow() {
    wakes.x = -1;
    wakes.display = nullptr;
    if (wakes.read >= 0) close(wakes.read);
    if (wakes.write >= 0) close(wakes.write);
    wakes.read = -1;
    wakes.write = -1;
    present::Close();
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win.window = nullptr;
    SDL_Quit();
    display_errors::WatchConnection(-1);
}

// Waits for the next event, or until the next held key release falls due. The wait is
// bounded: SDL wakes this thread for another's event through the window, which a window
// destroyed from outside no longer does (on X11 the pipe wakes it, and the bound is longer). An
// error while waiting (SDL says 0 for it, as for a timeout) costs a pause, never a spinning core.
bool WaitForEvent(SDL_Event* event) {
    const uint64_t now = NowNs();
    const uint64_t longest = wakes.x >= 0 ? LONGEST_PIPE_WAIT_MS : LONGEST_WAIT_MS;
    uint64_t until = now + (win.gone ? GONE_WAIT_MS : longest) * 1'000'000;
    const uint64_t due = win.keys.NextDue();
    if (due != 0) until = std::min(until, std::max(due, now));
    const int timeout = static_cast<int>((until - now + 999'999) / 1'000'000);
    if (wakes.x >= 0) {
        // SDL reads the X connection only when it has something, or when the wait is over (for
        // what Xlib may have read meanwhile); a wake through the pipe alone (a frame to show,
        // an event from another thread) needs no round of SDL's reading.
        if (SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
        // Xlib may have read events off the connection already (an OpenGL present reads its
        // replies there): they are in its queue, not on the connection, and are SDL's now.
        if (XEventsQueued(wakes.display, QueuedAlready) > 0) return SDL_PollEvent(event) != 0;
        pollfd waits[2] = {{wakes.x, POLLIN, 0}, {wakes.read, POLLIN, 0}};
        const int ready = poll(waits, 2, timeout);
        if ((waits[1].revents & POLLIN) != 0) {
            // Drained before the next wake may write again; what came between the two is
            // looked at below.
            char drained[64];
            while (::read(wakes.read, drained, sizeof drained) > 0) {
            }
            wakes.pending = false;
        }
        if (ready == 0 || (ready > 0 && waits[0].revents != 0)) return SDL_PollEvent(event) != 0;
        if (ready > 0) {
            return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
        }
    } else if (SDL_WaitEventTimeout(event, timeout) != 0) {
        return true;
    }
    if (NowNs() + 1'000'000 < until) SDL_Delay(ERROR_PAUSE_MS);
    return false;
}

// Destroyed by someone else: nothing more is drawn into it, and the intro ends as it does
// when the window is closed.
void NoticeWindowGone() {
    if (win.gone || !display_errors::WindowGone()) return;
    win.gone = true;
    std::fputs("kulvo: the window was closed\n", stderr);
    host::RequestQuit();
}

void RunEvents() {
    for (bool running = true; running && !win.programEnded;) {
        SDL_Event event;
        if (WaitForEvent(&event)) {
            do {
                running = Handle(event) && running;
            } while (running && SDL_PollEvent(&event) != 0);
        }
        view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
        host::PressHeldKeys(due, win.keys.Due(NowNs(), due));
        NoticeWindowGone();
        if (win.redrawPending) Redraw();
    }
    NoticeWindowGone();
}

}  // namespace

namespace window {

int RunInWindow(void (*entry)(), const Settings& settings, char* noDisplay, size_t size) {
    char message[1024];
    bool none = false;
    if (!OpenWindow(settings, message, sizeof message, &none)) {
        CloseWindow();
        if (none && noDisplay != nullptr) {
            std::snprintf(noDisplay, size, "%s", message);
            return NO_DISPLAY;
        }
        std::fprintf(stderr, "kulvo: %s\n", message);
        return 1;
    }
    WindowDisplay display;
    int code = 0;
    std::thread program = host::StartRealtime(entry, &display, &code, [] {
        win.programEnded = true;
        Push(win.exitEvent, 0);
    });
    display_errors::SetProgramRunning(true);
    present::SetShownHook(OnShown);
    RunEvents();
    present::SetShownHook(nullptr);
    EndRecording();
    program.join();
    display_errors::SetProgramRunning(false);
    host::SetDisplay(nullptr);
    CloseWindow();
    return code;
}

}  // namespace window
