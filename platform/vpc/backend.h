// Everything a backend needs of the virtual PC, in one place and one namespace: host:: is the
// virtual PC as its hosts (backends, tools, tests of a whole run) see it, and all of it is
// here; machine:: is the virtual PC's own inside (platform/vpc/machine.h), which a backend
// never names. A backend shows the machine's screen somewhere and feeds keys into it; it
//   - starts a run: host::Reset with its options (real time, or virtual time with a pacer),
//     then host::Run(ProgramEntry) on the program's thread (host::StartRealtime does both);
//   - is told of the screen through a Display of its own (SetDisplay), and takes what to show
//     with CopyScreen (any thread) or reads it in place from inside a Display call;
//   - hands keys in as PC scan codes (view::ScanCodes and view::KeyHold, platform/view/pc_keys.h,
//     turn a host's key events into them) with host::PressKey (host::PressHeldKeys);
//   - asks the program to end with host::RequestQuit (a window closed, a tab hidden for good).
// The rest of platform/vpc/ stays behind this header; what it needs of the operating system is
// in platform/os/os.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/view/pc_keys.h"

namespace host {

// ---- The display hook -------------------------------------------------------------------------
// What the backend is told. The calls come on the program's thread (FrameWritten,
// ModeChanged) or on whichever thread served the tick that changed a colour (PaletteChanged).
struct Display {
    virtual ~Display() = default;
    virtual void ModeChanged(uint8_t mode) = 0;
    // The whole of video memory was written (a frame) or a colour table level changed.
    virtual void FrameWritten() = 0;
    virtual void PaletteChanged() = 0;
    // Whether a colour table change shows by itself now, rather than with the next frame: then
    // the ticks that change it are served on time even while the program is not looking.
    virtual bool ShowsColourChangesAtOnce() { return false; }
};
// The display told from now on (null: none). Set after Reset, which installs the run's
// headless display.
void SetDisplay(Display* display);

// ---- Pacing -----------------------------------------------------------------------------------
// Virtual time kept to a host clock: before the machine's clock moves on to t, pacer(t) lets
// the host run until its own clock has reached t (and may feed in input meanwhile); it returns
// the host clock's time. Time the host lost far behind (more than the ticks' lag limit) is
// skipped, not replayed. Null (the default after a reset) lets virtual time run freely.
void SetPacer(uint64_t (*pacer)(uint64_t t));

// ---- Quit -------------------------------------------------------------------------------------
// A quit asked for by the host (window closed, SIGINT, SIGTERM, SIGHUP): Esc is pressed until it
// ends.
bool QuitRequestedByHost();
// What to put back if a quit signal repeated a second or more later ends the process at once
// (the program stuck): it runs inside the signal handler and must be safe there. Null for none.
void SetForcedEnd(void (*routine)());

// ---- Failures ---------------------------------------------------------------------------------
// Runs the exit procedure and writes the run-time error report; returns the exit code. For a
// backend whose own start-up runs out of memory before the program runs.
int ReportRunError(uint16_t code, const void* where);
// Something the host cannot go on from: one line on standard error and exit code 70.
[[noreturn]] void HostFailure(const std::string& message);

// ---- The screen -------------------------------------------------------------------------------
constexpr unsigned SCREEN_BYTES = 64000;  // mode 13h video memory: 320 x 200 colour indices
constexpr unsigned COLOUR_LEVELS = 768;   // the colour table: red, green, blue of 256 colours
// Video memory and the colour table's six-bit levels as they stand together, copied in one
// short hold of the device lock: safe from any thread.
void CopyScreen(uint8_t video[SCREEN_BYTES], uint8_t levels[COLOUR_LEVELS]);
// The same in place, for a Display call on the program's thread (which alone writes video
// memory); the levels may change meanwhile from the timer's thread.
const uint8_t* VideoMemory();
const uint8_t* DacLevels();
uint8_t VideoMode();
// Frames written into video memory since the reset, counted from 1.
uint64_t Presents();

// A six-bit colour table level widened to eight bits, the top bits repeated into the bottom
// (63 gives 255): how the DAC's levels are shown and saved.
constexpr uint8_t WidenLevel(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}
// Colour k of the colour table as 0x00RRGGBB, its levels widened.
constexpr uint32_t WideColour(const uint8_t levels[COLOUR_LEVELS], int k) {
    return uint32_t{WidenLevel(levels[3 * k])} << 16 |
           uint32_t{WidenLevel(levels[3 * k + 1])} << 8 | WidenLevel(levels[3 * k + 2]);
}

// ---- Running ----------------------------------------------------------------------------------
struct KeyAt {
    uint64_t at;  // nanoseconds of virtual time
    uint8_t scanCode;
};

using PresentHook =
    std::function<void(uint64_t frame, const uint8_t* videoMemory, const uint8_t* dacLevels)>;

struct Options {
    // Interrupts from the host's monotonic clock on a thread of their own, or virtual time that
    // moves only while the program waits (deterministic).
    bool realtime = false;
    std::vector<KeyAt> keys;  // virtual time only
    // Called after every copy of a whole frame into video memory, frames counted from 1.
    PresentHook onPresent;
    // When set, console text lands here instead of on the terminal.
    std::string* console = nullptr;
    uint32_t heapLimit = 600u * 1024u;
    // Virtual time after which a run that is still going is a failure (a program that never
    // ends would otherwise run forever without a clock to stop it).
    uint64_t virtualLimit = 3600ull * 1000000000ull;
    // The host file behind the program's own DOS name (ProgramPath() gives that name, and
    // opening it opens this file); empty for the running executable itself.
    std::string programPath;
    // Byte positions in the program's own file are read from this much further on in the host
    // file: a picture stored at offset N of some file appears where the program looks for its
    // own (shift = N - PICTURE_OFFSET).
    int64_t programFileShift = 0;
    bool logPorts = false;
};

// Power-on state: timer at 18.2 Hz, the system's own handlers in vectors 8 and 9, text mode,
// black colour table, empty heap.
void Reset(const Options& options);
// Runs entry as the program on this thread until it ends the process; returns the exit code.
int Run(void (*entry)());
// A run in real time beside a backend: Reset, display set, and entry run on a thread of its
// own, which leaves the exit code in *code and then calls ended. A thread that cannot be
// started ends the process with code 1.
std::thread StartRealtime(void (*entry)(), Display* display, int* code, void (*ended)());

// Takes the console's character set from the locale. Call it before any thread starts when
// there will be threads (setlocale is unsafe beside them); otherwise the first console write
// does it.
void SettleLocale();

// A key event now: latched by the keyboard controller and its interrupt served.
void PressKey(uint8_t scanCode);
// Key events from a view::KeyHold pressed as the scan codes scanCodes gives for each
// (view::ScanCodes, or a backend's own); none once a quit by the host is on its way, since
// nothing may cancel the Esc it presses.
void PressHeldKeys(const view::KeyHold::Event* events, int n,
                   int (*scanCodes)(uint16_t key, bool release, uint8_t out[6]) = view::ScanCodes);
// Ask the program to end as Esc does (window closed, SIGINT, SIGTERM).
void RequestQuit();

}  // namespace host
