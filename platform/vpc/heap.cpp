// The run-time library's heap and exit procedure, alike wherever the virtual PC runs (the host
// and the web page): blocks from the C library's heap within the run's limit, all of them taken
// back at a reset. How a run-time error is reported and how the process ends differ per target
// (runtime_library.cpp of each).
#include <cstdlib>

#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine {
namespace {

// Far more blocks than the program ever holds at once; a full table is a heap that cannot
// supply the block. The table is fixed so that taking a block never allocates on the side.
constexpr size_t MAX_BLOCKS = 1024;

struct Heap {
    uint32_t limit = 0;
    uint32_t inUse = 0;
    // All blocks given out, so that a reset takes the memory back.
    void* blocks[MAX_BLOCKS] = {};
    size_t blockCount = 0;
    void (*exitProcedure)() = nullptr;

    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap() { FreeAll(); }
    void FreeAll() {
        for (size_t k = 0; k < blockCount; ++k) std::free(blocks[k]);
        blockCount = 0;
        inUse = 0;
    }
};
Heap heap;

}  // namespace

void ResetHeap(uint32_t heapLimit) {
    heap.FreeAll();
    heap.exitProcedure = nullptr;
    heap.limit = heapLimit;
}

void RunExitProcedure() {
    // Taken out before the call, so an error inside it cannot come back here.
    void (*procedure)() = heap.exitProcedure;
    heap.exitProcedure = nullptr;
    if (procedure != nullptr) procedure();
}

}  // namespace machine

using namespace machine;

void* AllocateBlock(uint16_t bytes) {
    if (bytes == 0 || heap.inUse + bytes > heap.limit) return nullptr;
    if (heap.blockCount == MAX_BLOCKS) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    heap.inUse += bytes;
    heap.blocks[heap.blockCount++] = block;
    return block;
}

void ReleaseBlock(void* block, uint16_t bytes) {
    if (block == nullptr) return;
    size_t k = 0;
    while (k < heap.blockCount && heap.blocks[k] != block) ++k;
    if (k == heap.blockCount) HostFailure("release of a block that was never allocated");
    heap.blocks[k] = heap.blocks[--heap.blockCount];
    std::free(block);
    heap.inUse -= bytes;
}

void SetExitProcedure(void (*procedure)()) {
    heap.exitProcedure = procedure;
}

void RunError(uint16_t code) {
    Fatal(code, __builtin_return_address(0));
}

void ExitProcess(uint8_t code) {
    RunExitProcedure();
    EndProcess(code);
}

namespace host {

uint32_t HeapInUse() {
    return heap.inUse;
}

}  // namespace host
