// kulvo-capture's host operations on POSIX systems: the program's own file from /proc, a child
// process for a run that must leave no trace.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/capture_host.h"

namespace capture_host {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string GivenPath(const std::string& path) {
    return path;
}

std::string RunningExecutable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool RealPath(const std::string& path, std::string* real) {
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return false;
    *real = r;
    std::free(r);
    return true;
}

Kind KindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Kind::MISSING;
    return S_ISDIR(st.st_mode)   ? Kind::DIRECTORY
           : S_ISREG(st.st_mode) ? Kind::REGULAR
                                 : Kind::OTHER;
}

bool CanWriteInto(const std::string& directory) {
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

void RemoveMadeDirectory(const std::string& path) {
    (void)rmdir(path.c_str());
}

bool RegularFileSize(const std::string& path, int64_t* size, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    if (!regular) {
        *why = path + " is not a regular file";
        return false;
    }
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t k = pwrite(fd, bytes + done, n - done, static_cast<off_t>(at) + done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(k);
    }
    return true;
}

int RunApart(const host::Options& options, void (*entry)(), int (*result)()) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);  // its report, if any, is the run's
        if (null >= 0) dup2(null, STDOUT_FILENO);
        host::Reset(options);
        _exit(host::Run(entry) == 0 ? result() : 255);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace capture_host
