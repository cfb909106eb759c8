// Fuzz target: LoadAttachedPicture over arbitrary bytes, run as the program would run it on
// the virtual PC (run-time errors end the run, as they end the program). Built with libFuzzer
// as picture_fuzz, and without it as picture_fuzz_replay, which runs every file of the corpus
// folder as a test.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

std::array<uint8_t, PICTURE_BUFFER_BYTES> Picture;

// The input lives in a file in memory, rewritten for every input: nothing is left on the disk,
// however the run ends. The loader opens it by its /proc name like any other regular file.
int StreamFd() {
    static const int fd = memfd_create("kulvo-picture-fuzz.gif", MFD_CLOEXEC);
    return fd;
}

std::string StreamFile() {
    return "/proc/self/fd/" + std::to_string(StreamFd());
}

bool WriteStream(const uint8_t* data, size_t size) {
    const int fd = StreamFd();
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Load() {
    Picture.fill(0);
    PictureBuffer = Picture.data();
    RowSink = DeliverRow;
    (void)LoadAttachedPicture(ProgramPath(), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // Run-time error reports go to standard output; thousands of them help nobody.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        return true;
    }();
    (void)quiet;
    if (!WriteStream(data, size)) {
        std::perror("picture_fuzz: cannot hold the input in memory");
        __builtin_trap();
    }
    host::Options options;
    options.programPath = StreamFile();
    host::Reset(options);
    const int code = host::Run(Load);
    // The only ways the loader may end the program: a short exact read, no memory, or the
    // system refusing a read.
    if (code != 0 && code != 100 && code != 203) {
        std::fprintf(stderr, "unexpected exit code %d\n", code);
        __builtin_trap();
    }
    // The loader gives back everything it took.
    if (code == 0 && host::HeapInUse() != 0) __builtin_trap();
    return 0;
}
