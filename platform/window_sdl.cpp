// The window backend: SDL2 on the process's main thread, the program on a thread of its own,
// the timer's interrupts on a third. The window opens when the program sets mode 13h and
// closes with text mode. It shows video memory through the colour table, letterboxed at 4:3
// with square-edged pixels, redrawn whenever a frame has been copied in or a colour changed,
// so the program never waits for the display and never sees half a frame.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/present_sdl.h"
#include "platform/window.h"

namespace {

constexpr int START_WIDTH = 960;
constexpr int START_HEIGHT = 720;

struct Window {
    SDL_Window* window = nullptr;
    Uint32 redrawEvent = 0;
    Uint32 modeEvent = 0;
    Uint32 exitEvent = 0;
    std::atomic<bool> redrawPending{false};
    bool shown = false;
};

Window win;

// Set while the program runs beside the window. A library that ends the process behind our
// back meanwhile (Xlib does on a lost display or a destroyed window) must not run the static
// destructors under the program's feet: the process ends at once instead, with code 1.
std::atomic<bool> programRunning{false};

void EndAtOnceIfRunning() {
    if (!programRunning) return;
    std::fputs("kulvo: the display went away\n", stderr);
    std::_Exit(1);
}

void Push(Uint32 type, Sint32 code) {
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
}

// While frames keep coming, a colour change waits for the next frame (at most about 25 ms):
// the pulse moves one level every 50 ms, and redrawing for it too would nearly double the
// cost of showing the intro. Without frames it is shown at once.
constexpr uint32_t FRAMES_FLOWING_MS = 60;

class WindowDisplay final : public machine::Display {
  public:
    void ModeChanged(uint8_t mode) override { Push(win.modeEvent, mode); }
    void FrameWritten() override {
        lastFrame_ = SDL_GetTicks();
        AskRedraw();
    }
    void PaletteChanged() override {
        if (SDL_GetTicks() - lastFrame_ > FRAMES_FLOWING_MS) AskRedraw();
    }

  private:
    static void AskRedraw() {
        // One redraw waiting is enough: it will show whatever is newest when it runs.
        if (!win.redrawPending.exchange(true)) Push(win.redrawEvent, 0);
    }
    std::atomic<uint32_t> lastFrame_{0};
};

void Redraw() {
    win.redrawPending = false;
    if (!win.shown) return;
    present::Frame();
}

void SetShown(bool shown) {
    if (shown == win.shown) return;
    win.shown = shown;
    if (shown) {
        SDL_ShowWindow(win.window);
        SDL_RaiseWindow(win.window);
        Redraw();
    } else {
        SDL_HideWindow(win.window);
    }
}

void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Key(const SDL_KeyboardEvent& key) {
    if (key.type == SDL_KEYDOWN && key.keysym.scancode == SDL_SCANCODE_RETURN &&
        (key.keysym.mod & KMOD_ALT) != 0 && key.repeat == 0) {
        ToggleFullscreen();
    }
    if (machine::QuitRequestedByHost()) return;  // Esc is on its way; nothing may cancel it
    uint8_t codes[6];
    const int n =
        window::ScanCodes(static_cast<uint16_t>(key.keysym.scancode), key.type == SDL_KEYUP, codes);
    for (int k = 0; k < n; ++k) host::PressKey(codes[k]);
}

bool Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        host::RequestQuit();
    } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        Key(event.key);
    } else if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) host::RequestQuit();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            win.redrawPending = true;
        }
    } else if (event.type == win.modeEvent) {
        SetShown(event.user.code == VIDEO_MODE_GRAPHICS);
    } else if (event.type == win.exitEvent) {
        return false;
    }
    return true;
}

// The displays a user can see. Left to itself SDL would fall back to an off-screen driver
// and run the intro where nobody sees it; a driver named in SDL_VIDEODRIVER is taken as is.
bool ChooseVideoDriver() {
    if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) return true;
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* x11 = SDL_getenv("DISPLAY");
    const bool hasWayland = wayland != nullptr && wayland[0] != '\0';
    const bool hasX11 = x11 != nullptr && x11[0] != '\0';
    if (!hasWayland && !hasX11) {
        SDL_SetError("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland"
                                      : hasX11             ? "x11"
                                                           : "wayland");
    return true;
}

bool OpenWindow() {
    if (!ChooseVideoDriver()) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM are ours
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    present::BeforeInit();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    win.window = SDL_CreateWindow(
        "Kulvo #2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, START_WIDTH, START_HEIGHT,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) return false;
    SDL_SetWindowMinimumSize(win.window, 320, 240);
    if (!present::Open(win.window, scale::Mode::SHARP)) return false;
    win.redrawEvent = SDL_RegisterEvents(3);
    if (win.redrawEvent == static_cast<Uint32>(-1)) return false;
    win.modeEvent = win.redrawEvent + 1;
    win.exitEvent = win.redrawEvent + 2;
    return true;
}

void CloseWindow() {
    present::Close();
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win.window = nullptr;
    SDL_Quit();
}

}  // namespace

namespace host {

int RunInWindow(void (*entry)(), const Options& options) {
    if (!OpenWindow()) {
        std::fprintf(stderr, "kulvo: no display available (%s)\n", SDL_GetError());
        CloseWindow();
        return 1;
    }
    Options realtime = options;
    realtime.realtime = true;
    realtime.onPresent = nullptr;
    Reset(realtime);
    WindowDisplay display;
    machine::SetDisplay(&display);

    static const bool guarded = std::atexit(EndAtOnceIfRunning) == 0;
    (void)guarded;
    programRunning = true;
    int code = 0;
    std::thread program([&] {
        code = Run(entry);
        Push(win.exitEvent, 0);
    });
    for (bool running = true; running;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) continue;
        do {
            running = Handle(event) && running;
        } while (running && SDL_PollEvent(&event) != 0);
        if (win.redrawPending) Redraw();
    }
    program.join();
    programRunning = false;
    machine::SetDisplay(nullptr);
    CloseWindow();
    return code;
}

}  // namespace host
