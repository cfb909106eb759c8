// Work screen, video mode, retrace and palette upload: everything between the drawing code
// and the VGA. Frames are drawn off screen and copied once per retrace, only the boxes that can
// differ from what video memory holds.
#include "display/display.h"
#include "platform/pc.h"

ScreenBytes WorkScreen = nullptr;

static constexpr DrawnBoxRecord NOTHING_DRAWN = {SCREEN_HEIGHT, -1, SCREEN_WIDTH, -1};
DrawnBoxRecord DrawnBox = NOTHING_DRAWN;
DrawnBoxRecord WarpBox = NOTHING_DRAWN;
// The screen the boxes belong to: the one cleared last.
static ScreenBytes ClearedScreen = nullptr;
// From this many columns on, a box's rows are cleared (and copied) whole, in one run.
static constexpr int16_t WHOLE_ROWS_FROM = 288;
// Where video memory may hold anything but 0: the boxes of the frame presented last, or the
// whole screen after a mode switch or a present of a screen whose boxes were not kept.
static constexpr DrawnBoxRecord WHOLE_SCREEN = {0, SCREEN_HEIGHT - 1, 0, SCREEN_WIDTH - 1};
static DrawnBoxRecord PresentedWarp = WHOLE_SCREEN, PresentedFill = NOTHING_DRAWN;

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
    PresentedWarp = WHOLE_SCREEN;
    PresentedFill = NOTHING_DRAWN;
}

void ClearScreen(ScreenBytes screen) {
    ReachScreen(screen);
    ClearScreenBytes(screen);
    ClearedScreen = screen;
    DrawnBox = NOTHING_DRAWN;
    WarpBox = NOTHING_DRAWN;
}

static bool Empty(const DrawnBoxRecord& b) {
    return b.top > b.bottom;
}

// The smallest box holding both (an empty one adds nothing).
static DrawnBoxRecord Hull(const DrawnBoxRecord& a, const DrawnBoxRecord& b) {
    return {a.top < b.top ? a.top : b.top, a.bottom > b.bottom ? a.bottom : b.bottom,
            a.left < b.left ? a.left : b.left, a.right > b.right ? a.right : b.right};
}

// Boxes that cover both a and b, in up to three bands of rows: two boxes that share no row or
// no column as they are, two that overlap as the rows above the second, the rows both share
// (the columns of both), and the rows below the first. Returns how many.
static uint8_t Cover(const DrawnBoxRecord& a, const DrawnBoxRecord& b, DrawnBoxRecord* out) {
    uint8_t n = 0;
    if (Empty(a) || Empty(b) || a.bottom < b.top || b.bottom < a.top || a.right < b.left ||
        b.right < a.left) {
        if (!Empty(a)) out[n++] = a;
        if (!Empty(b)) out[n++] = b;
        return n;
    }
    const DrawnBoxRecord& upper = a.top <= b.top ? a : b;
    const DrawnBoxRecord& other = a.top <= b.top ? b : a;
    const DrawnBoxRecord& lower = a.bottom >= b.bottom ? a : b;
    const int16_t shared = upper.bottom < other.bottom ? upper.bottom : other.bottom;
    if (upper.top < other.top) {
        out[n++] = {upper.top, static_cast<int16_t>(other.top - 1), upper.left, upper.right};
    }
    out[n++] = {other.top, shared, a.left < b.left ? a.left : b.left,
                a.right > b.right ? a.right : b.right};
    if (shared < lower.bottom) {
        out[n++] = {static_cast<int16_t>(shared + 1), lower.bottom, lower.left, lower.right};
    }
    return n;
}

// A box as the clear and the copy take it: rows from first on, each of bytes bytes, 320 apart:
// whole dwords from the one holding its left column to the one holding its right, or whole
// rows from WHOLE_ROWS_FROM columns on.
struct BoxRows {
    uint16_t first, rows, bytes;
};

static BoxRows RowsOf(const DrawnBoxRecord& b) {
    const uint16_t rows = static_cast<uint16_t>(b.bottom - b.top + 1);
    uint16_t left = static_cast<uint16_t>(b.left & ~3);
    uint16_t bytes = static_cast<uint16_t>((b.right | 3) + 1 - left);
    if (b.right - b.left + 1 >= WHOLE_ROWS_FROM) {
        left = 0;
        bytes = SCREEN_WIDTH;
    }
    return {static_cast<uint16_t>(b.top * SCREEN_WIDTH + left), rows, bytes};
}

static void ClearBox(ScreenBytes screen, const DrawnBoxRecord& b) {
    const BoxRows r = RowsOf(b);
    if (r.bytes == SCREEN_WIDTH) {
        ClearScreenRun(screen, r.first, static_cast<uint16_t>(r.rows * SCREEN_WIDTH));
    } else {
        ClearScreenBox(screen, r.first, r.rows, static_cast<uint16_t>(r.bytes >> 2));
    }
}

void ClearDrawnArea(ScreenBytes screen) {
    if (screen != ClearedScreen) {
        ClearScreen(screen);
        return;
    }
    const DrawnBoxRecord w = WarpBox, f = DrawnBox;
    WarpBox = NOTHING_DRAWN;
    DrawnBox = NOTHING_DRAWN;
    if (Empty(w) && Empty(f)) return;
    ReachScreen(screen);
    DrawnBoxRecord boxes[3];
    const uint8_t n = Cover(w, f, boxes);
    for (uint8_t k = 0; k < n; ++k) ClearBox(screen, boxes[k]);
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

static void CopyBox(ScreenBytes screen, const DrawnBoxRecord& b) {
    const BoxRows r = RowsOf(b);
    CopyToVideoMemory(screen + r.first, r.first, r.rows, r.bytes);
}

// Outside the boxes of this frame and of the frame presented last, both the screen and video
// memory hold 0, so only those boxes are copied: the warp's two as one, the fill's two as one,
// and those two as Cover takes them. (The screen cleared last holds 0 outside its boxes,
// as ClearDrawnArea relies on too.) Any other screen is copied whole.
void PresentScreen(ScreenBytes screen) {
    if (screen != ClearedScreen) {
        CopyBox(screen, WHOLE_SCREEN);
        PresentedWarp = WHOLE_SCREEN;
        PresentedFill = NOTHING_DRAWN;
    } else {
        const DrawnBoxRecord w = Hull(PresentedWarp, WarpBox), f = Hull(PresentedFill, DrawnBox);
        PresentedWarp = WarpBox;
        PresentedFill = DrawnBox;
        DrawnBoxRecord boxes[3];
        const uint8_t n = Cover(w, f, boxes);
        for (uint8_t k = 0; k < n; ++k) CopyBox(screen, boxes[k]);
    }
    PresentVideoMemory();
}

void UploadPalette(const uint8_t* palette, uint16_t count, uint16_t first) {
    if (count == 0) return;
    AwaitRetraceStart();
    PortOut(DAC_WRITE_INDEX_PORT, static_cast<uint8_t>(first));
    // The DAC steps to the next entry after every third byte, so one burst loads them all.
    PortOutBlock(DAC_DATA_PORT, palette, static_cast<uint16_t>(3 * count));
}
