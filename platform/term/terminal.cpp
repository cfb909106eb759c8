// The terminal backend. The terminal's side runs on the process's main thread: it reads keys,
// follows the terminal's size and draws frames; the program runs on a thread of its own, the
// timer on a third. Entering the graphics mode puts the terminal in raw mode on its alternate
// screen with the cursor hidden; leaving it (or the program's end, or the terminal's loss)
// puts back what was there, before the program writes its exit text.
//
// Before the program starts the terminal is asked what it can show (pixels.h): the picture is
// then drawn in sixel images or the kitty protocol's image where it answers that it shows
// them, in half blocks otherwise; a terminal that answers nothing is waited for a short while.
//
// Frames are drawn from video memory when the program has written one, only the cells that
// changed (or the pixels' rows and rectangles), each frame in one write to an output of the
// terminal's own that does not block (platform/os/: the system's calls are there). What the
// terminal does not take at once is finished before anything newer is drawn, and the frames
// written meanwhile are left out: a slow link shows fewer frames, never a slower intro, and no
// more than one frame ever waits.
#include "platform/term/terminal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/term/encode.h"
#include "platform/term/key_decoder.h"
#include "platform/term/terminfo.h"
#include "platform/view/pc_keys.h"
#include "platform/view/shrink.h"
#include "platform/vpc/backend.h"

namespace {

constexpr int LONGEST_WAIT_MS = 100;
// Leaving the alternate screen waits this long at most for a terminal that takes nothing.
constexpr int LEAVE_WAIT_MS = 2000;
// While frames keep coming a colour change waits for the next frame, as in the window.
constexpr uint64_t FRAMES_FLOWING_NS = 60'000'000;
constexpr int MAX_COLUMNS = shrink::MAX_SIDE;
constexpr int MAX_ROWS = shrink::MAX_SIDE / 2;

// The answers to the questions are waited for this long at most: a terminal that answers
// nothing (or too late, when the answers are taken out of the keys) gets half blocks.
constexpr int ANSWER_WAIT_MS = 400;

constexpr char ENTER[] = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[0m\x1B[2J";
// In pixels the screen around the picture is black.
constexpr char CLEAR_BLACK[] = "\x1B[0;40m\x1B[2J";
// Sixel scrolling on: the images are placed at the cursor (none reaches the last row, where it
// would scroll the screen).
constexpr char SIXEL_AT_CURSOR[] = "\x1B[?80l";
constexpr char LEAVE[] = "\x1B[0m\x1B[?7h\x1B[?25h\x1B[?1049l";

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Woken from the program's thread and the timer's.
void Wake() {
    os::WakeTerminal();
}

struct Terminal {
    bool raw = false;
    term::Colours mode = term::Colours::TRUE_COLOUR;
    term::Glyphs glyphs = term::Glyphs::HALF_BLOCKS;
    term::Pixels pixels = term::Pixels::BLOCKS;
    term::AnswerFilter answers;
    term::CellGrid cellGrid;
    term::Sixel sixel;
    term::Kitty kitty;

    int columns = 0;
    int rows = 0;
    view::Rect fit{0, 0, 0, 0};
    std::unique_ptr<shrink::Axis> across = std::make_unique<shrink::Axis>();
    std::unique_ptr<shrink::Axis> down = std::make_unique<shrink::Axis>();
    std::vector<uint32_t> picture;
    std::vector<uint32_t> grid;
    std::vector<term::Cell> next;
    std::vector<term::Cell> shown;
    std::string frame;
    size_t written = 0;  // of frame

    term::KeyDecoder decoder;
    view::KeyHold hold;

    // From the program's thread and the timer's.
    std::atomic<bool> frameReady{false};
    std::atomic<bool> coloursReady{false};
    std::atomic<uint64_t> lastFrame{0};
    std::atomic<bool> programEnded{false};
    // A mode change waits until the terminal's side has acted on it.
    std::mutex lock;
    std::condition_variable changed;
    int wantedMode = -1;  // under lock; -1 once acted on
};

Terminal tty;

// The terminal is gone (hung up, closed): nothing can be shown or put back there any more, so
// the process ends at once.
[[noreturn]] void Lost() {
    os::PutTerminalBackAtOnce(nullptr, 0);  // in case it is still there after all
    std::fputs("kulvo: the terminal went away\n", stderr);
    std::_Exit(1);
}

// Writes what is left of the frame as far as the terminal takes it now; true when all of it
// is out.
bool Flush() {
    while (tty.written < tty.frame.size()) {
        const int64_t n =
            os::WriteTerminal(tty.frame.data() + tty.written, tty.frame.size() - tty.written);
        if (n == 0) return false;
        if (n < 0) Lost();
        tty.written += static_cast<size_t>(n);
    }
    tty.frame.clear();
    tty.written = 0;
    return true;
}

// Flush, waiting up to ms for the terminal to take it all.
bool FlushWithin(int ms) {
    const uint64_t until = NowNs() + static_cast<uint64_t>(ms) * 1'000'000;
    while (!Flush()) {
        const uint64_t now = NowNs();
        if (now >= until) return false;
        os::WaitTerminal(false, true, static_cast<int>((until - now) / 1'000'000 + 1));
    }
    return true;
}

// The picture in pixels made afresh for the terminal's grid: every pixel drawn again.
void FitPixels() {
    const term::Answers& got = tty.answers.Got();
    if (tty.pixels == term::Pixels::SIXEL) {
        tty.sixel.Resize(tty.cellGrid, got.maxWidth, got.maxHeight, got.registers);
    } else if (tty.pixels == term::Pixels::KITTY) {
        tty.kitty.Resize(tty.cellGrid);
    }
}

void ReadSize() {
    int c = 80;  // where the terminal does not say
    int r = 24;
    int pw = 0;  // pixels, where it says
    int ph = 0;
    os::TerminalSize(&c, &r, &pw, &ph);
    const term::CellGrid grid = term::MakeGrid(c, r, pw, ph, tty.answers.Got());
    if (tty.pixels != term::Pixels::BLOCKS &&
        (grid.columns != tty.cellGrid.columns || grid.rows != tty.cellGrid.rows ||
         grid.cellWidth != tty.cellGrid.cellWidth || grid.cellHeight != tty.cellGrid.cellHeight)) {
        tty.cellGrid = grid;
        FitPixels();
        if (tty.raw) {
            // What the terminal kept of the old picture is cleared: all of it comes again.
            if (tty.pixels == term::Pixels::KITTY) tty.frame += term::KITTY_DELETE;
            tty.frame += CLEAR_BLACK;
        }
    }
    c = c > MAX_COLUMNS ? MAX_COLUMNS : c;
    r = r > MAX_ROWS ? MAX_ROWS : r;
    if (c == tty.columns && r == tty.rows) return;
    tty.columns = c;
    tty.rows = r;
    tty.fit = term::PicturePlace(tty.glyphs, c, r);
    shrink::MakeAxis(shrink::SOURCE_WIDTH, tty.fit.w, *tty.across);
    shrink::MakeAxis(shrink::SOURCE_HEIGHT, tty.fit.h, *tty.down);
    const size_t cells = static_cast<size_t>(c) * static_cast<size_t>(r);
    tty.picture.assign(static_cast<size_t>(tty.fit.w) * static_cast<size_t>(tty.fit.h), 0);
    tty.grid.assign(static_cast<size_t>(c) * static_cast<size_t>(term::PixelRows(tty.glyphs, r)),
                    0);
    tty.next.assign(cells, term::Cell{0, 0});
    // Whatever the terminal made of the old picture on resizing, every cell is drawn afresh.
    tty.shown.assign(cells, term::UNKNOWN_CELL);
}

// Video memory through the colour table, shrunk to the terminal, as the changes to append.
void Draw() {
    static uint8_t video[host::SCREEN_BYTES];
    static uint8_t levels[host::COLOUR_LEVELS];
    host::CopyScreen(video, levels);
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(levels, k);
    if (tty.pixels == term::Pixels::SIXEL) {
        tty.sixel.Frame(video, colours, tty.frame);
        return;
    }
    if (tty.pixels == term::Pixels::KITTY) {
        tty.kitty.Frame(video, colours, tty.frame);
        return;
    }
    if (tty.fit.w > 0 && tty.fit.h > 0) {
        shrink::Box(video, colours, *tty.across, *tty.down, tty.picture.data());
    }
    // The picture in its place on the grid of pixels, black bars around it.
    for (int y = 0; y < tty.fit.h; ++y) {
        std::memcpy(&tty.grid[static_cast<size_t>(tty.fit.y + y) * tty.columns + tty.fit.x],
                    &tty.picture[static_cast<size_t>(y) * tty.fit.w],
                    static_cast<size_t>(tty.fit.w) * sizeof(uint32_t));
    }
    term::MakeCells(tty.grid.data(), tty.columns, tty.rows, tty.mode, tty.glyphs, tty.next.data());
    term::Encode(tty.next.data(), tty.shown.data(), tty.columns, tty.rows, tty.mode, tty.frame);
}

// What a forced end writes (the kitty picture's deletion where there is one, then LEAVE), made
// before its handler can run, for the handler may build nothing.
char atOnce[128];
size_t atOnceLength = 0;

// A quit signal repeated while the program is stuck ends the process from inside its handler:
// the terminal is put back there, with calls that are safe in a handler.
void PutBackAtOnce() {
    os::PutTerminalBackAtOnce(atOnce, atOnceLength);
}

// The alternate screen, cleared, the cursor hidden, and every cell drawn afresh.
void DrawAfresh() {
    tty.frame += ENTER;
    if (tty.pixels != term::Pixels::BLOCKS) {
        tty.frame += CLEAR_BLACK;
        if (tty.pixels == term::Pixels::SIXEL) tty.frame += SIXEL_AT_CURSOR;
        FitPixels();
    }
    tty.shown.assign(tty.shown.size(), term::UNKNOWN_CELL);
    tty.frameReady = true;
}

// Keys typed while the answers were awaited, for the decoder once the program runs.
uint8_t early[64];
size_t earlyCount = 0;

void Feed(const uint8_t* bytes, size_t n);

void Enter() {
    if (tty.raw) return;
    const size_t kitty = tty.pixels == term::Pixels::KITTY ? std::strlen(term::KITTY_DELETE) : 0;
    static_assert(sizeof LEAVE <= sizeof atOnce / 2, "room for the kitty deletion");
    atOnceLength = kitty <= sizeof atOnce - sizeof LEAVE ? kitty : 0;
    std::memcpy(atOnce, term::KITTY_DELETE, atOnceLength);
    std::memcpy(atOnce + atOnceLength, LEAVE, sizeof LEAVE - 1);
    atOnceLength += sizeof LEAVE - 1;
    host::SetForcedEnd(PutBackAtOnce);
    os::SetTerminalRaw();
    tty.raw = true;
    DrawAfresh();
    if (earlyCount > 0) {
        Feed(early, earlyCount);
        earlyCount = 0;
    }
}

void Leave() {
    if (!tty.raw) return;
    // The frame on its way is finished first: cut short, it could end inside a sequence.
    FlushWithin(LEAVE_WAIT_MS);
    tty.frame.clear();
    // The pictures go with the screen they were on.
    if (tty.pixels == term::Pixels::KITTY) tty.frame += term::KITTY_DELETE;
    if (tty.pixels != term::Pixels::BLOCKS) tty.frame += "\x1B[0m\x1B[2J";
    tty.frame += LEAVE;
    tty.written = 0;
    FlushWithin(LEAVE_WAIT_MS);
    tty.frame.clear();
    tty.written = 0;
    os::PutTerminalBack();
    host::SetForcedEnd(nullptr);
    tty.raw = false;
}

// Job control, as in any full-screen terminal program. A stop asked for (Ctrl+Z, which raw mode
// delivers as a byte, or SIGTSTP) puts the terminal back as it was and then stops the process
// with the signal's own action; continued, it takes raw mode, the alternate screen and a whole
// new picture again. The program's thread and the timer's stop with the process, and the ticks
// they missed are given up as on a busy PC (the timer's lag rule), not served in a burst. The
// handlers only note the signal and wake the terminal's side, which acts on it (TerminalNews).
// Ignored when the process started (a shell without job control, or Windows, which has none):
// it stays so, and Ctrl+Z is a key like any other.
bool stopsIgnored = false;
bool stopJob = false;  // Ctrl+Z read: the whole job stops, as the key does outside raw mode

// Stops with the terminal as it was before; back here once continued.
void Stop(bool wholeJob) {
    const bool wasRaw = tty.raw;
    Leave();
    os::StopForJobControl(wholeJob);
    ReadSize();  // the terminal may have been resized meanwhile
    if (wasRaw) Enter();
}

// Continued after a stop that was not asked for here (SIGSTOP): the shell may have changed the
// terminal's settings and screen meanwhile.
void TakeContinue() {
    if (!tty.raw) return;
    os::SetTerminalRaw();
    ReadSize();
    DrawAfresh();
}

class TerminalDisplay final : public host::Display {
  public:
    void ModeChanged(uint8_t mode) override {
        // The program goes on only once the terminal is in the mode: its exit text, written
        // next, must land on the normal screen.
        std::unique_lock<std::mutex> lock(tty.lock);
        tty.wantedMode = mode;
        Wake();
        tty.changed.wait(lock, [] { return tty.wantedMode < 0; });
    }
    void FrameWritten() override {
        tty.lastFrame = NowNs();
        tty.frameReady = true;
        Wake();
    }
    void PaletteChanged() override {
        if (!ShowsColourChangesAtOnce()) return;
        tty.coloursReady = true;
        Wake();
    }
    bool ShowsColourChangesAtOnce() override { return NowNs() - tty.lastFrame > FRAMES_FLOWING_NS; }
};

// A key from the terminal as the presses and releases a PC keyboard would send: the modifiers
// down around the key, each release held back as the window holds them.
void Press(const term::Key& key, uint64_t now) {
    if (key.usage == 0x06 && key.modifiers == term::CTRL) {
        host::RequestQuit();  // Ctrl+C, which raw mode delivers as a byte rather than SIGINT
        return;
    }
    if (key.usage == 0x1D && key.modifiers == term::CTRL && !stopsIgnored) {
        stopJob = true;  // Ctrl+Z
        return;
    }
    constexpr uint16_t MODIFIER_USAGES[3] = {0xE1, 0xE2, 0xE0};  // shift, alt, ctrl
    constexpr uint8_t MODIFIER_BITS[3] = {term::SHIFT, term::ALT, term::CTRL};
    view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
    for (int k = 0; k < 3; ++k) {
        if ((key.modifiers & MODIFIER_BITS[k]) == 0) continue;
        host::PressHeldKeys(due, tty.hold.Add(MODIFIER_USAGES[k], false, now, due));
    }
    host::PressHeldKeys(due, tty.hold.Add(key.usage, false, now, due));
    host::PressHeldKeys(due, tty.hold.Add(key.usage, true, now, due));
    for (int k = 2; k >= 0; --k) {
        if ((key.modifiers & MODIFIER_BITS[k]) == 0) continue;
        host::PressHeldKeys(due, tty.hold.Add(MODIFIER_USAGES[k], true, now, due));
    }
}

void Feed(const uint8_t* bytes, size_t n) {
    const uint64_t now = NowNs();
    term::Key keys[term::KeyDecoder::MAX_KEYS];
    const int count = tty.decoder.Feed(bytes, n, now, keys);
    for (int k = 0; k < count; ++k) Press(keys[k], now);
}

void ReadKeys() {
    uint8_t bytes[term::KeyDecoder::MAX_KEYS / 2];
    const int64_t n = os::ReadTerminal(bytes, sizeof bytes);
    if (n == 0) return;
    if (n < 0) Lost();  // end of input or EIO: the terminal hung up
    // An answer that came too late is no key.
    uint8_t keys[sizeof bytes];
    Feed(keys, tty.answers.Feed(bytes, static_cast<size_t>(n), keys));
}

// Asks the terminal what it shows and waits for the answers: until the device attributes
// come, ANSWER_WAIT_MS at most. Raw mode keeps the answers from being echoed; it stays on
// where they have not come, for an answer that comes later.
void Ask() {
    os::SetTerminalRaw();
    const uint64_t until = NowNs() + ANSWER_WAIT_MS * 1'000'000ull;
    const auto msLeft = [until] {
        const uint64_t now = NowNs();
        return now >= until ? -1 : static_cast<int>((until - now) / 1'000'000 + 1);
    };
    const size_t length = std::strlen(term::QUESTIONS);
    for (size_t sent = 0; sent < length;) {
        const int64_t n = os::WriteTerminal(term::QUESTIONS + sent, length - sent);
        if (n < 0) Lost();
        sent += static_cast<size_t>(n);
        if (sent < length && (msLeft() < 0 || os::WaitTerminal(false, true, msLeft()) == 0)) return;
    }
    while (!tty.answers.Got().attributes) {
        const int ms = msLeft();
        if (ms < 0) return;
        if ((os::WaitTerminal(true, false, ms) & os::TERMINAL_KEYS) == 0) continue;
        uint8_t bytes[256];
        const int64_t n = os::ReadTerminal(bytes, sizeof bytes);
        if (n == 0) continue;
        if (n < 0) Lost();
        uint8_t keys[sizeof bytes];
        const size_t k = tty.answers.Feed(bytes, static_cast<size_t>(n), keys);
        for (size_t i = 0; i < k && earlyCount < sizeof early; ++i) early[earlyCount++] = keys[i];
    }
    os::PutTerminalBack();
}

// How the picture is drawn: as forced, or by the answers. False, with the line written, for
// a way the terminal plainly cannot draw.
bool ChoosePixels(const term::Pixels* forced) {
    if (forced != nullptr && *forced == term::Pixels::BLOCKS) return true;
    Ask();
    const term::Answers& got = tty.answers.Got();
    if (forced == nullptr) {
        tty.pixels = term::Choose(got);
    } else {
        tty.pixels = *forced;
        const bool sixel = *forced == term::Pixels::SIXEL;
        // Said plainly: attributes without 4, or no answer to the kitty query before them.
        if (got.attributes && (sixel ? !got.sixel : !got.kitty)) {
            std::fprintf(stderr, "kulvo: --terminal=%s: the terminal says it does not show %s\n",
                         sixel ? "sixel" : "kitty",
                         sixel ? "sixel images" : "the kitty graphics protocol");
            return false;
        }
    }
    ReadSize();
    if (tty.pixels == term::Pixels::SIXEL && tty.sixel.Area().w <= 0) {
        if (forced != nullptr) {
            std::fputs("kulvo: --terminal=sixel: the terminal does not say its size in pixels\n",
                       stderr);
            return false;
        }
        tty.pixels = term::Pixels::BLOCKS;
    }
    return true;
}

// Acts on a mode change the program waits for.
void TakeModeChange() {
    std::lock_guard<std::mutex> lock(tty.lock);
    if (tty.wantedMode < 0) return;
    if (tty.wantedMode == VIDEO_MODE_GRAPHICS) {
        Enter();
    } else {
        Leave();
    }
    tty.wantedMode = -1;
    tty.changed.notify_all();
}

int Timeout(uint64_t now) {
    uint64_t until = now + LONGEST_WAIT_MS * 1'000'000ull;
    for (const uint64_t due : {tty.hold.NextDue(), tty.decoder.Deadline()}) {
        if (due != 0 && due < until) until = due < now ? now : due;
    }
    return static_cast<int>((until - now + 999'999) / 1'000'000);
}

void RunTerminal() {
    while (!tty.programEnded) {
        const bool waiting = !tty.frame.empty();
        const unsigned ready = os::WaitTerminal(tty.raw, waiting, Timeout(NowNs()));
        TakeModeChange();
        const unsigned news = os::TerminalNews();
        if ((news & os::TERMINAL_CONTINUED) != 0) TakeContinue();
        if ((news & os::TERMINAL_STOP_ASKED) != 0 || stopJob) {
            Stop(stopJob);
            stopJob = false;
        }
        if ((news & os::TERMINAL_RESIZED) != 0) {
            ReadSize();
            tty.frameReady = true;
        }
        if ((ready & os::TERMINAL_KEYS) != 0) ReadKeys();
        const uint64_t now = NowNs();
        term::Key keys[term::KeyDecoder::MAX_KEYS];
        const int count = tty.decoder.Expire(now, keys);
        for (int k = 0; k < count; ++k) Press(keys[k], now);
        view::KeyHold::Event due[view::KeyHold::CAPACITY + 1];
        host::PressHeldKeys(due, tty.hold.Due(now, due));
        if (!Flush() || !tty.raw) continue;
        // Only once the last frame is out: the frames written meanwhile are left out.
        const bool frame = tty.frameReady.exchange(false);
        const bool colours = tty.coloursReady.exchange(false);
        if (frame || colours) {
            Draw();
            Flush();
        }
    }
}

}  // namespace

namespace term {

bool HaveTerminal() {
    return os::IsTerminal(os::STANDARD_INPUT) && os::IsTerminal(os::STANDARD_OUTPUT);
}

Colours TerminalColours() {
    // The Windows console, its escape sequences on, whatever TERM says.
    if (os::TerminalTakesTrueColour()) return Colours::TRUE_COLOUR;
    const char* name = std::getenv("TERM");
    return ChooseColours(name, std::getenv("COLORTERM"), terminfo::DescribedColours(name));
}

bool WhyNot(char* message, size_t size) {
    const bool input = os::IsTerminal(os::STANDARD_INPUT);
    const bool output = os::IsTerminal(os::STANDARD_OUTPUT);
    if (!input || !output) {
        std::snprintf(message, size, "%s not a terminal",
                      !input && !output ? "standard input and output are"
                                        : (input ? "standard output is" : "standard input is"));
        return true;
    }
    if (TerminalColours() == Colours::NONE) {
        const char* name = std::getenv("TERM");
        std::snprintf(message, size,
                      "the terminal (TERM=%s) has no colours; the intro needs a colour terminal",
                      name != nullptr ? name : "");
        return true;
    }
    return false;
}

int RunInTerminal(void (*entry)(), const Pixels* forced) {
    tty.mode = TerminalColours();
    tty.glyphs = os::LocaleIsUtf8() ? Glyphs::HALF_BLOCKS : Glyphs::SPACES;
    std::string why;
    if (!os::TakeTerminal(&why)) {
        std::fprintf(stderr, "kulvo: cannot use the terminal (%s)\n", why.c_str());
        return 1;
    }
    stopsIgnored = os::TerminalStopsIgnored();
    if (!stopsIgnored) os::CatchTerminalStops(true);
    if (!ChoosePixels(forced)) {
        os::PutTerminalBack();
        if (!stopsIgnored) os::CatchTerminalStops(false);
        os::ReleaseTerminal();
        return 1;
    }
    ReadSize();

    TerminalDisplay display;
    int code = 0;
    std::thread program = host::StartRealtime(entry, &display, &code, [] {
        tty.programEnded = true;
        Wake();
    });
    RunTerminal();
    program.join();
    host::SetDisplay(nullptr);
    Leave();
    os::PutTerminalBack();  // raw since the questions, where the program never showed
    if (!stopsIgnored) os::CatchTerminalStops(false);
    os::ReleaseTerminal();
    return code;
}

}  // namespace term
