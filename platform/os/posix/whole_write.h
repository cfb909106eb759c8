// One loop for every write the POSIX layer makes whole: a call that writes part of what is
// left, again after an interruption, until all is out or the call fails.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace os {

// write(done) writes from byte done on and returns what write(2) or pwrite(2) would. False
// with errno telling why (EIO for a call that wrote nothing).
template <typename Write>
bool WriteWhole(size_t size, Write write) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace os
