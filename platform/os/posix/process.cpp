// The running process on POSIX: its executable's path (Linux's /proc/self/exe), the start of
// its image (the symbol GNU linkers place at the first byte), and a run apart in a child
// process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

int RunApart(int (*body)(), void (*)()) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);  // its report, if any, is the run's
        if (null >= 0) dup2(null, STDOUT_FILENO);
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace os
