// The window's presenter after many frames of which only parts change, in a real X window:
// frames of boxes, scattered pixels and colour table changes go through video memory and the
// colour table into the presenter, at several window sizes, and then what the window shows is
// read back. On the window's surface it must be, pixel for pixel, the whole last frame scaled
// between black bars; on either path it must be what a whole present of that frame shows.
// Usage: present_check (DISPLAY names the X server; SDL_RENDER_DRIVER may force a renderer)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sdl/present.h"
#include "platform/view/scale.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace {

SDL_Window* sdlWindow = nullptr;
Display* display = nullptr;
Window xWindow = 0;

uint8_t video[64000];
uint8_t levels[768];
uint32_t seed = 1;

int Random(int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
}

// The backend's part: window events make the next frame whole.
void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_WINDOWEVENT) present::Invalidate();
    }
}

// Hands the frame to the machine and presents it.
void Present() {
    {
        std::lock_guard<std::mutex> lock(machine::DeviceLock());
        machine::video::Write(video, 0, sizeof video);
        machine::dac::PortWrite(0x3C8, 0);
        for (const uint8_t level : levels) machine::dac::PortWrite(0x3C9, level);
    }
    PumpEvents();
    present::Frame();
}

// The next frame: a few boxes and pixels, now and then a colour table entry, often the
// pulsing one; a pixel on an edge or a corner every so often.
void Change(int frame) {
    for (int k = Random(4); k > 0; --k) {
        const int w = 1 + Random(60);
        const int h = 1 + Random(40);
        const int x = Random(320 - w + 1);
        const int y = Random(200 - h + 1);
        const uint8_t c = static_cast<uint8_t>(Random(256));
        for (int r = y; r < y + h; ++r) std::memset(video + r * 320 + x, c, static_cast<size_t>(w));
    }
    for (int k = Random(20); k > 0; --k) video[Random(64000)] = static_cast<uint8_t>(Random(256));
    if (frame % 7 == 0) {
        const int x = Random(2) * 319;
        const int y = Random(2) * 199;
        video[y * 320 + x] = static_cast<uint8_t>(Random(256));
    }
    if (frame % 2 == 0) levels[100 * 3 + 1] = static_cast<uint8_t>((levels[100 * 3 + 1] + 1) & 63);
    if (frame % 5 == 0) levels[Random(768)] = static_cast<uint8_t>(Random(64));
}

// What the window shows, 0x00RRGGBB a pixel, once two reads a little apart agree (a renderer
// may still be drawing).
std::vector<uint32_t> Read(int* w, int* h) {
    std::vector<uint32_t> last;
    for (int attempt = 0; attempt < 40; ++attempt) {
        SDL_Delay(50);
        PumpEvents();
        XSync(display, False);
        XWindowAttributes a;
        if (XGetWindowAttributes(display, xWindow, &a) == 0) break;
        XImage* image = XGetImage(display, xWindow, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image == nullptr) continue;
        std::vector<uint32_t> pixels(static_cast<size_t>(a.width) * a.height);
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                pixels[static_cast<size_t>(y) * a.width + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
            }
        }
        XDestroyImage(image);
        const bool settled = pixels == last && *w == a.width && *h == a.height;
        *w = a.width;
        *h = a.height;
        if (settled) return pixels;
        last = std::move(pixels);
    }
    return last;
}

// The last frame scaled whole into a w x h window between black bars.
std::vector<uint32_t> Expected(int w, int h) {
    static scale::Plan plan;
    const view::Rect area = scale::Area(scale::Mode::SHARP, w, h);
    scale::MakePlan(area.w, area.h, plan);
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k] = static_cast<uint32_t>(host::WidenLevel(levels[k * 3])) << 16 |
                     static_cast<uint32_t>(host::WidenLevel(levels[k * 3 + 1])) << 8 |
                     host::WidenLevel(levels[k * 3 + 2]);
    }
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    scale::Picture(video, colours, plan, out.data() + static_cast<size_t>(area.y) * w + area.x, w);
    return out;
}

bool Same(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int w,
          const char* what) {
    if (got.size() != want.size()) {
        std::fprintf(stderr, "present_check: %s: %zu pixels read, %zu expected\n", what, got.size(),
                     want.size());
        return false;
    }
    for (size_t p = 0; p < got.size(); ++p) {
        if (got[p] != want[p]) {
            std::fprintf(stderr, "present_check: %s: pixel %zu,%zu is %06X, not %06X\n", what,
                         p % static_cast<size_t>(w), p / static_cast<size_t>(w), got[p], want[p]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    present::BeforeInit();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "present_check: %s\n", SDL_GetError());
        return 1;
    }
    sdlWindow = SDL_CreateWindow("present_check", 0, 0, 960, 720, SDL_WINDOW_RESIZABLE);
    display = XOpenDisplay(nullptr);
    if (sdlWindow == nullptr || display == nullptr ||
        !present::Open(sdlWindow, scale::Mode::SHARP)) {
        std::fprintf(stderr, "present_check: no window (%s)\n", SDL_GetError());
        return 1;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdlWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "present_check: not an X window\n");
        return 1;
    }
    xWindow = info.info.x11.window;
    const bool onSurface = present::OnSurface();
    std::printf("present_check: on the %s\n", onSurface ? "surface" : "renderer");
    for (int p = 0; p < 64000; ++p) video[p] = static_cast<uint8_t>(p / 320 + p % 320);
    for (int k = 0; k < 768; ++k) levels[k] = static_cast<uint8_t>(k * 37 % 64);
    // Blended both ways, columns plain copies, not 4:3 (bars), and both whole multiples.
    const struct {
        int w, h;
    } sizes[] = {{960, 720}, {1000, 750}, {643, 483}, {1100, 700}, {1600, 1200}};
    bool ok = true;
    int frame = 0;
    for (const auto& size : sizes) {
        SDL_SetWindowSize(sdlWindow, size.w, size.h);
        SDL_ShowWindow(sdlWindow);
        for (int k = 0; k < 80; ++k, ++frame) {
            Change(frame);
            Present();
            SDL_Delay(2);
        }
        int w = 0;
        int h = 0;
        const std::vector<uint32_t> partial = Read(&w, &h);
        char what[64];
        std::snprintf(what, sizeof what, "%dx%d", w, h);
        if (onSurface) ok = Same(partial, Expected(w, h), w, what) && ok;
        present::Invalidate();
        present::Frame();
        const std::vector<uint32_t> whole = Read(&w, &h);
        std::snprintf(what, sizeof what, "%dx%d against a whole present", w, h);
        ok = Same(partial, whole, w, what) && ok;
    }
    present::Close();
    SDL_DestroyWindow(sdlWindow);
    XCloseDisplay(display);
    SDL_Quit();
    return ok ? 0 : 1;
}
