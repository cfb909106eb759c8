// Fuzz target: LoadAttachedPicture over arbitrary bytes, run as the program would run it on
// the virtual PC (run-time errors end the run, as they end the program). Built with libFuzzer
// as picture_fuzz, and without it as picture_fuzz_replay, which runs every file of the corpus
// folder as a test.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace {

std::array<uint8_t, PICTURE_BUFFER_BYTES> Picture;

std::string StreamFile() {
    static const std::string path = "/tmp/kulvo-picture-fuzz-" + std::to_string(getpid()) + ".gif";
    return path;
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
    std::FILE* file = std::fopen(StreamFile().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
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
