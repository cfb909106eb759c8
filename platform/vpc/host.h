// The host side of the virtual PC: how tools and tests start a run, script what happens in it
// and look at the machine afterwards. System code never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// A six-bit colour table level widened to eight bits, the top bits repeated into the bottom
// (63 gives 255): how the DAC's levels are shown and saved.
constexpr uint8_t WidenLevel(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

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

// Takes the console's character set from the locale. Call it before any thread starts when
// there will be threads (setlocale is unsafe beside them); otherwise the first console write
// does it.
void SettleLocale();

// Takes the console's character set from the locale. Call it before any thread starts when
// there will be threads (setlocale is unsafe beside them); otherwise the first console write
// does it.
void SettleLocale();

// A key event now: latched by the keyboard controller and its interrupt served.
void PressKey(uint8_t scanCode);
// Virtual time: let ns pass, serving the interrupts that fall due.
void Advance(uint64_t ns);
uint64_t Now();
// Ask the program to end as Esc does (window closed, SIGINT, SIGTERM).
void RequestQuit();

struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool out;
};
std::vector<PortAccess> TakePortLog();

uint32_t BiosTicks();
std::vector<uint16_t> BiosKeys();
uint32_t EndOfInterrupts();
uint32_t TimerDivisor();
uint8_t VideoMode();
const uint8_t* DacLevels();
const uint8_t* VideoMemory();
uint64_t Presents();
uint64_t InterruptsServed();
uint64_t InterruptsServedOnLine(uint8_t line);
uint32_t HeapInUse();

}  // namespace host
