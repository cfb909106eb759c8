// Presenting video memory in the SDL2 window, one of two ways. On the window's own surface
// (no graphics processor): video memory goes through the colour table and the sharp scaler
// straight into the surface, which the window system copies out; a software OpenGL would
// cost ten times as much to do the same. Through a renderer (a graphics processor): the
// 320 x 200 picture goes up as a texture, is enlarged by a whole number with nearest-neighbour
// into a render target and drawn from there to the 4:3 area with a linear filter. Either way
// only what changed since the last frame shown is scaled and sent, found by comparing video
// memory and the colour table with that frame; the whole picture once the window's contents
// can no longer be trusted (a new size, an expose, the first frame).
#include "platform/sdl/present.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/vpc/backend.h"

namespace {

struct Presenter {
    SDL_Window* window = nullptr;
    scale::Mode mode = scale::Mode::SHARP;
    bool onSurface = false;
    // Set when the window may no longer show the frame last presented.
    bool whole = true;
    // The surface way.
    SDL_Surface* surface = nullptr;
    int surfaceW = 0;
    int surfaceH = 0;
    view::Rect area{0, 0, 0, 0};
    // The renderer way.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* enlarged = nullptr;
    int enlargedW = 0;
    int enlargedH = 0;
};

Presenter out;
scale::Plan plan;
present::ShownHook onShown = nullptr;

// Two frames with their colour tables: the one the window shows, and the one to show next,
// taken from the machine in one short hold of its lock. They trade places once shown.
struct FrameCopy {
    uint8_t video[64000];
    uint8_t levels[768];
};
FrameCopy frames[2];
FrameCopy* shown = &frames[0];
FrameCopy* next = &frames[1];

void TakeFrame() {
    host::CopyScreen(next->video, next->levels);
}

// What of the picture differs from the frame shown, as rectangles of source pixels (the
// scaler's reach included); the whole picture when the window must be drawn afresh.
view::Rect changes[scale::MAX_CHANGES];

int FindChanges() {
    if (out.whole) {
        changes[0] = {0, 0, scale::SOURCE_WIDTH, scale::SOURCE_HEIGHT};
        return 1;
    }
    return scale::FindChanges(shown->video, next->video, shown->levels, next->levels, changes);
}

void Shown() {
    FrameCopy* t = shown;
    shown = next;
    next = t;
    out.whole = false;
}

// The colour table in a 32-bit format of 8-bit channels at these shifts.
void Colours(int rShift, int gShift, int bShift, uint32_t alpha, uint32_t colours[256]) {
    for (int k = 0; k < 256; ++k) {
        colours[k] = alpha |
                     static_cast<uint32_t>(host::WidenLevel(next->levels[k * 3])) << rShift |
                     static_cast<uint32_t>(host::WidenLevel(next->levels[k * 3 + 1])) << gShift |
                     static_cast<uint32_t>(host::WidenLevel(next->levels[k * 3 + 2])) << bShift;
    }
}

// Whether OpenGL on this display would run on the processor. On X11 direct rendering on a
// graphics processor needs the server's DRI2 or DRI3; elsewhere a renderer is taken to be
// hardware unless it says otherwise. A render driver named (SDL_RENDER_DRIVER) is taken as is.
bool SoftwareDisplay(SDL_Window* window) {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver != nullptr && driver[0] != '\0') return SDL_strcasecmp(driver, "software") == 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        int opcode = 0;
        int event = 0;
        int error = 0;
        Display* display = info.info.x11.display;
        return XQueryExtension(display, "DRI3", &opcode, &event, &error) == False &&
               XQueryExtension(display, "DRI2", &opcode, &event, &error) == False;
    }
#else
    (void)window;
#endif
    return false;
}

// The window's surface, when it can take the picture: 32 bits a pixel, 8 bits a channel.
bool SurfaceUsable(SDL_Surface* s) {
    if (s == nullptr || s->format->BytesPerPixel != 4) return false;
    const SDL_PixelFormat* f = s->format;
    return f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 && f->Rshift % 8 == 0 &&
           f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
}

bool OpenSurface() {
    // Read when the surface is first made: without it SDL backs the surface with OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SurfaceUsable(SDL_GetWindowSurface(out.window));
}

void SurfaceFrame() {
    SDL_Surface* s = SDL_GetWindowSurface(out.window);
    if (!SurfaceUsable(s)) return;
    if (s != out.surface || s->w != out.surfaceW || s->h != out.surfaceH) {
        // A new size: a new plan, and the bars around the picture cleared once.
        out.surface = s;
        out.surfaceW = s->w;
        out.surfaceH = s->h;
        out.area = scale::Area(out.mode, s->w, s->h);
        scale::MakePlan(out.area.w, out.area.h, plan);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        out.whole = true;
    }
    const int n = FindChanges();
    if (n == 0) return;
    const SDL_PixelFormat* f = s->format;
    uint32_t colours[256];
    Colours(f->Rshift, f->Gshift, f->Bshift, f->Amask, colours);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    const ptrdiff_t pitch = s->pitch / 4;
    uint32_t* corner = static_cast<uint32_t*>(s->pixels) + out.area.y * pitch + out.area.x;
    static SDL_Rect sent[scale::MAX_CHANGES];
    int m = 0;
    for (int k = 0; k < n; ++k) {
        const view::Rect r = scale::Covered(plan, changes[k]);
        if (r.w == 0) continue;
        scale::PicturePart(next->video, colours, plan, r, corner + r.y * pitch + r.x, pitch);
        sent[m++] = {out.area.x + r.x, out.area.y + r.y, r.w, r.h};
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (out.whole) {
        SDL_UpdateWindowSurface(out.window);  // the bars too
    } else if (m > 0) {
        SDL_UpdateWindowSurfaceRects(out.window, sent, m);
    }
    Shown();
}

bool OpenRenderer() {
    out.renderer = SDL_CreateRenderer(out.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (out.renderer == nullptr) out.renderer = SDL_CreateRenderer(out.window, -1, 0);
    if (out.renderer == nullptr) return false;
    out.texture = SDL_CreateTexture(out.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (out.texture == nullptr) return false;
    SDL_SetTextureScaleMode(out.texture, SDL_ScaleModeNearest);
    return true;
}

// The render target holding the picture enlarged to w x h, made anew when that changes; null
// when the renderer has no render targets.
SDL_Texture* Enlarged(int w, int h) {
    if (w == out.enlargedW && h == out.enlargedH && out.enlarged != nullptr) return out.enlarged;
    if (out.enlarged != nullptr) SDL_DestroyTexture(out.enlarged);
    out.enlarged = nullptr;
    out.enlargedW = w;
    out.enlargedH = h;
    if (SDL_RenderTargetSupported(out.renderer) != SDL_TRUE) return nullptr;
    out.enlarged =
        SDL_CreateTexture(out.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (out.enlarged != nullptr) SDL_SetTextureScaleMode(out.enlarged, SDL_ScaleModeLinear);
    return out.enlarged;
}

void RendererFrame() {
    // Nothing new: what the window shows stays.
    const int n = FindChanges();
    if (n == 0) return;
    uint32_t colours[256];
    Colours(16, 8, 0, 0xFF000000u, colours);
    // The texture's pixels as they were sent; only the changed parts go up again.
    static uint32_t texels[64000];
    for (int k = 0; k < n; ++k) {
        const view::Rect& c = changes[k];
        for (int y = c.y; y < c.y + c.h; ++y) {
            const uint8_t* from = next->video + y * 320;
            uint32_t* row = texels + y * 320;
            for (int x = c.x; x < c.x + c.w; ++x) row[x] = colours[from[x]];
        }
        const SDL_Rect part{c.x, c.y, c.w, c.h};
        if (SDL_UpdateTexture(out.texture, &part, texels + c.y * 320 + c.x, 320 * 4) != 0) return;
    }
    Shown();
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(out.renderer, &w, &h);
    const view::Rect r = scale::Area(out.mode, w, h);
    const SDL_Rect target{r.x, r.y, r.w, r.h};
    SDL_Texture* source = out.texture;
    const int ew = 320 * scale::WholeFactor(320, r.w);
    const int eh = 200 * scale::WholeFactor(200, r.h);
    if (out.mode == scale::Mode::SHARP && (r.w != ew || r.h != eh)) {
        SDL_Texture* enlarged = Enlarged(ew, eh);
        if (enlarged != nullptr && SDL_SetRenderTarget(out.renderer, enlarged) == 0) {
            SDL_RenderCopy(out.renderer, out.texture, nullptr, nullptr);
            SDL_SetRenderTarget(out.renderer, nullptr);
            source = enlarged;
        }
    }
    SDL_SetRenderDrawColor(out.renderer, 0, 0, 0, 255);
    SDL_RenderClear(out.renderer);
    SDL_RenderCopy(out.renderer, source, nullptr, &target);
    SDL_RenderPresent(out.renderer);
}

void CloseRenderer() {
    if (out.enlarged != nullptr) SDL_DestroyTexture(out.enlarged);
    if (out.texture != nullptr) SDL_DestroyTexture(out.texture);
    if (out.renderer != nullptr) SDL_DestroyRenderer(out.renderer);
    out.enlarged = nullptr;
    out.texture = nullptr;
    out.renderer = nullptr;
}

}  // namespace

namespace present {

void BeforeInit() {
    // SDL would otherwise back the surface with an OpenGL texture of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A compose file the user chose is still read.
    if (SDL_getenv("XCOMPOSEFILE") == nullptr) SDL_setenv("XCOMPOSEFILE", "/dev/null", 0);
}

bool Open(SDL_Window* window, scale::Mode mode) {
    out = Presenter{};
    out.window = window;
    out.mode = mode;
    if (SoftwareDisplay(window) && OpenSurface()) {
        out.onSurface = true;
        return true;
    }
    if (OpenRenderer()) return true;
    // A renderer that cannot be had: the surface is the last way left.
    CloseRenderer();
    out.onSurface = OpenSurface();
    return out.onSurface;
}

void Frame() {
    TakeFrame();
    const FrameCopy* before = shown;
    if (out.onSurface) {
        SurfaceFrame();
    } else if (out.renderer != nullptr) {
        RendererFrame();
    }
    if (shown != before && onShown != nullptr) onShown(shown->video, shown->levels);
}

void Invalidate() {
    out.whole = true;
}

void Close() {
    CloseRenderer();  // the window's surface goes with the window
    out = Presenter{};
}

bool OnSurface() {
    return out.onSurface;
}

view::Rect PictureArea() {
    int w = 0;
    int h = 0;
    if (out.onSurface) {
        if (const SDL_Surface* s = SDL_GetWindowSurface(out.window)) {
            w = s->w;
            h = s->h;
        }
    } else if (out.renderer != nullptr) {
        SDL_GetRendererOutputSize(out.renderer, &w, &h);
    }
    return scale::Area(out.mode, std::min(w, scale::MAX_SIDE), std::min(h, scale::MAX_SIDE));
}

void SetShownHook(ShownHook hook) {
    onShown = hook;
}

}  // namespace present
