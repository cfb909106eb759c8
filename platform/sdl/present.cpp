// Presenting video memory in the SDL2 window, one of three ways. Without a graphics processor
// on X11: video memory goes through the colour table and the sharp scaler into an image in
// memory shared with the X server, put from there into the X window with Xlib, never waiting
// for the server (SDL's window surface would wait for it after every frame). Without a
// graphics processor elsewhere: the same into the window's own surface, which the window
// system copies out; a software OpenGL would cost ten times as much to do the same. Through a
// renderer (a graphics processor): the 320 x 200 picture goes up as a texture, is enlarged by a
// whole number with nearest-neighbour into a render target and drawn from there to the 4:3 area
// with a linear filter. Either way only what changed since the last frame shown is scaled and sent,
// found by comparing video memory and the colour table with that frame; the whole picture once the
// window's contents can no longer be trusted (a new size, an expose, the first frame).
#include "platform/sdl/present.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/vpc/backend.h"

namespace {

// The X way: an image of the window's size, in memory shared with the server where it offers
// that, put with Xlib straight into the X window.
struct XWay {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int shifts[3] = {0, 0, 0};
    GC gc = nullptr;
    bool canShare = false;
    int w = 0;  // the window's size as last known
    int h = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    std::vector<uint32_t> own;  // the image's pixels when not shared
};

struct Presenter {
    SDL_Window* window = nullptr;
    scale::Mode mode = scale::Mode::SHARP;
    bool onSurface = false;
    bool onX = false;
    XWay x;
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

// ---- The X way --------------------------------------------------------------------------------

// The shift of an 8-bit channel mask, or -1 for any other mask.
int ChannelShift(unsigned long mask) {
    for (int shift = 0; shift <= 24; shift += 8) {
        if (mask == 0xFFul << shift) return shift;
    }
    return -1;
}

bool attachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

void FreeImage() {
    XWay& x = out.x;
    if (x.image == nullptr) return;
    if (x.shared) {
        // The server may still be reading the old pixels.
        XSync(x.display, False);
        XShmDetach(x.display, &x.shm);
        XSync(x.display, False);
        shmdt(x.shm.shmaddr);
    }
    x.image->data = nullptr;  // not Xlib's to free
    XDestroyImage(x.image);
    x.image = nullptr;
    x.shared = false;
}

// An image in memory shared with the server, marked for removal as soon as it is attached so
// that nothing of it outlives the process however it ends.
bool ShareImage(int w, int h) {
    XWay& x = out.x;
    x.image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, nullptr,
                              &x.shm, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (x.image == nullptr) return false;
    const size_t bytes = static_cast<size_t>(x.image->bytes_per_line) * static_cast<size_t>(h);
    x.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = x.shm.shmid < 0 ? nullptr : shmat(x.shm.shmid, nullptr, 0);
    // shmat says (void*)-1 for a failure: every bit set.
    if (at != nullptr && ~std::bit_cast<uintptr_t>(at) == 0) at = nullptr;
    x.shm.shmaddr = static_cast<char*>(at);
    bool attached = false;
    if (x.shm.shmaddr != nullptr) {
        x.shm.readOnly = False;
        attachFailed = false;
        XSync(x.display, False);
        int (*before)(Display*, XErrorEvent*) = XSetErrorHandler(NoteAttachError);
        // A server on another machine refuses the segment.
        attached =
            XShmAttach(x.display, &x.shm) != 0 && XSync(x.display, False) != 0 && !attachFailed;
        XSetErrorHandler(before);
    }
    if (x.shm.shmid >= 0) shmctl(x.shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (x.shm.shmaddr != nullptr) shmdt(x.shm.shmaddr);
        x.image->data = nullptr;
        XDestroyImage(x.image);
        x.image = nullptr;
        return false;
    }
    x.image->data = x.shm.shmaddr;
    x.shared = true;
    return true;
}

// The image at the window's size, the bars black, and the plan for the 4:3 area in it.
bool ResizeImage() {
    XWay& x = out.x;
    FreeImage();
    const int w = std::min(std::max(x.w, 1), scale::MAX_SIDE);
    const int h = std::min(std::max(x.h, 1), scale::MAX_SIDE);
    if (!x.canShare || !ShareImage(w, h)) {
        x.canShare = false;
        x.own.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        x.image = XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(x.own.data()), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, w * 4);
        if (x.image == nullptr) return false;
        // The pixels are in this machine's order; Xlib turns them round for a server of the
        // other.
        const uint32_t probe = 1;
        uint8_t first = 0;
        std::memcpy(&first, &probe, 1);
        x.image->byte_order = first == 1 ? LSBFirst : MSBFirst;
    }
    if (x.image->bits_per_pixel != 32 || x.image->bytes_per_line % 4 != 0) {
        FreeImage();
        return false;
    }
    for (int y = 0; y < h; ++y) {
        std::memset(x.image->data + static_cast<ptrdiff_t>(y) * x.image->bytes_per_line, 0,
                    static_cast<size_t>(w) * 4);
    }
    out.area = scale::Area(out.mode, w, h);
    if (out.area.w > 0 && out.area.h > 0) scale::MakePlan(out.area.w, out.area.h, plan);
    out.whole = true;
    return true;
}

void Put(int x0, int y0, int w, int h) {
    XWay& x = out.x;
    if (x.shared) {
        XShmPutImage(x.display, x.window, x.gc, x.image, x0, y0, x0, y0, static_cast<unsigned>(w),
                     static_cast<unsigned>(h), False);
    } else {
        XPutImage(x.display, x.window, x.gc, x.image, x0, y0, x0, y0, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    }
}

// Only the changed parts are put, and nothing is waited for: the server copies them out of the
// shared image in the order they were sent, and a part it copies late shows newer pixels that
// the next frame's parts, sent after them, cover in turn.
void XFrame() {
    XWay& x = out.x;
    if (out.window != nullptr) SDL_GetWindowSize(out.window, &x.w, &x.h);
    if (x.image == nullptr || x.w != x.image->width || x.h != x.image->height) {
        if (!ResizeImage()) return;
    }
    if (out.area.w <= 0 || out.area.h <= 0) return;
    const int n = FindChanges();
    if (n == 0) return;
    uint32_t colours[256];
    Colours(x.shifts[0], x.shifts[1], x.shifts[2], 0, colours);
    const ptrdiff_t pitch = x.image->bytes_per_line / 4;
    uint32_t* corner = reinterpret_cast<uint32_t*>(x.image->data) + out.area.y * pitch + out.area.x;
    // Parts next to each other are scaled and sent as one where that adds few pixels to what
    // they hold: each part costs a round of the scaler's set-up on every row and a request
    // the server pays for, both more than a few pixels.
    static view::Rect parts[scale::MAX_CHANGES];
    int m = 0;
    int64_t held = 0;
    for (int k = 0; k < n; ++k) {
        const view::Rect r = scale::Covered(plan, changes[k]);
        if (r.w == 0) continue;
        const int64_t area = int64_t{r.w} * r.h;
        if (m > 0) {
            const view::Rect& p = parts[m - 1];
            const int x0 = std::min(p.x, r.x);
            const int y0 = std::min(p.y, r.y);
            const int x1 = std::max(p.x + p.w, r.x + r.w);
            const int y1 = std::max(p.y + p.h, r.y + r.h);
            if (int64_t{x1 - x0} * (y1 - y0) * 4 <= (held + area) * 5) {
                parts[m - 1] = {x0, y0, x1 - x0, y1 - y0};
                held += area;
                continue;
            }
        }
        parts[m++] = r;
        held = area;
    }
    for (int k = 0; k < m; ++k) {
        const view::Rect& r = parts[k];
        scale::PicturePart(next->video, colours, plan, r, corner + r.y * pitch + r.x, pitch);
        if (!out.whole) Put(out.area.x + r.x, out.area.y + r.y, r.w, r.h);
    }
    if (out.whole) Put(0, 0, x.image->width, x.image->height);  // the bars too
    XFlush(x.display);
    Shown();
}

// A window of 24-bit colour; with direct, one of a DirectColor visual too, whose colour map
// SDL makes the identity, as it draws its own surface into it.
bool OpenXWay(Display* display, Window window, int w, int h, bool direct) {
    XWay& x = out.x;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0) return false;
    const int shifts[3] = {ChannelShift(a.visual->red_mask), ChannelShift(a.visual->green_mask),
                           ChannelShift(a.visual->blue_mask)};
    const bool colour =
        a.visual->c_class == TrueColor || (direct && a.visual->c_class == DirectColor);
    if (!colour || (a.depth != 24 && a.depth != 32) || shifts[0] < 0 || shifts[1] < 0 ||
        shifts[2] < 0) {
        return false;
    }
    x.display = display;
    x.window = window;
    x.visual = a.visual;
    x.depth = a.depth;
    std::memcpy(x.shifts, shifts, sizeof shifts);
    x.w = w > 0 ? w : a.width;
    x.h = h > 0 ? h : a.height;
    x.canShare = XShmQueryExtension(display) == True;
    x.gc = XCreateGC(display, window, 0, nullptr);
    return x.gc != nullptr;
}

void CloseXWay() {
    XWay& x = out.x;
    if (x.display == nullptr) return;
    FreeImage();
    if (x.gc != nullptr) XFreeGC(x.display, x.gc);
    x.gc = nullptr;
    XSync(x.display, False);
}

// The window's X side, when it has one.
bool OpenXOfWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return OpenXWay(info.info.x11.display, info.info.x11.window, w, h, true);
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
    if (SoftwareDisplay(window)) {
        if (OpenXOfWindow(window)) {
            out.onX = true;
            out.onSurface = true;
            return true;
        }
        if (OpenSurface()) {
            out.onSurface = true;
            return true;
        }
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
    if (out.onX) {
        XFrame();
    } else if (out.onSurface) {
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
    CloseXWay();
    CloseRenderer();  // the window's surface goes with the window
    out = Presenter{};
}

bool OpenX(Display* display, Window window) {
    out = Presenter{};
    out.mode = scale::Mode::SHARP;
    out.onX = OpenXWay(display, window, 0, 0, false);
    out.onSurface = out.onX;
    return out.onX;
}

void Resized(int w, int h) {
    out.x.w = w;
    out.x.h = h;
}

void Sync() {
    if (out.onX) XSync(out.x.display, False);
}

bool OnSurface() {
    return out.onSurface;
}

view::Rect PictureArea() {
    int w = 0;
    int h = 0;
    if (out.onX) {
        w = out.x.w;
        h = out.x.h;
    } else if (out.onSurface) {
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
