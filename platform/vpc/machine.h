// Inside the virtual PC: the devices, the interrupt path and the time base that the operations
// of pc.h are built on. Only the virtual PC's own files (platform/vpc/) and the tests of its
// insides include this; a backend includes backend.h, and a target's own DOS layer and run-time
// library (the page's) include dos_layer.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/vpc/backend.h"
#include "platform/vpc/dos_layer.h"

namespace machine {

// The parts of the backends' face (backend.h) that the virtual PC's own code uses too.
using host::Display;
using host::ReportRunError;
using host::SetDisplay;

// Wide enough for time products that would overflow 64 bits.
__extension__ typedef unsigned __int128 Wide;

// ---- Time -------------------------------------------------------------------------------------
// Nanoseconds since the machine was reset: virtual (moves only when the program waits) or the
// host's monotonic clock.
enum class Timing { Virtual, Realtime };
Timing CurrentTiming();
uint64_t Now();
// Let time pass until at least t, serving every interrupt that falls due on the way.
void SleepUntil(uint64_t t);

// ---- Locks ------------------------------------------------------------------------------------
// Guards the state of every device. Held only for short steps, never while a handler runs.
std::mutex& DeviceLock();

// ---- Interrupt path ---------------------------------------------------------------------------
// Serve every interrupt the controller has pending, one at a time and never nested. Called by
// whatever raised them: the time base, the keyboard input, a port write that ends an interrupt.
void ServeInterrupts();
// Number of interrupts served since reset.
uint64_t InterruptsServed();

// ---- Devices (one file each) ------------------------------------------------------------------
namespace pit {  // interval timer, channel 0
void Reset(uint64_t now);
void PortWrite(uint16_t port, uint8_t value, uint64_t now);
uint32_t Divisor();
// Divisors loaded since the reset: what was learnt of the ticks at one rate ends with it.
uint64_t Loads();
uint64_t NextTick();
// When the k-th tick from the next one on falls: TickTimeAhead(1) is NextTick().
uint64_t TickTimeAhead(uint64_t k);
// The tick at NextTick() has been raised; behind by more than max_lag, jump to now instead.
void TickRaised(uint64_t now, uint64_t max_lag);
}  // namespace pit

namespace pic {  // interrupt controller: lines 0 (timer) and 1 (keyboard)
void Reset();
void Raise(uint8_t line);
// The line to serve next, now marked in service, or -1 when nothing may be served.
int Acknowledge();
void PortWrite(uint16_t port, uint8_t value);
uint32_t EndOfInterruptCount();
}  // namespace pic

namespace kbc {  // keyboard controller
void Reset();
void Input(uint8_t scanCode);
// When its output buffer is free and a byte waits, latches it and raises line 1.
void Pump();
uint8_t PortRead();
size_t Waiting();
}  // namespace kbc

namespace dac {  // VGA colour table
void Reset();
void PortWrite(uint16_t port, uint8_t value);
const uint8_t* Levels();  // 768 six-bit levels
// True once since the last call when a level really changed.
bool TakeChanged();
}  // namespace dac

namespace retrace {  // VGA input status register, bit 3
void Reset();
uint8_t PortRead();
uint64_t FramePeriodTimes(uint64_t n);  // start of the n-th retrace
}  // namespace retrace

namespace video {  // BIOS mode and mode 13h memory
void Reset();
void SetMode(uint8_t mode);
uint8_t Mode();
void Write(const uint8_t* from, uint16_t offset, uint16_t count);
// Rows runs of rowBytes bytes, 320 apart (CopyToVideoMemory), and a frame presented.
void WriteRows(const uint8_t* from, uint16_t offset, uint16_t rows, uint16_t rowBytes);
void Presented();
const uint8_t* Memory();
uint64_t Presents();
}  // namespace video

namespace vectors {  // the interrupt vector table and the system's own handlers
void Reset();
uint32_t BiosTicks();
size_t BiosKeyCount();
uint16_t BiosKey(size_t k);
}  // namespace vectors

// ---- Display (the hook itself is in backend.h) ------------------------------------------------
void UseHeadlessDisplay(const std::function<void(uint64_t, const uint8_t*, const uint8_t*)>& hook);
// Real time: the timer thread runs from here until StopRealtime.
void StartRealtime();
void StopRealtime();
Display* CurrentDisplay();

// ---- Process ----------------------------------------------------------------------------------
// How the program ends on the host: thrown out of the program's thread and caught by the
// runner (the rest of the process's end is in dos_layer.h).
struct ProcessEnd {
    int code;
};

}  // namespace machine
