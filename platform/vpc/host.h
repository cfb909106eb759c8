// The host side of the virtual PC beyond what a backend needs (backend.h): how tools and tests
// move virtual time on and look at the machine's devices during and after a run. System code
// never includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vpc/backend.h"

namespace host {

// Virtual time: let ns pass, serving the interrupts that fall due.
void Advance(uint64_t ns);
uint64_t Now();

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
uint64_t InterruptsServed();
uint64_t InterruptsServedOnLine(uint8_t line);
uint32_t HeapInUse();

}  // namespace host
