// Work screen, video mode, retrace and palette upload: everything between the drawing code
// and the VGA. Frames are drawn off screen and copied once per retrace, only the box that can
// differ from what video memory holds.
#include "display/display.h"
#include "platform/pc.h"

ScreenBytes WorkScreen = nullptr;

static constexpr DrawnBoxRecord NOTHING_DRAWN = {SCREEN_HEIGHT, -1, SCREEN_WIDTH, -1};
DrawnBoxRecord DrawnBox = NOTHING_DRAWN;
// The screen DrawnBox belongs to: the one cleared last.
static ScreenBytes ClearedScreen = nullptr;
// From this many columns on, the box's rows are cleared (and copied) whole, in one run.
static constexpr int16_t WHOLE_ROWS_FROM = 288;
// Where video memory may hold anything but 0: the box of the frame presented last, or the whole
// screen after a mode switch or a present of a screen whose box was not kept.
static constexpr DrawnBoxRecord WHOLE_SCREEN = {0, SCREEN_HEIGHT - 1, 0, SCREEN_WIDTH - 1};
static DrawnBoxRecord PresentedBox = WHOLE_SCREEN;

ScreenBytes AllocateWorkScreen() {
    void* block = AllocateBlock(WORK_SCREEN_BLOCK_BYTES);
    if (block == nullptr) RunError(RUN_ERROR_HEAP_OVERFLOW);
    // Starting on a paragraph of its own, the screen is named by its segment alone.
    uintptr_t start = PlaceWorkScreen(reinterpret_cast<uintptr_t>(block));
    ClearedScreen = nullptr;  // a new block may lie where an old screen was
    return static_cast<uint8_t*>(block) + (start - reinterpret_cast<uintptr_t>(block));
}

void SetVideoMode(uint8_t graphics) {
    BiosSetVideoMode(graphics == 1 ? VIDEO_MODE_GRAPHICS : VIDEO_MODE_TEXT);
    PresentedBox = WHOLE_SCREEN;
}

void ClearScreen(ScreenBytes screen) {
    ReachScreen(screen);
    ClearScreenBytes(screen);
    ClearedScreen = screen;
    DrawnBox = NOTHING_DRAWN;
}

void ClearDrawnArea(ScreenBytes screen) {
    if (screen != ClearedScreen) {
        ClearScreen(screen);
        return;
    }
    const DrawnBoxRecord b = DrawnBox;
    DrawnBox = NOTHING_DRAWN;
    if (b.top > b.bottom) return;
    ReachScreen(screen);
    const uint16_t rows = static_cast<uint16_t>(b.bottom - b.top + 1);
    const uint16_t first = static_cast<uint16_t>(b.top * SCREEN_WIDTH);
    if (b.right - b.left + 1 >= WHOLE_ROWS_FROM) {
        ClearScreenRun(screen, first, static_cast<uint16_t>(rows * SCREEN_WIDTH));
        return;
    }
    // Whole dwords, from the one holding the box's left column to the one holding its right.
    const uint16_t left = static_cast<uint16_t>(b.left & ~3);
    const uint16_t dwords = static_cast<uint16_t>(((b.right | 3) + 1 - left) >> 2);
    ClearScreenBox(screen, static_cast<uint16_t>(first + left), rows, dwords);
}

// Waits for bit 3 to read 0 and then 1: a call made during a retrace waits for the next one.
static void AwaitRetraceStart() {
    while ((PortIn(INPUT_STATUS_PORT) & RETRACE_BIT) != 0) {
    }
    while ((PortIn(INPUT_STATUS_PORT) & RETRACE_BIT) == 0) {
    }
}

void WaitRetrace() {
    AwaitRetraceStart();
}

// Outside the boxes of this frame and of the frame presented last, both the screen and video
// memory hold 0, so only the box around both is copied (the screen cleared last holds 0 outside
// DrawnBox, as ClearDrawnArea relies on too). Any other screen is copied whole.
void PresentScreen(ScreenBytes screen) {
    DrawnBoxRecord b = WHOLE_SCREEN;
    if (screen == ClearedScreen) {
        const DrawnBoxRecord d = DrawnBox;
        const DrawnBoxRecord p = PresentedBox;
        b = {d.top < p.top ? d.top : p.top, d.bottom > p.bottom ? d.bottom : p.bottom,
             d.left < p.left ? d.left : p.left, d.right > p.right ? d.right : p.right};
        PresentedBox = d;
    } else {
        PresentedBox = WHOLE_SCREEN;
    }
    if (b.top > b.bottom) {
        CopyToVideoMemory(screen, 0, 0, 0);
        return;
    }
    const uint16_t rows = static_cast<uint16_t>(b.bottom - b.top + 1);
    uint16_t left = static_cast<uint16_t>(b.left & ~3);
    uint16_t bytes = static_cast<uint16_t>((b.right | 3) + 1 - left);
    if (b.right - b.left + 1 >= WHOLE_ROWS_FROM) {
        left = 0;
        bytes = SCREEN_WIDTH;
    }
    const uint16_t first = static_cast<uint16_t>(b.top * SCREEN_WIDTH + left);
    CopyToVideoMemory(screen + first, first, rows, bytes);
}

void UploadPalette(const uint8_t* palette, uint16_t count, uint16_t first) {
    if (count == 0) return;
    AwaitRetraceStart();
    PortOut(DAC_WRITE_INDEX_PORT, static_cast<uint8_t>(first));
    // The DAC steps to the next entry after every third byte, so one burst loads them all.
    PortOutBlock(DAC_DATA_PORT, palette, static_cast<uint16_t>(3 * count));
}
