// New files under a free name on POSIX: mkstemp beside the names, fsync, then link(2) to the
// first free name (EEXIST: the next), or renameat2 with RENAME_NOREPLACE where the file system
// has no hard links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

namespace os {
namespace {

// The finished temporary file under a name that did not exist.
int Publish(const char* temporary, const char* target) {
    if (link(temporary, target) == 0) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    return renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE);
}

}  // namespace

NewFile WriteNewFile(const std::string& dir, const char* temporaryStem, int tries,
                     const std::function<std::string(int attempt)>& nameOf,
                     const std::function<bool(int fd, std::string* failure)>& write,
                     std::string* path, std::string* why) {
    const auto fail = [&] {
        *why = "cannot write in " + dir + ": " + std::strerror(errno);
        return NewFile::Failed;
    };
    std::string temporary = dir + "/" + temporaryStem + "-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return fail();
    fchmod(fd, 0644);  // what a file made with the usual umask would have
    std::string failure;
    const bool ok = write(fd, &failure) && fsync(fd) == 0;
    NewFile result = ok ? NewFile::AllTaken : fail();
    if (close(fd) != 0 && ok) result = fail();
    for (int attempt = 1; result == NewFile::AllTaken && attempt <= tries; ++attempt) {
        *path = dir + "/" + nameOf(attempt);
        if (Publish(temporary.c_str(), path->c_str()) == 0) {
            result = NewFile::Written;
        } else if (errno != EEXIST) {
            result = fail();
        }
    }
    // After a hard link the temporary name goes; after a rename it is gone already.
    unlink(temporary.c_str());
    return result;
}

}  // namespace os
