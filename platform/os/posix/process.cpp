// The running process on POSIX: its executable's path (Linux's /proc/self/exe, which a new run
// of the program starts from too), the start of its image (the symbol GNU linkers place at the
// first byte), and a run apart in a child process.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/posix/image.h"

namespace os {

void RunAgain(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
}

std::string OwnExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    return std::string(buffer, static_cast<size_t>(n));
}

uintptr_t ImageBase() {
    return reinterpret_cast<uintptr_t>(&__executable_start);
}

namespace {

// The value of a line "Name:  N kB" of a /proc file, in bytes; false when there is none.
bool ProcKib(const char* path, const char* name, uint64_t* bytes) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char line[256];
    bool found = false;
    const size_t length = std::strlen(name);
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%llu", &kib) == 1) {
            *bytes = static_cast<uint64_t>(kib) * 1024;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// What a resource limit leaves beyond what the process already uses (its /proc/self/status
// line); UINT64_MAX without a limit.
uint64_t LimitLeft(int resource, const char* used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    uint64_t now = 0;
    if (!ProcKib("/proc/self/status", used, &now)) now = 0;
    return limit.rlim_cur > now ? limit.rlim_cur - now : 0;
}

}  // namespace

uint64_t AvailableMemory() {
    uint64_t available = UINT64_MAX;
    if (!ProcKib("/proc/meminfo", "MemAvailable", &available)) available = UINT64_MAX;
    available = std::min(available, LimitLeft(RLIMIT_AS, "VmSize"));
    return std::min(available, LimitLeft(RLIMIT_DATA, "VmData"));
}

int ProcessorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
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
