// The run-time library and DOS process services on the web page: run-time errors and process
// end (the heap and the exit procedure are platform/vpc/heap.cpp's). The process ends by
// telling the page its exit code and leaving the WebAssembly runtime; nothing is thrown. A run-time
// error names the code address of the failing call as its byte offset in the program file
// (kulvo.wasm), in the segment:offset form of its upper and lower 16 bits.
#include <emscripten.h>

#include <string>

#include "platform/pc.h"
#include "platform/vpc/dos_layer.h"
#include "platform/web/page.h"

namespace machine {

void EndProcess(int code) {
    page::Ended(code);
    emscripten_force_exit(code);
    __builtin_unreachable();
}

void ResetRuntime(uint32_t heapLimit) {
    ResetHeap(heapLimit);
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

}  // namespace machine

namespace host {

void HostFailure(const std::string& message) {
    page::Failed(message.c_str());
    emscripten_force_exit(70);
    __builtin_unreachable();
}

}  // namespace host
