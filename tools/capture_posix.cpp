// kulvo-capture's host operations on POSIX systems: a child process for a run that must leave
// no trace, an unnamed file (O_TMPFILE) for standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"
#include "tools/capture_host.h"

namespace capture_host {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string GivenPath(const std::string& path) {
    return path;
}

bool RealPath(const std::string& path, std::string* real) {
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return false;
    *real = r;
    std::free(r);
    return true;
}

// stat follows links, so a link to a directory counts as a directory; whatever makes stat fail, a
// refused search included, counts as MISSING.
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
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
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

// Leaves the descriptor's own offset where it was. A short write goes on from where it stopped: of
// 10 bytes at 100, 6 written leave 4 for offset 106.
bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t k = pwrite(fd, bytes + done, n - done, static_cast<off_t>(at) + done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // A write of nothing sets no errno, so one is given for callers that look at it.
            if (k == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(k);
    }
    return true;
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

int KeepStandardOutput() {
    // The copy gets a number of 3 or more, clear of the standard descriptors. After the dup2
    // below, what the process prints to standard output goes to standard error, and the copy still
    // reaches the real one.
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return -1;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int error = errno;
        close(kept);
        errno = error;
        return -1;
    }
    return kept;
}

int UnnamedFile() {
    const char* variable = std::getenv("TMPDIR");
    const std::string directory = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, its name removed at once.
    std::string name = directory + "/.kulvo-capture-XXXXXX";
    // mkostemp fills in the X's in name itself, so unlink gets the real name; the file lives on
    // until its descriptor is closed.
    const int made = mkostemp(name.data(), O_CLOEXEC);
    if (made >= 0) unlink(name.c_str());
    return made;
}

// pread counts from 0 whatever the offset of from, and leaves it unmoved.
bool CopyAll(int from, int to) {
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!os::WriteOutput(to, buffer, static_cast<size_t>(n))) return false;
        at += n;
    }
}

int RunApart(const host::Options& options, void (*entry)(), int (*result)()) {
    // Output still buffered would otherwise be in both processes after the fork and could come out
    // twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);  // its report, if any, is the run's
        if (null >= 0) dup2(null, STDOUT_FILENO);
        host::Reset(options);
        // _exit leaves out the exit handlers and buffers inherited from the parent. An exit status
        // keeps only eight bits: a result of 300 would arrive as 44, and 255 also stands for a
        // failed run.
        _exit(host::Run(entry) == 0 ? result() : 255);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace capture_host
