// The run-time library and DOS process services: the heap, the exit procedure, run-time
// errors, process end, and the runner that starts the program on the virtual PC.
// A run-time error names the code address of the call that failed. On the host that is the
// call's return address as an offset into the executable's image, printed as its upper and
// lower 16 bits in the segment:offset form, so "at 0001:2F4A" is image offset 0x12F4A, which
// `addr2line -e kulvo 0x12F4A` turns into a source line.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace machine {
namespace {

constexpr uint16_t HEAP_OVERFLOW = 203;

struct Runtime {
    uint32_t heapLimit = 0;
    uint32_t heapInUse = 0;
    std::vector<void*> blocks;  // all given out, so that a reset takes the memory back
    void (*exitProcedure)() = nullptr;

    Runtime() = default;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime() { FreeAll(); }
    void FreeAll() {
        for (void* block : blocks) std::free(block);
        blocks.clear();
        heapInUse = 0;
    }
};
Runtime runtime;

std::string ReportLine(uint16_t code, const void* where) {
    const uintptr_t image = reinterpret_cast<uintptr_t>(&__executable_start);
    const uintptr_t address = reinterpret_cast<uintptr_t>(where);
    const uint32_t offset = static_cast<uint32_t>(address >= image ? address - image : 0);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\n", code,
                  (offset >> 16) & 0xFFFF, offset & 0xFFFF);
    return line;
}

void RunExitProcedure() {
    // Taken out before the call, so an error inside it cannot come back here.
    void (*procedure)() = runtime.exitProcedure;
    runtime.exitProcedure = nullptr;
    if (procedure != nullptr) procedure();
}

}  // namespace

void ResetRuntime(uint32_t heapLimit) {
    runtime.FreeAll();
    runtime.exitProcedure = nullptr;
    runtime.heapLimit = heapLimit;
}

// The run-time error report, on standard output as DOS gives it, or on standard error when
// standard output refuses it (a full disk, a closed pipe): a report must not vanish.
int ReportRunError(uint16_t code, const void* where) {
    RunExitProcedure();
    const std::string line = ReportLine(code, where);
    std::fflush(stdout);
    const ssize_t n = write(STDOUT_FILENO, line.data(), line.size());
    if (n != static_cast<ssize_t>(line.size())) {
        (void)!write(STDERR_FILENO, line.data(), line.size());
    }
    return code & 0xFF;
}

void Fatal(uint16_t code, const void* where) {
    throw ProcessEnd{ReportRunError(code, where)};
}

void HostFailure(const std::string& message) {
    std::fprintf(stderr, "kulvo: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(70);
}

}  // namespace machine

using namespace machine;

void* AllocateBlock(uint16_t bytes) {
    if (bytes == 0 || runtime.heapInUse + bytes > runtime.heapLimit) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    runtime.heapInUse += bytes;
    runtime.blocks.push_back(block);
    return block;
}

void ReleaseBlock(void* block, uint16_t bytes) {
    if (block == nullptr) return;
    auto it = std::find(runtime.blocks.begin(), runtime.blocks.end(), block);
    if (it == runtime.blocks.end()) HostFailure("release of a block that was never allocated");
    runtime.blocks.erase(it);
    std::free(block);
    runtime.heapInUse -= bytes;
}

void SetExitProcedure(void (*procedure)()) {
    runtime.exitProcedure = procedure;
}

void RunError(uint16_t code) {
    Fatal(code, __builtin_return_address(0));
}

void ExitProcess(uint8_t code) {
    RunExitProcedure();
    throw ProcessEnd{code};
}

namespace host {

uint32_t HeapInUse() {
    return runtime.heapInUse;
}

int Run(void (*entry)()) {
    int code = 0;
    try {
        entry();
        // Returning from the entry point ends the process like DOS function 4Ch with code 0.
        RunExitProcedure();
    } catch (const ProcessEnd& end) {
        code = end.code;
    } catch (const std::bad_alloc&) {
        // The host ran out of memory under the program: what DOS calls a heap overflow.
        code = ReportRunError(HEAP_OVERFLOW, nullptr);
    }
    StopRealtime();  // the host's timer stops with the program
    return code;
}

}  // namespace host
