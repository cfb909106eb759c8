// The run-time library and DOS process services on the host: run-time errors, process end,
// and the runner that starts the program on the virtual PC (the heap and the exit procedure
// are heap.cpp's).
// A run-time error names the code address of the call that failed. On the host that is the
// call's return address as an offset into the executable's image, printed as its upper and
// lower 16 bits in the segment:offset form, so "at 0001:2F4A" is image offset 0x12F4A, which
// `addr2line -e kulvo 0x12F4A` turns into a source line.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

namespace machine {
namespace {

// The report is built in a fixed buffer: it is often written because memory ran out.
constexpr size_t REPORT_BYTES = RUN_ERROR_REPORT_LENGTH + 1;

size_t ReportLine(uint16_t code, const void* where, char (&line)[REPORT_BYTES]) {
    const uintptr_t image = os::ImageBase();
    const uintptr_t address = reinterpret_cast<uintptr_t>(where);
    const uint32_t offset = static_cast<uint32_t>(address >= image ? address - image : 0);
    FormatRunErrorReport(code, static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset),
                         line);
    line[RUN_ERROR_REPORT_LENGTH] = '\n';
    return sizeof line;
}

// Ending the process throws ProcessEnd, and throwing takes memory from the C++ run-time. Out
// of memory that might fail (and abort) just when the 203 report has gone out, so a little
// memory is kept aside and given back right before each throw.
constexpr size_t THROW_RESERVE_BYTES = 4096;
void* ThrowReserve = nullptr;

}  // namespace

void EndProcess(int code) {
    std::free(ThrowReserve);
    ThrowReserve = nullptr;
    throw ProcessEnd{code};
}

void ResetRuntime(uint32_t heapLimit) {
    ResetHeap(heapLimit);
    if (ThrowReserve == nullptr) ThrowReserve = std::malloc(THROW_RESERVE_BYTES);
}

void Fatal(uint16_t code, const void* where) {
    EndProcess(ReportRunError(code, where));
}

}  // namespace machine

using namespace machine;

namespace host {

// The run-time error report, on standard output as DOS gives it, or on standard error when
// standard output refuses it (a full disk, a closed pipe): a report must not vanish.
int ReportRunError(uint16_t code, const void* where) {
    RunExitProcedure();
    char line[REPORT_BYTES];
    const size_t length = ReportLine(code, where, line);
    if (!os::WriteStandardOutput(line, length)) os::WriteStandardError(line, length);
    return code & 0xFF;
}

void HostFailure(const std::string& message) {
    std::fprintf(stderr, "kulvo: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(70);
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
        // The host ran out of memory somewhere inside the run: for the program that is the
        // heap failing, reported at its entry point since the failing call is not known.
        code = ReportRunError(RUN_ERROR_HEAP_OVERFLOW, reinterpret_cast<const void*>(entry));
    }
    StopRealtime();  // the host's timer stops with the program
    return code;
}

}  // namespace host
