// Console and error output on POSIX: the controlling terminal (/dev/tty) or standard output,
// the locale's character set read without becoming the process's own, and descriptors 1 and
// 2 written directly, so that a report goes out even when memory has run out.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/os/os.h"
#include "platform/os/posix/whole_write.h"

namespace {

bool WriteAll(int fd, const char* text, size_t length) {
    return os::WriteWhole(length,
                          [&](size_t done) { return write(fd, text + done, length - done); });
}

int ConsoleDescriptor() {
    static int fd = [] {
        const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return tty >= 0 ? tty : STDOUT_FILENO;
    }();
    return fd;
}

}  // namespace

namespace os {

// Settled once per process, on the first call (host::SettleLocale makes that one early). The
// locale is read without becoming the process's own: the display libraries keep running in
// the C locale, and nothing changes under other threads.
void OpenStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            // A lower one is still closed; it gets its own turn of the loop.
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool LocaleIsUtf8() {
    static const bool utf8 = [] {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user == static_cast<locale_t>(nullptr)) return false;
        const char* codeset = nl_langinfo_l(CODESET, user);
        const bool isUtf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
        freelocale(user);
        return isUtf8;
    }();
    return utf8;
}

bool WriteConsole(const char* text, size_t length) {
    return WriteAll(ConsoleDescriptor(), text, length);
}

bool WriteStandardOutput(const char* text, size_t length) {
    std::fflush(stdout);
    return WriteAll(STDOUT_FILENO, text, length);
}

void WriteStandardError(const char* text, size_t length) {
    (void)!write(STDERR_FILENO, text, length);
}

}  // namespace os
