// The running process on POSIX: its executable's path (Linux's /proc/self/exe) and the start of
// its image (the symbol GNU linkers place at the first byte).
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/os/os.h"
#include "platform/os/posix/image.h"

namespace os {

std::string OwnExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, static_cast<size_t>(n));
}

uintptr_t ImageBase() {
    return reinterpret_cast<uintptr_t>(&__executable_start);
}

}  // namespace os
