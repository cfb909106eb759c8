// What the virtual PC's device tests share: a second of machine time, a timer handler that
// counts its ticks, and a keyboard handler that records the codes it reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.h"
#include "platform/vpc/host.h"

constexpr uint64_t SECOND = 1'000'000'000;

inline uint64_t Ticks = 0;
inline void CountingClock() {
    ++Ticks;
    PortOut(0x20, 0x20);
}

// Records the order in which handlers start and end.
inline std::string Trace;
inline void KeyboardRecording() {
    Trace += "K(" + std::to_string(PortIn(0x60)) + ")";
    PortOut(0x20, 0x20);
}
