// kulvo-record: the encoder of the window's recordings, a process of its own so that the kulvo
// program never loads FFmpeg's libraries (their weight at start and under a memory limit) and
// the intro shares nothing with the encoder. Started by the window (platform/sdl/recording.cpp)
// as "kulvo-record DIR STEM" with a socket as standard input and output: it makes the video in a
// temporary file in DIR and says "recording"; reads frames (RECORD_BYTES each: the time shown in
// milliseconds, the colour table's 768 6-bit levels, the 64,000 colour indices) until the
// window ends its side; then names the file STEM.mkv, or STEM-2.mkv ... where that is taken
// (os::WriteNewFile), and says "saved<TAB>PATH<TAB>FRAMES", or "failed<TAB>WHY" at any point.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/sdl/recording.h"
#include "platform/vpc/backend.h"
#include "tools/video_writer.h"

namespace {

constexpr int MAX_ATTEMPTS = 1000;

void Say(const std::string& line) {
    const std::string text = line + "\n";
    (void)os::WriteOutput(1, text.data(), text.size());
}

// Exactly n bytes from standard input; false at its end (or a record cut short).
bool ReadRecord(uint8_t* into, size_t n) {
    while (n > 0) {
        int error = 0;
        const int64_t got = os::ReadFile(0, into, n, &error);
        if (got <= 0) return false;
        into += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Say("failed\tusage: kulvo-record DIR STEM");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string stem = argv[2];
    uint64_t frames = 0;
    std::string path;
    std::string why;
    std::string encoding;  // what went wrong in the video itself, when something did
    const os::NewFile result = os::WriteNewFile(
        dir, ".kulvo-recording", MAX_ATTEMPTS,
        [&stem](int attempt) {
            return stem + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".mkv";
        },
        [&frames, &encoding](int fd, std::string*) {
            std::string* failure = &encoding;
            video::Settings settings;
            settings.kind = video::Kind::MKV;
            settings.width = 320;
            settings.height = 200;
            settings.widePixels = true;
            video::WriterPtr writer = video::OpenTimed(fd, settings, failure);
            if (writer == nullptr) return false;
            Say("recording");
            std::vector<uint8_t> record(recording::RECORD_BYTES);
            std::vector<uint32_t> rgb(64000);
            uint64_t start = 0;
            uint64_t last = 0;
            while (ReadRecord(record.data(), record.size())) {
                uint64_t ms = 0;
                std::memcpy(&ms, record.data(), sizeof ms);
                const uint8_t* levels = record.data() + 8;
                const uint8_t* video = levels + 768;
                uint32_t colours[256];
                for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(levels, k);
                for (int k = 0; k < 64000; ++k) rgb[k] = colours[video[k]];
                // Milliseconds from the first frame, each at least one after the one before.
                if (frames == 0) start = ms;
                uint64_t k = ms >= start ? ms - start : 0;
                if (frames > 0 && k <= last) k = last + 1;
                last = k;
                if (!video::Put(writer.get(), k, rgb.data(), failure)) return false;
                ++frames;
            }
            return video::Finish(std::move(writer), failure);
        },
        &path, &why);
    if (result == os::NewFile::Written) {
        Say("saved\t" + path + "\t" + std::to_string(frames));
        return 0;
    }
    if (result == os::NewFile::AllTaken) {
        why = "cannot write in " + dir + ": every name for this second is taken";
    }
    Say("failed\t" + (encoding.empty() ? why : encoding));
    return 1;
}
