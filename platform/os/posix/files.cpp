// Files on POSIX: opened for reading through descriptors, regular files only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

namespace os {

// DOS opens files and nothing else: a directory, a device or a pipe on the host is refused,
// and a FIFO is opened without waiting for a writer (the open would otherwise block for ever).
// The name is looked at first so that no device is opened at all; the descriptor is checked
// again in case the name changed in between.
int OpenRegularFile(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int64_t ReadFile(int file, void* into, size_t count, int* error) {
    for (;;) {
        const ssize_t n = read(file, into, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = errno;
        return n;
    }
}

bool SeekFile(int file, int64_t position) {
    return lseek(file, static_cast<off_t>(position), SEEK_SET) == position;
}

int64_t FilePosition(int file) {
    return lseek(file, 0, SEEK_CUR);
}

int64_t FileSize(int file) {
    const off_t here = lseek(file, 0, SEEK_CUR);
    const off_t end = lseek(file, 0, SEEK_END);
    lseek(file, here, SEEK_SET);
    return end;
}

void CloseFile(int file) {
    close(file);
}

}  // namespace os
