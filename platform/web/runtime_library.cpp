// The run-time library and DOS process services on the web page: the heap, the exit
// procedure, run-time errors and process end. The process ends by telling the page its exit
// code and leaving the WebAssembly runtime; nothing is thrown. A run-time error names the code
// address of the failing call as its byte offset in the program file (kulvo.wasm), in the
// segment:offset form of its upper and lower 16 bits.
#include <emscripten.h>

#include <cstdlib>

#include "platform/pc.h"
#include "platform/vpc/machine.h"
#include "platform/web/page.h"

namespace machine {
namespace {

// Every block given out, so that a reset takes the memory back; the intro asks for a handful.
constexpr int MAX_BLOCKS = 16;

struct Runtime {
    uint32_t heapLimit = 0;
    uint32_t heapInUse = 0;
    void* blocks[MAX_BLOCKS] = {};
    void (*exitProcedure)() = nullptr;
};
Runtime runtime;

void RunExitProcedure() {
    // Taken out before the call, so an error inside it cannot come back here.
    void (*procedure)() = runtime.exitProcedure;
    runtime.exitProcedure = nullptr;
    if (procedure != nullptr) procedure();
}

[[noreturn]] void EndProcess(int code) {
    page::Ended(code);
    emscripten_force_exit(code);
    __builtin_unreachable();
}

}  // namespace

void ResetRuntime(uint32_t heapLimit) {
    for (int k = 0; k < MAX_BLOCKS; ++k) {
        std::free(runtime.blocks[k]);
        runtime.blocks[k] = nullptr;
    }
    runtime.heapInUse = 0;
    runtime.exitProcedure = nullptr;
    runtime.heapLimit = heapLimit;
}

void Fatal(uint16_t code, const void* where) {
    RunExitProcedure();
    const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(where));
    char line[RUN_ERROR_REPORT_LENGTH];
    FormatRunErrorReport(code, static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset),
                         line);
    // Standard output is the screen, as on DOS.
    page::ConsoleLine(reinterpret_cast<const uint8_t*>(line), RUN_ERROR_REPORT_LENGTH);
    EndProcess(code & 0xFF);
}

void HostFailure(const std::string& message) {
    page::Failed(message.c_str());
    emscripten_force_exit(70);
    __builtin_unreachable();
}

}  // namespace machine

using namespace machine;

void* AllocateBlock(uint16_t bytes) {
    if (bytes == 0 || runtime.heapInUse + bytes > runtime.heapLimit) return nullptr;
    int k = 0;
    while (k < MAX_BLOCKS && runtime.blocks[k] != nullptr) ++k;
    if (k == MAX_BLOCKS) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    runtime.blocks[k] = block;
    runtime.heapInUse += bytes;
    return block;
}

void ReleaseBlock(void* block, uint16_t bytes) {
    if (block == nullptr) return;
    for (int k = 0; k < MAX_BLOCKS; ++k) {
        if (runtime.blocks[k] != block) continue;
        runtime.blocks[k] = nullptr;
        std::free(block);
        runtime.heapInUse -= bytes;
        return;
    }
    HostFailure("release of a block that was never allocated");
}

void SetExitProcedure(void (*procedure)()) {
    runtime.exitProcedure = procedure;
}

void RunError(uint16_t code) {
    Fatal(code, __builtin_return_address(0));
}

void ExitProcess(uint8_t code) {
    RunExitProcedure();
    EndProcess(code);
}
