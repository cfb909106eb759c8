#include "tools/capture_gif.h"

#include "driver/interrupt_services.h"
#include "platform/shared.h"
#include "tools/capture_exit.h"
#include "tools/capture_options.h"

namespace capture {

namespace {

// A frame lasts 51 timer ticks of 596 input clocks at 1,193,182 Hz.
constexpr uint64_t FRAME_CLOCKS = FRAME_INPUT_CLOCKS;
constexpr uint64_t INPUT_CLOCK_HZ = TIMER_INPUT_HZ;

// Hundredths of a second from the start to the beginning of frame k + 1, rounded: frame k is
// shown for Centis(k) - Centis(k - 1), so the delays add up to the true time at every frame.
uint64_t Centis(uint64_t k) {
    return (k * FRAME_CLOCKS * 200 + INPUT_CLOCK_HZ) / (2 * INPUT_CLOCK_HZ);
}

bool WriteAll(int fd, const gif::Bytes& bytes) {
    return os::WriteOutput(fd, bytes.data(), bytes.size());
}

}  // namespace

bool OpenGif(GifWriter* w, const std::string& path, int width, int height, std::string* why) {
    if (IsStandardOutput(path)) {
        w->file = os::OutputFile{};
        w->file.target = "the GIF for standard output";
        // Standard output taken first: were it closed, the new file would be it.
        w->standardOutput = os::KeepStandardOutput();
        if (w->standardOutput < 0 || (w->file.fd = os::UnnamedFile()) < 0) {
            *why = "cannot write " + w->file.target + ": " + Reason();
            return false;
        }
    } else if (!os::BeginOutput(path, &w->file, why)) {
        return false;
    }
    w->animation = std::make_unique<gif::Animation>(static_cast<uint16_t>(width),
                                                    static_cast<uint16_t>(height));
    if (!WriteAll(w->file.fd, w->animation->Start())) {
        *why = "cannot write " + path + ": " + Reason();
        os::AbandonOutput(&w->file);
        w->animation.reset();
        return false;
    }
    return true;
}

uint16_t GifDelay(uint64_t frame) {
    return static_cast<uint16_t>(Centis(frame) - Centis(frame - 1));
}

// Ends the animation, its global colour table put in at last; with keep, puts it in place,
bool CloseGif(GifWriter* w, bool keep, bool force, std::string* why) {
    const gif::Bytes end = gif::Animation::End();
    const bool closed =
        keep && WriteAll(w->file.fd, end) &&
        os::WriteAt(w->file.fd, w->animation->GlobalTable(), 768, gif::Animation::GLOBAL_TABLE_AT);
    w->animation.reset();
    if (!keep) {
        os::AbandonOutput(&w->file);
        return true;
    }
    if (!closed || (w->standardOutput >= 0 && !os::CopyAll(w->file.fd, w->standardOutput))) {
        *why = "cannot write " + w->file.target + ": " + Reason();
        os::AbandonOutput(&w->file);
        return false;
    }
    // A file of no name is gone once closed: the copy is what stays of it.
    if (w->standardOutput >= 0) {
        os::AbandonOutput(&w->file);
        return true;
    }
    return os::CommitOutput(&w->file, force, why);
}

}  // namespace capture
