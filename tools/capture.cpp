// kulvo-capture: runs the intro on the headless virtual PC in virtual time and records every
// frame it presents, as indexed PNG files and/or one animated GIF. The run is the program's own
// start-up, frame loop and shutdown; Esc is pressed right after the last frame wanted.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/view/scale.h"
#include "platform/vpc/host.h"
#include "tools/decimal.h"
#include "tools/gif_encoder.h"
#include "tools/picture_status.h"
#include "tools/png_writer.h"
#include "tools/quantise.h"
#include "tools/video_writer.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr uint8_t ESC = 0x01;
constexpr uint64_t MAX_FRAMES = 1000000;
// A frame lasts 51 timer ticks of 596 input clocks at 1,193,182 Hz.
constexpr uint64_t FRAME_CLOCKS = FRAME_INPUT_CLOCKS;
constexpr uint64_t INPUT_CLOCK_HZ = TIMER_INPUT_HZ;

const char* const USAGE =
    "Usage: kulvo-capture --frames N [--out DIR [--rgb]] [--gif FILE] [--video FILE [--crf N]]\n"
    "                     [--size WIDTHxHEIGHT] [--picture FILE [--offset N]] [--force]\n"
    "\n"
    "Runs the intro headless in virtual time, exactly as it starts, runs and ends, and records\n"
    "the first N frames it shows. Esc is pressed right after frame N.\n"
    "\n"
    "  --frames N       frames to record, 1 to 1000000 (frame k is the intro's k-th frame)\n"
    "  --out DIR        write DIR/frame-0001.png, DIR/frame-0002.png, ...: 320x200 indexed\n"
    "                   PNGs whose palette is the colour table at that frame; DIR is created\n"
    "                   if it does not exist (its parent must)\n"
    "  --gif FILE       write the frames as one looping animated GIF at the intro's rate\n"
    "                   (about 39.25 frames a second): each frame stores only what changed.\n"
    "                   --gif - writes it to standard output (a pipe or a file, not a\n"
    "                   terminal) once it is whole; ./- names a file called -\n"
    "  --video FILE     write the frames as one video at the intro's exact rate (51 timer\n"
    "                   ticks a frame, about 39.2546 frames a second), its kind by FILE's\n"
    "                   ending: .mkv lossless (FFV1, RGB: every frame as its PNG), .mp4\n"
    "                   H.264 in 4:2:0 for players and video sites, .webm VP9 in 4:2:0.\n"
    "                   320x200 shown at 4:3 without --size; 1440x1080 is what video sites\n"
    "                   expect of 4:3 (.mp4 and .webm want an even width and height; FFmpeg\n"
    "                   takes at most 16384x16128). A size whose recording would need more\n"
    "                   memory than there is is refused before anything is made\n"
    "  --crf N          the quality of .mp4 (0 to 51, default 18) or .webm (0 to 63,\n"
    "                   default 24): lower is better and larger\n"
    "  --size WxH       record at W x H pixels (for instance 640x480) as the window shows the\n"
    "                   intro: at 4:3, every row as tall as the next, only the edges\n"
    "                   blended, letterboxed when W x H is not 4:3; W and H from 1 to 16384.\n"
    "                   Frames stay indexed, with the frame's own colours (the 256 most used\n"
    "                   when blending makes more), unless --rgb. Without it frames are\n"
    "                   320x200, as in video memory\n"
    "  --rgb            write the PNG frames as 24-bit RGB: at --size, the scaler's output\n"
    "                   with every blend kept and black bars, as the window shows it; without\n"
    "                   --size, video memory through the colour table. Needs --out; a GIF\n"
    "                   stays indexed\n"
    "  --picture FILE   show the GIF stream in FILE instead of the one attached to the\n"
    "                   program, as if the program file held it\n"
    "  --offset N       where that stream begins in FILE (default 0)\n"
    "  --force          replace frame files, a GIF or a video that already exist; without\n"
    "                   it the tool stops before running if any file it would write is there\n"
    "  --version        show the version\n"
    "  --help           show this text\n"
    "\n"
    "At least one of --out, --gif and --video is needed, and no file may be named for two\n"
    "outputs (the GIF as a frame's file, say, by whatever path). Every output is checked before\n"
    "anything is made or run. Every file is written under a temporary name beside it and takes\n"
    "its own name only once it is whole; a file that cannot be finished leaves nothing behind,\n"
    "and what was there before stays. A name that is a symbolic link is written through: the\n"
    "file its links finally name is replaced (or made), the links stay. Targets that are not\n"
    "regular files, or links to them (devices, FIFOs, sockets, terminals, directories), are\n"
    "refused, with --force too.\n"
    "\n"
    "A line on standard error shows the progress while the tool runs on a terminal.\n"
    "\n"
    "Exit status: 0 when every frame was written; 1 when a file could not be written, the\n"
    "intro stopped on its own (a run-time error: no GIF or video is left) or the video would\n"
    "not fit in memory; 2 for a wrong command line (a size the video's kind cannot take too),\n"
    "and for --video where this build has no video.\n"
    "SIGINT, SIGTERM and SIGHUP end it as they always do, without leaving an unfinished file.\n";

struct Settings {
    uint64_t frames = 0;
    std::string outDir;
    std::string gifPath;
    std::string videoPath;
    video::Kind videoKind = video::Kind::NONE;
    int crf = -1;
    std::string picturePath;
    int64_t offset = 0;
    bool offsetGiven = false;
    bool force = false;
    bool rgb = false;
    int width = WIDTH;  // of the recording; other than 320 x 200 only with --size
    int height = HEIGHT;
};

// The --out directory when this run made it.
std::string MadeDirectory;

// The name that stands for standard output, as --gif's value.
bool IsStandardOutput(const std::string& path) {
    return path == "-";
}

// Every way out but success goes through here: nothing unfinished is left behind, nor the
// --out directory this run made when no frame went into it.
[[noreturn]] void Fail(int status, const std::string& message) {
    os::AbandonAllOutputs();
    if (!MadeDirectory.empty()) os::RemoveMadeDirectory(MadeDirectory);
    std::fprintf(stderr, "kulvo-capture: %s\n", message.c_str());
    std::exit(status);
}
[[noreturn]] void Usage(const std::string& message) {
    Fail(2, message + " (see kulvo-capture --help)");
}

std::string Reason() {
    return std::strerror(errno);
}

Settings ParseArguments(const std::vector<std::string>& argv) {
    const int argc = static_cast<int>(argv.size());
    Settings s;
    bool framesGiven = false;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (k + 1 >= argc) Usage(arg + " needs a value");
            return argv[++k];
        };
        auto noValue = [&] {
            if (inlineValue) Usage(arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            noValue();
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            noValue();
            std::puts("kulvo-capture " KULVO_VERSION);
            std::exit(0);
        } else if (arg == "--frames") {
            const std::string v = takeValue();
            if (!ParseDecimal(v, MAX_FRAMES, &s.frames) || s.frames == 0) {
                Usage("--frames wants a whole number from 1 to 1000000, not '" + v + "'");
            }
            framesGiven = true;
        } else if (arg == "--out") {
            s.outDir = os::GivenPath(takeValue());
            if (s.outDir.empty()) Usage("--out wants a directory");
        } else if (arg == "--gif") {
            s.gifPath = os::GivenPath(takeValue());
            if (s.gifPath.empty()) Usage("--gif wants a file name");
        } else if (arg == "--video") {
            s.videoPath = os::GivenPath(takeValue());
            if (s.videoPath.empty()) Usage("--video wants a file name");
            if (IsStandardOutput(s.videoPath)) {
                Usage(
                    "--video -: a video cannot go to standard output, its file is written back "
                    "into as it ends; name a file");
            }
            if (!video::Available()) {
                Fail(2, "--video: this kulvo-capture was built without FFmpeg's libraries");
            }
            s.videoKind = video::KindOf(s.videoPath);
            if (s.videoKind == video::Kind::NONE) {
                Usage("--video wants a file ending in .mkv, .mp4 or .webm, not '" + s.videoPath +
                      "'");
            }
        } else if (arg == "--crf") {
            const std::string v = takeValue();
            uint64_t crf = 0;
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
                Usage("--crf wants a whole number, not '" + v + "'");
            }
            // Any whole number, so that one too large is told the range of its kind.
            s.crf = ParseDecimal(v, 1000, &crf) ? static_cast<int>(crf) : 1001;
        } else if (arg == "--picture") {
            s.picturePath = os::GivenPath(takeValue());
            if (s.picturePath.empty()) Usage("--picture wants a file name");
        } else if (arg == "--offset") {
            const std::string v = takeValue();
            uint64_t offset = 0;
            if (!ParseDecimal(v, INT32_MAX, &offset)) {
                Usage("--offset wants a byte position from 0 to 2147483647, not '" + v + "'");
            }
            s.offset = static_cast<int64_t>(offset);
            s.offsetGiven = true;
        } else if (arg == "--size") {
            const std::string v = takeValue();
            const size_t x = v.find('x');
            uint64_t w = 0;
            uint64_t h = 0;
            if (x == std::string::npos || !ParseDecimal(v.substr(0, x), scale::MAX_SIDE, &w) ||
                !ParseDecimal(v.substr(x + 1), scale::MAX_SIDE, &h) || w == 0 || h == 0) {
                Usage("--size wants WIDTHxHEIGHT, each from 1 to 16384, not '" + v + "'");
            }
            s.width = static_cast<int>(w);
            s.height = static_cast<int>(h);
        } else if (arg == "--force") {
            noValue();
            s.force = true;
        } else if (arg == "--rgb") {
            noValue();
            s.rgb = true;
        } else {
            Usage("unknown argument '" + argv[k] + "'");
        }
    }
    if (!framesGiven) Usage("--frames N is needed");
    if (s.outDir.empty() && s.gifPath.empty() && s.videoPath.empty()) {
        Usage("nothing to write: give --out, --gif or --video");
    }
    if (s.crf >= 0) {
        if (s.videoKind == video::Kind::NONE) Usage("--crf goes with --video");
        if (s.videoKind == video::Kind::MKV)
            Usage("--crf goes with .mp4 or .webm: .mkv is lossless");
        if (s.crf > video::MaxCrf(s.videoKind)) {
            Usage("--crf wants 0 to " + std::to_string(video::MaxCrf(s.videoKind)) + " for " +
                  s.videoPath);
        }
    }
    if (s.videoKind != video::Kind::NONE) {
        const std::string refused = video::SizeRefused(s.videoKind, s.width, s.height);
        if (!refused.empty()) Usage("--video " + s.videoPath + " " + refused);
    }
    if (s.offsetGiven && s.picturePath.empty()) Usage("--offset goes with --picture");
    if (s.rgb && s.outDir.empty()) Usage("--rgb goes with --out: a GIF holds 256 colours a frame");
    return s;
}

std::string FrameName(uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return name;
}

std::string FramePath(const std::string& dir, uint64_t frame) {
    return dir + "/" + FrameName(frame);
}

// The frame whose file is called name, 0 for none of the first frames.
uint64_t FrameNamed(const std::string& name, uint64_t frames) {
    const std::string prefix = "frame-";
    const std::string suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    uint64_t frame = 0;
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!ParseDecimal(digits, frames, &frame) || frame == 0 || FrameName(frame) != name) return 0;
    return frame;
}

// A path split into the directory it is in and its last name; trailing slashes are no name of
// their own ("a/b/" is "a" and "b").
struct Split {
    std::string directory;
    std::string name;
};

Split SplitPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Where the frames go, by real path, and whether that directory is to be made before the run.
struct Outputs {
    std::string outDir;  // the real path of --out, or where it is to be made
    bool makeOutDir = false;
};

// Everything is checked before anything is made or run, so that a wrong path costs no frames
// and leaves nothing behind: two outputs that are one file, a file that is there already (or is
// no regular file), a directory that cannot be made or written into, an output that is the
// file the picture is read from. Two outputs named for one file are a wrong command line; the
// rest is about the files and exits with 1. An output is compared by where its name will stand
// (a symbolic link is replaced, not followed), the --out directory by where it leads.
Outputs CheckPaths(const Settings& s) {
    using os::CanWriteInto;
    using os::RealPath;
    Outputs o;
    const std::string program =
        s.picturePath.empty() ? os::GivenPath(os::OwnExecutablePath()) : s.picturePath;
    if (!s.picturePath.empty()) {
        int64_t size = 0;
        std::string why;
        if (!os::RegularFileSize(s.picturePath, &size, &why)) Fail(1, why);
        if (s.offset >= size) {
            Fail(1, "--offset " + std::to_string(s.offset) + " lies beyond the end of " +
                        s.picturePath + " (" + std::to_string(size) + " bytes)");
        }
    }
    if (!s.outDir.empty()) {
        const os::Kind kind = os::KindOf(s.outDir);
        if (kind != os::Kind::MISSING) {
            if (kind != os::Kind::DIRECTORY) {
                Fail(1, s.outDir + " exists and is not a directory");
            }
            if (!RealPath(s.outDir, &o.outDir))
                Fail(1, "cannot read " + s.outDir + ": " + Reason());
            if (!CanWriteInto(s.outDir)) {
                Fail(1, "cannot write into " + s.outDir + ": " + Reason());
            }
        } else {
            const Split at = SplitPath(s.outDir);
            std::string parent;
            if (errno != ENOENT || at.name == "." || at.name == ".." ||
                !RealPath(at.directory, &parent) || !CanWriteInto(parent)) {
                Fail(1, "cannot create directory " + s.outDir + ": " + Reason());
            }
            o.outDir = Joined(parent, at.name);
            o.makeOutDir = true;
        }
    }
    // A file output (--gif, --video): in a directory that is there (or is the --out directory
    // to be made), and not the --out directory nor a frame's file in it.
    const auto checkFile = [&](const std::string& option, const std::string& path) {
        const Split at = SplitPath(path);
        if (at.name.empty() || at.name == "." || at.name == ".." || path.back() == '/') {
            Usage(option + " wants a file name, not the directory '" + path + "'");
        }
        std::string directory;
        if (RealPath(at.directory, &directory)) {
            if (!CanWriteInto(directory)) {
                Fail(1, "cannot write " + path + ": " + Reason());
            }
        } else {
            // Only the --out directory, made before the GIF is begun, may be missing.
            const int missing = errno;
            const Split up = SplitPath(at.directory);
            std::string parent;
            if (missing != ENOENT || !o.makeOutDir || !RealPath(up.directory, &parent) ||
                Joined(parent, up.name) != o.outDir) {
                errno = missing;
                Fail(1, "cannot write " + path + ": " + Reason());
            }
            directory = o.outDir;
        }
        if (!s.outDir.empty()) {
            if (Joined(directory, at.name) == o.outDir) {
                Usage(option + " " + path + " is the --out directory: one file for two outputs");
            }
            const uint64_t frame = directory == o.outDir ? FrameNamed(at.name, s.frames) : 0;
            if (frame != 0) {
                Usage(option + " " + path + " is the file of frame " + std::to_string(frame) +
                      " in --out " + s.outDir + ": one file for two outputs");
            }
        }
    };
    const bool gifToOutput = IsStandardOutput(s.gifPath);
    if (gifToOutput && os::IsTerminal(os::STANDARD_OUTPUT)) {
        Fail(1,
             "--gif - writes the GIF to standard output, which is a terminal: send it to a "
             "file or a pipe");
    }
    if (!s.gifPath.empty() && !gifToOutput) checkFile("--gif", s.gifPath);
    if (!s.videoPath.empty()) checkFile("--video", s.videoPath);
    if (!s.gifPath.empty() && !gifToOutput && !s.videoPath.empty() &&
        os::SameTarget(s.gifPath, s.videoPath)) {
        Usage("--gif " + s.gifPath + " and --video " + s.videoPath + ": one file for two outputs");
    }
    if (!s.outDir.empty() && !o.makeOutDir) {
        const std::pair<const char*, const std::string*> files[] = {{"--gif", &s.gifPath},
                                                                    {"--video", &s.videoPath}};
        for (uint64_t frame = 1; frame <= s.frames; ++frame) {
            const std::string path = FramePath(s.outDir, frame);
            const std::string refused = os::RefuseOutput(path, s.force);
            if (!refused.empty()) Fail(1, refused);
            if (!program.empty() && os::SameTarget(path, program)) {
                Fail(1, path + " is the file the picture is read from");
            }
            // Through a link, where names alone do not tell.
            for (const auto& [option, file] : files) {
                if (!file->empty() && !IsStandardOutput(*file) && os::SameTarget(path, *file)) {
                    Usage(std::string(option) + " " + *file + " is the file of frame " +
                          std::to_string(frame) + " in --out " + s.outDir +
                          ": one file for two outputs");
                }
            }
        }
    }
    for (const std::string& path : {s.gifPath, s.videoPath}) {
        if (path.empty() || IsStandardOutput(path)) continue;
        if (!program.empty() && os::SameTarget(path, program)) {
            Fail(1, path + " is the file the picture is read from");
        }
        const std::string refused = os::RefuseOutput(path, s.force);
        if (!refused.empty()) Fail(1, refused);
    }
    return o;
}

// ---- The picture's status ---------------------------------------------------------------------

int16_t LoadStatus = 0;

void LoadPicture() {
    LoadStatus = LoadTitlePicture(PICTURE_OFFSET);
}

// The status the intro's own load of the picture will come to, which the intro does not tell.
// Found by the same load run apart, so that nothing of it stays in this run's state; -1 when
// it is not known (that load stops with a run-time error, which the run then reports).
host::Options LoadOptions;

int LoadApart() {
    host::Reset(LoadOptions);
    return host::Run(LoadPicture) == 0 ? LoadStatus : 255;
}

void PutBack() {
    host::Reset(LoadOptions);
}

int PictureStatus(const host::Options& options) {
    LoadOptions = options;
    LoadOptions.onPresent = nullptr;
    const int status = os::RunApart(LoadApart, PutBack);
    return status >= 0 && status <= 7 ? status : -1;
}

uint8_t Widen(uint8_t level) {
    return host::WidenLevel(level);
}

// ---- The frame as recorded --------------------------------------------------------------------

// One frame as it goes into the files: indices into its own table of 8-bit levels.
struct Frame {
    int width;
    int height;
    const uint8_t* pixels;
    const uint8_t* palette;  // 256 entries of red, green, blue
};

// Video memory as it is, through the colour table of its moment; or, at another size, through
// the window's sharp scaler, and then either back to 256 colours or kept in full colour.
class Recorder {
  public:
    Recorder(int width, int height, bool rgb) : width_(width), height_(height) {
        if (Scaled()) {
            area_ = scale::Area(scale::Mode::SHARP, width, height);
            plan_ = std::make_unique<scale::Plan>();
            scale::MakePlan(area_.w, area_.h, *plan_);
            indices_.assign(static_cast<size_t>(width) * height, 0);
        }
        if (Scaled() || rgb) rgb_.assign(static_cast<size_t>(width) * height, 0);
    }
    // Takes the frame presented; Indexed and Rgb then give it in the form each file wants.
    void Take(const uint8_t* video, const uint8_t* dac) {
        video_ = video;
        reduced_ = false;
        for (int k = 0; k < 768; ++k) palette_[k] = Widen(dac[k]);
        for (int k = 0; k < 256; ++k) {
            colours_[k] = static_cast<uint32_t>(palette_[3 * k]) << 16 |
                          static_cast<uint32_t>(palette_[3 * k + 1]) << 8 | palette_[3 * k + 2];
        }
        if (Scaled()) {
            scale::Picture(video, colours_, *plan_, rgb_.data() + area_.y * width_ + area_.x,
                           width_);
        }
    }
    // Indices into the frame's own table of 8-bit levels.
    Frame Indexed() {
        if (!Scaled()) return {WIDTH, HEIGHT, video_, palette_};
        if (reduced_) return {width_, height_, indices_.data(), reducedPalette_};
        reduced_ = true;
        // Bars, if any, in colour 0 as the window's are black: the colour of the blank screen.
        FillBars(colours_[0]);
        uint32_t table[256] = {};
        Quantise(rgb_.data(), rgb_.size(), indices_.data(), table);
        uint8_t* levels = reducedPalette_;
        for (int k = 0; k < 256; ++k) {
            levels[3 * k] = static_cast<uint8_t>(table[k] >> 16);
            levels[3 * k + 1] = static_cast<uint8_t>(table[k] >> 8);
            levels[3 * k + 2] = static_cast<uint8_t>(table[k]);
        }
        return {width_, height_, indices_.data(), levels};
    }
    // Every pixel as 0x00RRGGBB, as the window shows it: the bars, if any, black.
    const uint32_t* Rgb() {
        if (!Scaled()) {
            for (size_t k = 0; k < rgb_.size(); ++k) rgb_[k] = colours_[video_[k]];
        } else {
            FillBars(0);
        }
        return rgb_.data();
    }

  private:
    bool Scaled() const { return width_ != WIDTH || height_ != HEIGHT; }
    // Everything of the recording outside the picture's area.
    void FillBars(uint32_t colour) {
        uint32_t* p = rgb_.data();
        const size_t w = static_cast<size_t>(width_);
        std::fill(p, p + area_.y * w, colour);
        for (int y = area_.y; y < area_.y + area_.h; ++y) {
            uint32_t* row = p + y * w;
            std::fill(row, row + area_.x, colour);
            std::fill(row + area_.x + area_.w, row + w, colour);
        }
        std::fill(p + (area_.y + area_.h) * w, p + height_ * w, colour);
    }
    int width_;
    int height_;
    view::Rect area_{0, 0, 0, 0};
    std::unique_ptr<scale::Plan> plan_;
    std::vector<uint32_t> rgb_;
    std::vector<uint8_t> indices_;
    const uint8_t* video_ = nullptr;
    bool reduced_ = false;  // indices_ and reducedPalette_ hold the frame taken
    uint8_t palette_[768] = {};
    uint8_t reducedPalette_[768] = {};
    uint32_t colours_[256] = {};
};

// ---- PNG --------------------------------------------------------------------------------------

// Writes one frame, whole or not at all; false with the message in *why when it could not.
bool WritePng(const std::string& path, bool force, const Frame& f, std::string* why) {
    return WriteIndexedPngFile(path, force, static_cast<uint32_t>(f.width),
                               static_cast<uint32_t>(f.height), f.pixels, f.palette, why);
}

// ---- GIF --------------------------------------------------------------------------------------

// Hundredths of a second from the start to the beginning of frame k + 1, rounded: frame k is
// shown for Centis(k) - Centis(k - 1), so the delays add up to the true time at every frame.
uint64_t Centis(uint64_t k) {
    return (k * FRAME_CLOCKS * 200 + INPUT_CLOCK_HZ) / (2 * INPUT_CLOCK_HZ);
}

// The GIF in its temporary file; for standard output, in a file of no name, copied out whole.
struct GifWriter {
    os::OutputFile file;
    std::unique_ptr<gif::Animation> animation;
    int standardOutput = -1;  // where the GIF goes at the end, when that is standard output
};

bool WriteAll(int fd, const gif::Bytes& bytes) {
    return os::WriteOutput(fd, bytes.data(), bytes.size());
}

// Starts the animation in a temporary file. Standard output is kept for it alone from then on.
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

bool PutGifFrame(GifWriter* w, uint64_t frame, const Frame& f) {
    const auto delay = static_cast<uint16_t>(Centis(frame) - Centis(frame - 1));
    return WriteAll(w->file.fd, w->animation->Frame(f.pixels, f.palette, delay));
}

// Ends the animation, its global colour table put in at last; with keep, puts it in place,
// else (or when that fails) removes it.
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

// What a run that stopped short leaves unwritten.
std::string Unwritten(const Settings& s) {
    if (s.gifPath.empty() && s.videoPath.empty()) return "";
    if (s.videoPath.empty()) return "; no GIF written";
    return s.gifPath.empty() ? "; no video written" : "; no GIF or video written";
}

// The line on a terminal that tells how far the run is: rewritten a few times a second.
class Progress {
  public:
    explicit Progress(uint64_t frames)
        : frames_(frames), shown_(os::IsTerminal(os::STANDARD_ERROR)) {
        start_ = std::chrono::steady_clock::now();
        last_ = start_;
    }
    void Done(uint64_t frame) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (frame != frames_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\rkulvo-capture: frame %llu of %llu, %.1f frames a second ",
                     static_cast<unsigned long long>(frame),
                     static_cast<unsigned long long>(frames_),
                     seconds > 0 ? static_cast<double>(frame) / seconds : 0.0);
        printed_ = true;
    }
    void End() {
        if (printed_) std::fputc('\n', stderr);
        printed_ = false;
    }

  private:
    uint64_t frames_;
    bool shown_;
    bool printed_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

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
        const uint64_t need = video::PeakMemory(s.videoKind, s.width, s.height);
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
        MadeDirectory = s.outDir;
    }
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
        std::string why;
        film = video::Open(s.videoPath, v, &why);
        if (!film) Fail(1, why);
    }

    host::Options options;
    options.realtime = false;
    std::string console;
    options.console = &console;  // the exit box is not part of the recording
    // Room for the frames wanted and the start-up and shutdown around them.
    const uint64_t frameNs = FRAME_CLOCKS * 1000000000ull / INPUT_CLOCK_HZ + 1;
    options.virtualLimit = (s.frames + 1000) * frameNs + 60ull * 1000000000ull;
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

    Recorder recorder(s.width, s.height, s.rgb || film);
    Progress progress(s.frames);
    uint64_t recorded = 0;
    bool escPressed = false;
    std::string failure;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        // A frame presented after Esc, before the loop looked at it, is not wanted.
        if (escPressed || frame != recorded + 1) return;
        recorder.Take(video, dac);
        if (!s.outDir.empty()) {
            const std::string path = FramePath(s.outDir, frame);
            std::string why;
            const bool written =
                s.rgb ? WriteRgbPngFile(path, s.force, static_cast<uint32_t>(s.width),
                                        static_cast<uint32_t>(s.height), recorder.Rgb(), &why)
                      : WritePng(path, s.force, recorder.Indexed(), &why);
            if (!written) failure = why;
        }
        if (failure.empty() && gif.animation && !PutGifFrame(&gif, frame, recorder.Indexed())) {
            failure = "cannot write " + gif.file.target + ": " + Reason();
        }
        if (failure.empty() && film) {
            std::string why;
            if (!video::Put(film.get(), frame - 1, recorder.Rgb(), &why)) failure = why;
        }
        if (failure.empty()) {
            recorded = frame;
            progress.Done(frame);
        }
        if (!failure.empty() || frame == s.frames) {
            escPressed = true;
            host::PressKey(ESC);
        }
    };
    host::Reset(options);
    const int exitCode = host::Run(ProgramEntry);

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

// Before any other start-up code of the program, some of which allocates: out of memory, from
// the very start on, is one line and exit code 1 like every other failure.
__attribute__((constructor(101))) static void ReportOutOfMemory() {
    os::EndOnOutOfMemory("kulvo-capture", 1);
}

int main(int argc, char** argv) {
    return Main(argc, argv);
}
