// The web backend: the intro on the page's main thread, the virtual PC's clock kept to the
// page's, control given back to the browser whenever the program waits (Asyncify unwinds the
// program's stack there and rewinds it when the browser wakes it). Keys come from the page's
// keyboard events, held as the window holds them (a tap's release no sooner than a frame
// after its press), turned into set-1 scan codes and served in order with the timer's ticks;
// video memory is drawn through the colour table whenever a frame has been copied in, scaled
// the window's sharp way onto a canvas as large as the page in device pixels: only what changed
// since the frame the canvas shows, found and scaled as the window does, the whole picture
// when the canvas may show something else (the first frame, a new size, a return from a hidden
// tab; a new run is a new instance, which starts with the whole picture). kulvo.html?capture=N
// runs in free virtual time instead, exactly as kulvo-capture does, and hands frame N to the
// page; kulvo.html?show=N runs the same way to frame N and keeps it on screen.
#include "platform/web/page.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "driver/interrupt_services.h"
#include "platform/pc.h"
#include "platform/view/pc_keys.h"
#include "platform/view/scale.h"
#include "platform/vpc/backend.h"

// ---- The page's side (kulvo.html's KulvoPage) --------------------------------------------------

// clang-format off
EM_JS(double, PageClockMs, (), { return performance.now(); });
EM_JS(uint32_t, PageProgramFileSize, (), { return KulvoPage.programFile.length; });
EM_JS(void, PageCopyProgramFile, (uint8_t* into), { HEAPU8.set(KulvoPage.programFile, into); });
EM_JS(uint32_t, PageCaptureFrame, (), { return KulvoPage.captureFrame; });
EM_JS(uint32_t, PageShowFrame, (), { return KulvoPage.showFrame; });
EM_JS(void, PageCapture, (const uint8_t* video, const uint8_t* dac), {
    KulvoPage.capture(HEAPU8.subarray(video, video + 64000), HEAPU8.subarray(dac, dac + 768));
});
EM_JS(int, PageCanvasWidth, (), { return KulvoPage.canvasWidth(); });
EM_JS(int, PageCanvasHeight, (), { return KulvoPage.canvasHeight(); });
EM_JS(void, PageDraw, (const uint8_t* rgba, int w, int h, int x, int y, const int32_t* parts,
                      int count, double frames), {
    KulvoPage.draw(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, x, y,
                   HEAP32.subarray(parts >> 2, (parts >> 2) + count * 4), frames);
});
EM_JS(void, PageHeld, (double frame), { KulvoPage.held(frame); });
EM_JS(void, PageShowMode, (int mode), { KulvoPage.showMode(mode); });
EM_JS(void, PageConsoleLine, (const uint8_t* text, int length), {
    KulvoPage.consoleLine(HEAPU8.subarray(text, text + length));
});
EM_JS(void, PageEnded, (int code), { KulvoPage.ended(code); });
EM_JS(void, PageFailed, (const char* message), { KulvoPage.failed(UTF8ToString(message)); });
// clang-format on

namespace page {

uint64_t Clock() {
    return static_cast<uint64_t>(PageClockMs() * 1e6);
}
void Yield(uint32_t ms) {
    emscripten_sleep(ms);
}
uint32_t ProgramFileSize() {
    return PageProgramFileSize();
}
void CopyProgramFile(uint8_t* into) {
    PageCopyProgramFile(into);
}
uint32_t CaptureFrame() {
    return PageCaptureFrame();
}
uint32_t ShowFrame() {
    return PageShowFrame();
}
void Capture(const uint8_t* videoMemory, const uint8_t* dacLevels) {
    PageCapture(videoMemory, dacLevels);
}
void CanvasSize(int* width, int* height) {
    *width = PageCanvasWidth();
    *height = PageCanvasHeight();
}
void Draw(const uint8_t* rgba, int width, int height, int x, int y, const view::Rect* parts,
          int count, uint64_t frames) {
    static_assert(sizeof(view::Rect) == 4 * sizeof(int32_t), "x, y, w, h as four words");
    PageDraw(rgba, width, height, x, y, reinterpret_cast<const int32_t*>(parts), count,
             static_cast<double>(frames));
}
void Held(uint64_t frame) {
    PageHeld(static_cast<double>(frame));
}
void ShowMode(uint8_t mode) {
    PageShowMode(mode);
}
void ConsoleLine(const uint8_t* text, uint16_t length) {
    PageConsoleLine(text, length);
}
void Ended(int code) {
    PageEnded(code);
}
void Failed(const char* message) {
    PageFailed(message);
}

}  // namespace page

namespace {

constexpr uint8_t ESC_PRESSED = 0x01;
constexpr uint64_t MS = 1'000'000;
// While frames keep coming, a colour change waits for the next frame (at most about 25 ms):
// the pulse moves one level every 50 ms. Without frames it is shown at once.
constexpr uint64_t FRAMES_FLOWING = 60 * MS;
// In free virtual time the browser still gets a turn this often, so the page stays alive.
constexpr uint64_t CAPTURE_YIELD = 100 * MS;

struct Backend {
    uint32_t captureFrame = 0;
    uint32_t showFrame = 0;  // both 0: real time
    uint64_t epoch = 0;      // page clock at the machine's reset
    uint64_t lastFrame = 0;
    uint64_t lastYield = 0;
    // The page's key events, waiting to be served, and the hold they are served through.
    view::KeyHold::Event keys[256] = {};
    uint8_t keyHead = 0;
    uint8_t keyTail = 0;
    view::KeyHold hold;
    // The canvas as last drawn on, where the picture goes on it, and the picture scaled.
    int canvasW = -1;
    int canvasH = -1;
    view::Rect area{0, 0, 0, 0};
    uint32_t* scaled = nullptr;
    // The frame the canvas shows, with its colour table, unless whole: then the canvas may
    // show anything, and the next frame is drawn whole.
    bool whole = true;
    uint8_t shownVideo[host::SCREEN_BYTES] = {};
    uint8_t shownLevels[host::COLOUR_LEVELS] = {};
};
Backend backend;
scale::Plan plan;
// What of the picture changed, in source pixels, and the canvas pixels drawn for it.
view::Rect changes[scale::MAX_CHANGES];
view::Rect parts[scale::MAX_CHANGES];

bool FreeRun() {
    return backend.captureFrame != 0 || backend.showFrame != 0;
}

uint64_t MachineClock() {
    return page::Clock() - backend.epoch;
}

// Video memory through the colour table, scaled as the window scales it (whole multiples, then
// a linear fit to the 4:3 area) onto the canvas, where it differs from the frame shown there;
// the page keeps the bars around it black.
void DrawScreen() {
    int w = 0;
    int h = 0;
    page::CanvasSize(&w, &h);
    if (w != backend.canvasW || h != backend.canvasH) {
        backend.canvasW = w;
        backend.canvasH = h;
        backend.area = scale::Area(scale::Mode::SHARP, w, h);
        scale::MakePlan(backend.area.w, backend.area.h, plan);
        std::free(backend.scaled);
        backend.scaled = nullptr;
        const size_t pixels = static_cast<size_t>(plan.w) * static_cast<size_t>(plan.h);
        if (pixels == 0) return;
        backend.scaled = static_cast<uint32_t*>(std::malloc(pixels * sizeof(uint32_t)));
        if (backend.scaled == nullptr) host::HostFailure("no memory for the page's picture");
        backend.whole = true;
    }
    if (backend.scaled == nullptr) return;
    const uint8_t* video = host::VideoMemory();
    const uint8_t* levels = host::DacLevels();
    int n = 1;
    if (backend.whole) {
        changes[0] = {0, 0, scale::SOURCE_WIDTH, scale::SOURCE_HEIGHT};
    } else {
        n = scale::FindChanges(backend.shownVideo, video, backend.shownLevels, levels, changes);
    }
    // The canvas's byte order, R G B A, as one little-endian word: blends keep each lane apart,
    // so the scaler works on these as on 0x00RRGGBB.
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k] = 0xFF000000u | uint32_t{host::WidenLevel(levels[k * 3 + 2])} << 16 |
                     uint32_t{host::WidenLevel(levels[k * 3 + 1])} << 8 |
                     host::WidenLevel(levels[k * 3]);
    }
    int m = 0;
    for (int k = 0; k < n; ++k) {
        const view::Rect r = scale::Covered(plan, changes[k]);
        if (r.w == 0) continue;
        scale::PicturePart(video, colours, plan, r, backend.scaled + r.y * plan.w + r.x, plan.w);
        parts[m++] = r;
    }
    page::Draw(reinterpret_cast<const uint8_t*>(backend.scaled), plan.w, plan.h, backend.area.x,
               backend.area.y, parts, m, host::Presents());
    std::memcpy(backend.shownVideo, video, sizeof backend.shownVideo);
    std::memcpy(backend.shownLevels, levels, sizeof backend.shownLevels);
    backend.whole = false;
}

class PageDisplay final : public host::Display {
  public:
    void ModeChanged(uint8_t mode) override {
        // The page clears the canvas for the new mode.
        page::ShowMode(mode);
        backend.whole = true;
        if (mode == VIDEO_MODE_GRAPHICS) DrawScreen();
    }
    void FrameWritten() override {
        backend.lastFrame = MachineClock();
        DrawScreen();
        const uint64_t frame = host::Presents();
        if (backend.captureFrame != 0 && frame == backend.captureFrame) {
            page::Capture(host::VideoMemory(), host::DacLevels());
            // As kulvo-capture does: Esc right after the frame wanted.
            host::PressKey(ESC_PRESSED);
        }
        if (backend.showFrame != 0 && frame == backend.showFrame) {
            // The frame stays: the machine stops here, and the page alone runs on (a resize
            // redraws it through KulvoRedraw).
            page::Held(frame);
            for (;;) page::Yield(1000);
        }
    }
    void PaletteChanged() override {
        if (MachineClock() - backend.lastFrame > FRAMES_FLOWING) DrawScreen();
    }
};
PageDisplay display;

// Every key event the page has handed over since the last look, in the order they came, and
// the held ones that have fallen due. A press counts from now, when the program sees it.
void ServeKeys() {
    view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
    const uint64_t now = page::Clock();
    while (backend.keyTail != backend.keyHead) {
        const view::KeyHold::Event& key = backend.keys[backend.keyTail++];
        host::PressHeldKeys(due, backend.hold.Add(key.usage, key.release, now, due));
    }
    host::PressHeldKeys(due, backend.hold.Due(now, due));
}

// Real time: the machine's clock goes no faster than the page's; the browser runs meanwhile.
uint64_t KeepToPageClock(uint64_t t) {
    for (;;) {
        ServeKeys();
        const uint64_t now = MachineClock();
        if (now >= t) return now;
        // The browser wakes us no sooner than it likes (a few ms); the ticks that have fallen
        // due by then are served at once, each on its own and in order.
        page::Yield(static_cast<uint32_t>((t - now + MS - 1) / MS));
    }
}

// Capture and show: virtual time as fast as it goes; keys from the page would change the frames.
uint64_t RunFreely(uint64_t t) {
    const uint64_t now = page::Clock();
    if (now - backend.lastYield > CAPTURE_YIELD) {
        page::Yield(0);
        backend.lastYield = page::Clock();
    }
    return t;
}

}  // namespace

// A key event on the page: its USB HID usage (what KeyboardEvent.code names) and whether it was
// a release. Kept until the program next waits, when it is served through the key hold.
extern "C" EMSCRIPTEN_KEEPALIVE void KulvoKey(int usage, int release) {
    if (FreeRun()) return;
    // Nothing more, should the page outrun the program.
    if (static_cast<uint8_t>(backend.keyHead + 1) == backend.keyTail) return;
    backend.keys[backend.keyHead++] = {static_cast<uint16_t>(usage), release != 0};
}

// The canvas has a new size (the window's, or the device pixels'), or the page comes back from
// a hidden tab: the whole picture drawn anew on it, if the program shows one.
extern "C" EMSCRIPTEN_KEEPALIVE void KulvoRedraw() {
    backend.whole = true;
    if (host::VideoMode() == VIDEO_MODE_GRAPHICS) DrawScreen();
}

int main() {
    backend.captureFrame = page::CaptureFrame();
    backend.showFrame = page::ShowFrame();
    const uint32_t freeFrame = backend.captureFrame != 0 ? backend.captureFrame : backend.showFrame;
    host::Options options;
    // A frame lasts 51 ticks of 596 input clocks; room for start-up and shutdown around them.
    constexpr uint64_t FRAME_NS = uint64_t{FRAME_INPUT_CLOCKS} * 1000000000ull / TIMER_INPUT_HZ + 1;
    options.virtualLimit =
        freeFrame != 0 ? (freeFrame + 1000ull) * FRAME_NS + 60'000 * MS : ~uint64_t{0};
    host::Reset(options);
    backend.epoch = page::Clock();
    backend.lastYield = backend.epoch;
    host::SetDisplay(&display);
    host::SetPacer(FreeRun() ? RunFreely : KeepToPageClock);
    ProgramEntry();
    // Returning from the entry point ends the process like DOS function 4Ch with code 0.
    ExitProcess(0);
}
