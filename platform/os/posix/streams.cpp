// Descriptors on POSIX: writes at a position (pwrite), standard output kept for one file, an
// unnamed file (O_TMPFILE, or a named one unlinked at once) for it meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os/os.h"
#include "platform/os/posix/whole_write.h"

namespace os {

bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at) {
    return WriteWhole(n, [&](size_t done) {
        return pwrite(fd, bytes + done, n - done,
                      static_cast<off_t>(at + static_cast<int64_t>(done)));
    });
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

int KeepStandardOutput() {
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
    const int made = mkostemp(name.data(), O_CLOEXEC);
    if (made >= 0) unlink(name.c_str());
    return made;
}

bool CopyAll(int from, int to) {
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteOutput(to, buffer, static_cast<size_t>(n))) return false;
        at += n;
    }
}

}  // namespace os
