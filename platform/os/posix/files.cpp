// Files on POSIX: opened for reading through descriptors, regular files only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// Anything but a regular file is refused before it is read from; it is opened without waiting,
// so that a FIFO that slipped in between the look and the open does not hold the tool up.
bool ReadRegularFile(const std::string& path, size_t limit, const char* limitText,
                     std::vector<uint8_t>* bytes, Permissions* permissions, std::string* why) {
    struct stat status {};
    struct stat* st = &status;
    if (stat(path.c_str(), st) != 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        *why = path + " is not a regular file";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string tooLarge = path + " is larger than " + limitText;
    bool ok = fstat(fd, st) == 0;
    if (!ok) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st->st_mode)) {
        *why = path + " is not a regular file";
        ok = false;
    } else if (static_cast<uintmax_t>(st->st_size) > limit) {
        *why = tooLarge;
        ok = false;
    }
    // Room for one byte more than the file holds, so that the read that finds its end needs no
    // more. The file may still grow while it is read: read on, but never far past the limit.
    if (ok) bytes->resize(static_cast<size_t>(st->st_size) + 1);
    size_t have = 0;
    while (ok) {
        if (have == bytes->size()) bytes->resize(have + 65536);
        const ssize_t n = read(fd, bytes->data() + have, bytes->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if ((have += static_cast<size_t>(n)) > limit) {
            *why = tooLarge;
            ok = false;
        }
    }
    close(fd);
    bytes->resize(ok ? have : 0);
    *permissions = Permissions{static_cast<uint32_t>(st->st_mode & 07777), st->st_uid, st->st_gid};
    return ok;
}

bool SetPermissions(int fd, const Permissions& permissions) {
    (void)!fchown(fd, permissions.owner, permissions.group);
    return fchmod(fd, permissions.mode) == 0;
}

}  // namespace os
