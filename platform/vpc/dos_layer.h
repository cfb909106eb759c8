// The virtual PC's DOS layer and run-time library: what each target builds its own way (the
// host in platform/vpc/dos_calls.cpp and runtime_library.cpp, the page in platform/web/'s files
// of the same names) for the rest of the virtual PC, and the little of it they use. Those files
// include this and backend.h; the rest of the virtual PC reaches it through machine.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vpc/backend.h"

namespace machine {

using host::HostFailure;

// ---- Process (runtime_library.cpp) -----------------------------------------------------------
// A run-time error: the exit procedure run, the report written, the process ended.
[[noreturn]] void Fatal(uint16_t code, const void* where);
// Ends the process with code, the exit procedure run already.
[[noreturn]] void EndProcess(int code);
void ResetRuntime(uint32_t heapLimit);

// ---- The heap and the exit procedure (heap.cpp, the same for every target) -------------------
// Every block given back and the procedure forgotten, the heap then supplying up to heapLimit
// bytes; the procedure run once, if any.
void ResetHeap(uint32_t heapLimit);
void RunExitProcedure();

// ---- DOS (dos_calls.cpp) ---------------------------------------------------------------------
// Console, program path and files take their settings from the run's options.
void ConfigureDos(const std::string& programPath, int64_t programFileShift, std::string* console);

// Argument 0 of the program, as DOS would give it, and the one name that opens the program's
// own file (DOS names are not case-sensitive).
constexpr char PROGRAM_DOS_NAME[] = "C:\\KULVO.EXE";
inline bool IsProgramDosName(const char* name) {
    const char* own = PROGRAM_DOS_NAME;
    for (; *name != 0 && *own != 0; ++name, ++own) {
        const char c = *name >= 'a' && *name <= 'z' ? static_cast<char>(*name - 'a' + 'A') : *name;
        if (c != *own) return false;
    }
    return *name == *own;
}

}  // namespace machine
