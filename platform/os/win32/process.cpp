// The running process on Windows: its executable's path from GetModuleFileNameW, as UTF-8, the
// start of its image, the module's own handle, and a run "apart" made in this process (Windows
// has no fork), standard output sent to NUL meanwhile and what it changed put back after.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

namespace os {

void RunAgain(const std::vector<std::string>&) {
    errno = ENOSYS;
}

std::string OwnExecutablePath() {
    static wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    if (n == 0 || n >= 32768) return "";
    return windows_text::Utf8(buffer, static_cast<int>(n));
}

uintptr_t ImageBase() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

int RunApart(int (*body)(), void (*putBack)()) {
    std::fflush(nullptr);
    const int saved = _dup(1);
    const int null = _open("NUL", _O_WRONLY | _O_BINARY);
    if (saved < 0 || null < 0) {
        if (saved >= 0) _close(saved);
        if (null >= 0) _close(null);
        return -1;
    }
    _dup2(null, 1);
    _close(null);
    const int status = body();
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    putBack();
    return status;
}

uint64_t AvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    return status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys
                                                        : status.ullAvailVirtual;
}

int ProcessorsAvailable() {
    DWORD_PTR mine = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
    int n = 0;
    for (; mine != 0; mine &= mine - 1) ++n;
    return n;
}

}  // namespace os
