// kulvo-capture: runs the intro on the headless virtual PC in virtual time and records every
// frame it presents, as PNG files, one animated GIF and/or one video. The run is the program's
// own start-up, frame loop and shutdown; Esc is pressed right after the last frame wanted.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tools/capture_exit.h"
#include "tools/capture_gif.h"
#include "tools/capture_options.h"
#include "tools/capture_paths.h"
#include "tools/capture_picture.h"
#include "tools/capture_pipeline.h"
#include "tools/capture_progress.h"
#include "tools/picture_status.h"
#include "tools/video_writer.h"

namespace capture {

namespace {

constexpr uint8_t ESC = 0x01;
// A frame lasts 51 timer ticks of 596 input clocks at 1,193,182 Hz.
constexpr uint64_t FRAME_CLOCKS = FRAME_INPUT_CLOCKS;
constexpr uint64_t INPUT_CLOCK_HZ = TIMER_INPUT_HZ;

// The last name of a path.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a run that stopped short leaves unwritten.
std::string Unwritten(const Settings& s) {
    if (s.gifPath.empty() && s.videoPath.empty()) return "";
    if (s.videoPath.empty()) return "; no GIF written";
    return s.gifPath.empty() ? "; no video written" : "; no GIF or video written";
}

// Bytes as gigabytes to one decimal: "3.3 GB".
std::string Gigabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

int Main(int argc, char** argv) {
    const Settings s = ParseArguments(os::Arguments(argc, argv));
    os::RemoveOutputsOnSignal();
    const Outputs outputs = CheckPaths(s);
    if (s.videoKind != video::Kind::NONE) {
        // Refused here rather than killed, or ended for want of memory, half way.
        const uint64_t need = video::PeakMemory(s.videoKind, s.width, s.height) +
                              Pipeline::MemoryFor(s, !s.gifPath.empty());
        const uint64_t have = video::AvailableMemory();
        if (need > have) {
            Fail(1, "--video " + s.videoPath + " at " + std::to_string(s.width) + "x" +
                        std::to_string(s.height) + " needs about " + Gigabytes(need) +
                        " of memory; " + Gigabytes(have) + " is available");
        }
    }
    if (outputs.makeOutDir) {
        if (!os::MakeDirectory(s.outDir)) {
            Fail(1, "cannot create directory " + s.outDir + ": " + Reason());
        }
        MadeDirectory(s.outDir);
    }
    // The files' title: the intro's, or the picture's file name.
    const std::string title =
        s.picturePath.empty() ? "Kulvo #2 \u2014 title intro" : FileName(s.picturePath);
    GifWriter gif;
    if (!s.gifPath.empty()) {
        std::string why;
        if (!OpenGif(&gif, s.gifPath, s.width, s.height, &why)) Fail(1, why);
    }

    video::WriterPtr film;
    if (!s.videoPath.empty()) {
        video::Settings v;
        v.kind = s.videoKind;
        v.width = s.width;
        v.height = s.height;
        v.widePixels = s.width == WIDTH && s.height == HEIGHT;
        v.crf = s.crf;
        v.rateNum = s.rate.num;
        v.rateDen = s.rate.den;
        v.title = title;
        std::string why;
        film = video::Open(s.videoPath, v, &why);
        if (!film) Fail(1, why);
    }

    int exitCode = 0;
    host::Options options;
    options.realtime = false;
    std::string console;
    options.console = &console;  // the exit box is not part of the recording
    // Room for the frames wanted and the start-up and shutdown around them.
    const uint64_t frameNs = FRAME_CLOCKS * 1000000000ull / INPUT_CLOCK_HZ + 1;
    options.virtualLimit = (LastFrame(s) + 1000) * frameNs + 60ull * 1000000000ull;
    if (!s.picturePath.empty()) {
        options.programPath = s.picturePath;
        options.programFileShift = s.offset - PICTURE_OFFSET;
        // The intro runs on with a picture that does not load, as it always would; the user
        // hears once why the trapezoid shows what it shows.
        const int status = PictureStatus(options);
        if (status > 0) {
            std::fprintf(stderr,
                         "kulvo-capture: the picture at offset %lld of %s does not load "
                         "(status %d: %s); the intro runs without it\n",
                         static_cast<long long>(s.offset), s.picturePath.c_str(), status,
                         PictureStatusText(static_cast<int16_t>(status)));
        }
    }

    Outlets outlets;
    outlets.outDir = s.outDir;
    outlets.gif = gif.animation ? &gif : nullptr;
    outlets.video = film.get();
    outlets.title = title;
    Progress progress(s.frames);
    std::string failure;
    uint64_t recorded = 0;
    {
        Pipeline pipeline(s, outlets, &progress);
        bool escPressed = false;
        options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
            // A frame presented after Esc, before the loop looked at it, is not wanted; nor
            // those before the first.
            if (escPressed || frame < s.start) return;
            if (!pipeline.Failed()) pipeline.Put(frame, video, dac);
            if (pipeline.Failed() || frame == LastFrame(s)) {
                escPressed = true;
                host::PressKey(ESC);
            }
        };
        host::Reset(options);
        exitCode = host::Run(ProgramEntry);
        pipeline.Finish();
        failure = pipeline.Failure();
        const uint64_t last = pipeline.Written();
        recorded = last == 0 ? 0 : last - s.start + 1;
    }
    options.onPresent = nullptr;

    const bool complete = failure.empty() && exitCode == 0 && recorded == s.frames;
    progress.End();
    if (gif.animation) {
        // An animation that lacks frames is no recording: it is only kept when whole.
        std::string why;
        if (!CloseGif(&gif, complete, s.force, &why) && failure.empty()) failure = why;
    }
    if (film) {
        std::string why;
        if (!video::Close(std::move(film), complete && failure.empty(), s.force, &why) &&
            failure.empty()) {
            failure = why;
        }
    }
    if (!failure.empty()) Fail(1, failure);
    if (exitCode != 0) {
        Fail(1, "the intro stopped with exit code " + std::to_string(exitCode) + " after " +
                    std::to_string(recorded) + " frames" + Unwritten(s));
    }
    if (recorded != s.frames) {
        Fail(1, "the intro ended after " + std::to_string(recorded) + " frames" + Unwritten(s));
    }
    return 0;
}

}  // namespace

}  // namespace capture

// Before any other start-up code of the program, some of which allocates: out of memory, from
// the very start on, is one line and exit code 1 like every other failure.
__attribute__((constructor(101))) static void ReportOutOfMemory() {
    os::EndOnOutOfMemory("kulvo-capture", 1);
}

int main(int argc, char** argv) {
    return capture::Main(argc, argv);
}
