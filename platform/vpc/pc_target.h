// The parts of platform/pc.h that the virtual PC does its own way, found through the build's
// include path: shared flags that let the machine serve the interrupts fallen due, a port
// write that goes through the machine's port bus, and heap blocks read as plain memory.
#pragma once

#include <atomic>
#include <cstdint>

// Tells the machine that the program is about to look at a shared flag or store into one:
// in real time the interrupts that have fallen due by now are served first, as a processor
// would have taken them already.
void CatchUpInterrupts();
// Tells the machine that an interrupt routine may have changed what a waiting program is
// waiting for; see WaitForInterrupt.
void NoteSharedFlagStore();

// A byte written by an interrupt routine and read by the program (or the other way round):
// one store, one load, never torn.
class SharedFlag {
  public:
    constexpr SharedFlag(uint8_t value = 0) : value_(value) {}
    SharedFlag(const SharedFlag&) = delete;
    SharedFlag& operator=(const SharedFlag&) = delete;
    SharedFlag& operator=(uint8_t value) {
        CatchUpInterrupts();
        value_.store(value);
        NoteSharedFlagStore();
        return *this;
    }
    operator uint8_t() const {
        CatchUpInterrupts();
        return value_.load();
    }

  private:
    std::atomic<uint8_t> value_;
};

// OUT: one byte to one port.
void PortOut(uint16_t port, uint8_t value);

// The virtual PC's heap blocks are ordinary memory: any block is read through its pointer,
// and one heap serves both kinds of request.
void* AllocateBlock(uint16_t bytes);
inline void* AllocateNearBlock(uint16_t bytes) {
    return AllocateBlock(bytes);
}
inline uint8_t ReadBlockByte(const uint8_t* block, uint16_t index) {
    return block[index];
}
inline void StoreBlockByte(uint8_t* block, uint16_t index, uint8_t value) {
    block[index] = value;
}
inline uint16_t ReadBlockWord(const uint16_t* words, uint16_t index) {
    return words[index];
}
inline void StoreBlockWord(uint16_t* words, uint16_t index, uint16_t value) {
    words[index] = value;
}
