// kulvo-capture: runs the intro on the headless virtual PC in virtual time and records every
// frame it presents, as indexed PNG files and/or one animated GIF. The run is the program's own
// start-up, frame loop and shutdown; Esc is pressed right after the last frame wanted.
#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/picture.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr uint8_t ESC = 0x01;
constexpr uint64_t MAX_FRAMES = 1000000;
// A frame lasts 51 timer ticks of 596 input clocks at 1,193,182 Hz.
constexpr uint64_t FRAME_CLOCKS = 51ull * 596ull;
constexpr uint64_t INPUT_CLOCK_HZ = 1193182ull;

const char* const USAGE =
    "Usage: kulvo-capture --frames N [--out DIR] [--gif FILE] [--picture FILE [--offset N]]\n"
    "                     [--force]\n"
    "\n"
    "Runs the intro headless in virtual time, exactly as it starts, runs and ends, and records\n"
    "the first N frames it shows. Esc is pressed right after frame N.\n"
    "\n"
    "  --frames N       frames to record, 1 to 1000000 (frame k is the intro's k-th frame)\n"
    "  --out DIR        write DIR/frame-0001.png, DIR/frame-0002.png, ...: 320x200 indexed\n"
    "                   PNGs whose palette is the colour table at that frame; DIR is created\n"
    "                   if it does not exist (its parent must)\n"
    "  --gif FILE       write the frames as one looping animated GIF at the intro's rate\n"
    "                   (about 39.25 frames a second)\n"
    "  --picture FILE   show the GIF stream in FILE instead of the one attached to the\n"
    "                   program, as if the program file held it\n"
    "  --offset N       where that stream begins in FILE (default 0)\n"
    "  --force          overwrite frame files or a GIF that already exist; without it the\n"
    "                   tool stops before running if any file it would write is there\n"
    "  --help           show this text\n"
    "\n"
    "At least one of --out and --gif is needed. Exit status: 0 when every frame was written,\n"
    "1 when writing failed or the intro stopped on its own, 2 for a wrong command line.\n";

struct Settings {
    uint64_t frames = 0;
    std::string outDir;
    std::string gifPath;
    std::string picturePath;
    int64_t offset = 0;
    bool offsetGiven = false;
    bool force = false;
};

[[noreturn]] void Fail(int status, const std::string& message) {
    std::fprintf(stderr, "kulvo-capture: %s\n", message.c_str());
    std::exit(status);
}
[[noreturn]] void Usage(const std::string& message) {
    Fail(2, message + " (see kulvo-capture --help)");
}

std::string Reason() {
    return std::strerror(errno);
}

bool ParseCount(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > limit) return false;
    *value = v;
    return true;
}

Settings ParseArguments(int argc, char** argv) {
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
        } else if (arg == "--frames") {
            const std::string v = takeValue();
            if (!ParseCount(v, MAX_FRAMES, &s.frames) || s.frames == 0) {
                Usage("--frames wants a whole number from 1 to 1000000, not '" + v + "'");
            }
            framesGiven = true;
        } else if (arg == "--out") {
            s.outDir = takeValue();
            if (s.outDir.empty()) Usage("--out wants a directory");
        } else if (arg == "--gif") {
            s.gifPath = takeValue();
            if (s.gifPath.empty()) Usage("--gif wants a file name");
        } else if (arg == "--picture") {
            s.picturePath = takeValue();
            if (s.picturePath.empty()) Usage("--picture wants a file name");
        } else if (arg == "--offset") {
            const std::string v = takeValue();
            uint64_t offset = 0;
            if (!ParseCount(v, INT32_MAX, &offset)) {
                Usage("--offset wants a byte position from 0 to 2147483647, not '" + v + "'");
            }
            s.offset = static_cast<int64_t>(offset);
            s.offsetGiven = true;
        } else if (arg == "--force") {
            noValue();
            s.force = true;
        } else {
            Usage("unknown argument '" + std::string(argv[k]) + "'");
        }
    }
    if (!framesGiven) Usage("--frames N is needed");
    if (s.outDir.empty() && s.gifPath.empty()) Usage("nothing to write: give --out or --gif");
    if (s.offsetGiven && s.picturePath.empty()) Usage("--offset goes with --picture");
    return s;
}

std::string FramePath(const std::string& dir, uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return dir + "/" + name;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string RunningExecutable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Everything is checked before the run, so that a wrong path costs no frames and nothing is
// written at all when something is in the way.
void CheckPaths(const Settings& s) {
    const std::string program = s.picturePath.empty() ? RunningExecutable() : s.picturePath;
    if (!s.picturePath.empty()) {
        const int fd = open(s.picturePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail(1, "cannot read " + s.picturePath + ": " + Reason());
        struct stat st;
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        if (!regular) Fail(1, s.picturePath + " is not a regular file");
        if (s.offset >= st.st_size) {
            Fail(1, "--offset " + std::to_string(s.offset) + " lies beyond the end of " +
                        s.picturePath + " (" + std::to_string(st.st_size) + " bytes)");
        }
    }
    if (!s.outDir.empty()) {
        struct stat st;
        if (stat(s.outDir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) Fail(1, s.outDir + " exists and is not a directory");
        } else if (errno != ENOENT || mkdir(s.outDir.c_str(), 0777) != 0) {
            Fail(1, "cannot create directory " + s.outDir + ": " + Reason());
        }
        if (access(s.outDir.c_str(), W_OK | X_OK) != 0) {
            Fail(1, "cannot write into " + s.outDir + ": " + Reason());
        }
        if (!s.force) {
            for (uint64_t frame = 1; frame <= s.frames; ++frame) {
                const std::string path = FramePath(s.outDir, frame);
                struct stat existing;
                if (lstat(path.c_str(), &existing) == 0) {
                    Fail(1, path + " already exists (--force overwrites)");
                }
            }
        }
    }
    if (!s.gifPath.empty()) {
        if (!program.empty() && SameFile(s.gifPath, program)) {
            Fail(1, s.gifPath + " is the file the picture is read from");
        }
        struct stat existing;
        if (!s.force && lstat(s.gifPath.c_str(), &existing) == 0) {
            Fail(1, s.gifPath + " already exists (--force overwrites)");
        }
    }
}

uint8_t Widen(uint8_t level) {
    return host::WidenLevel(level);
}

// ---- PNG --------------------------------------------------------------------------------------

void PngError(png_structp png, png_const_charp) {
    std::longjmp(png_jmpbuf(png), 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Writes one frame; false (with errno or a message in *why) when it could not.
bool WritePng(const std::string& path, bool force, const uint8_t* pixels, const uint8_t* dac,
              std::string* why) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *why = Reason();
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        *why = Reason();
        close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    png_color palette[256];
    for (int k = 0; k < 256; ++k) {
        palette[k].red = Widen(dac[3 * k]);
        palette[k].green = Widen(dac[3 * k + 1]);
        palette[k].blue = Widen(dac[3 * k + 2]);
    }
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 256);
        png_write_info(png, info);
        for (int y = 0; y < HEIGHT; ++y) png_write_row(png, pixels + y * WIDTH);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (!flushed) *why = Reason();
    if (std::fclose(file) != 0 && flushed) {
        *why = Reason();
        return false;
    }
    if (!ok && why->empty()) *why = "the PNG encoder failed";
    return ok && flushed;
}

// ---- GIF --------------------------------------------------------------------------------------

// Hundredths of a second from the start to the beginning of frame k + 1, rounded: frame k is
// shown for Centis(k) - Centis(k - 1), so the delays add up to the true time at every frame.
uint64_t Centis(uint64_t k) {
    return (k * FRAME_CLOCKS * 200 + INPUT_CLOCK_HZ) / (2 * INPUT_CLOCK_HZ);
}

struct GifWriter {
    GifFileType* gif = nullptr;
};

bool OpenGif(GifWriter* w, const std::string& path, bool force, std::string* why) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *why = Reason();
        return false;
    }
    int error = 0;
    w->gif = EGifOpenFileHandle(fd, &error);
    if (w->gif == nullptr) {
        close(fd);
        *why = GifErrorString(error);
        return false;
    }
    EGifSetGifVersion(w->gif, true);
    // No global colour table: every frame carries the colour table of its own moment.
    if (EGifPutScreenDesc(w->gif, WIDTH, HEIGHT, 8, 0, nullptr) == GIF_ERROR) return false;
    // The Netscape application extension: loop for ever.
    static const GifByteType LOOP[3] = {1, 0, 0};
    static const char APPLICATION[] = "NETSCAPE2.0";
    return EGifPutExtensionLeader(w->gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(w->gif, 11, APPLICATION) != GIF_ERROR &&
           EGifPutExtensionBlock(w->gif, 3, LOOP) != GIF_ERROR &&
           EGifPutExtensionTrailer(w->gif) != GIF_ERROR;
}

bool PutGifFrame(GifWriter* w, uint64_t frame, const uint8_t* pixels, const uint8_t* dac) {
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(Centis(frame) - Centis(frame - 1));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    GifColorType colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k].Red = Widen(dac[3 * k]);
        colours[k].Green = Widen(dac[3 * k + 1]);
        colours[k].Blue = Widen(dac[3 * k + 2]);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (map == nullptr) return false;
    bool ok = EGifPutExtension(w->gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                               extension) != GIF_ERROR &&
              EGifPutImageDesc(w->gif, 0, 0, WIDTH, HEIGHT, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < HEIGHT; ++y) {
        // giflib takes the row as writable but does not change it.
        ok = EGifPutLine(w->gif, const_cast<GifPixelType*>(pixels + y * WIDTH), WIDTH) != GIF_ERROR;
    }
    GifFreeMapObject(map);
    return ok;
}

bool CloseGif(GifWriter* w, std::string* why) {
    int error = 0;
    const bool ok = EGifCloseFile(w->gif, &error) != GIF_ERROR;
    w->gif = nullptr;
    if (!ok) *why = GifErrorString(error);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings s = ParseArguments(argc, argv);
    CheckPaths(s);

    GifWriter gif;
    if (!s.gifPath.empty()) {
        std::string why;
        if (!OpenGif(&gif, s.gifPath, s.force, &why)) {
            if (gif.gif != nullptr) {
                // Created here and left half-written: take it away again.
                int ignored = 0;
                EGifCloseFile(gif.gif, &ignored);
                unlink(s.gifPath.c_str());
            }
            Fail(1, "cannot write " + s.gifPath + ": " + (why.empty() ? Reason() : why));
        }
    }

    uint64_t recorded = 0;
    bool escPressed = false;
    std::string failure;
    std::string console;
    host::Options options;
    options.realtime = false;
    options.console = &console;  // the exit box is not part of the recording
    // Room for the frames wanted and the start-up and shutdown around them.
    const uint64_t frameNs = FRAME_CLOCKS * 1000000000ull / INPUT_CLOCK_HZ + 1;
    options.virtualLimit = (s.frames + 1000) * frameNs + 60ull * 1000000000ull;
    if (!s.picturePath.empty()) {
        options.programPath = s.picturePath;
        options.programFileShift = s.offset - PICTURE_OFFSET;
    }
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        // A frame presented after Esc, before the loop looked at it, is not wanted.
        if (escPressed || frame != recorded + 1) return;
        if (!s.outDir.empty()) {
            const std::string path = FramePath(s.outDir, frame);
            std::string why;
            if (!WritePng(path, s.force, video, dac, &why))
                failure = "cannot write " + path + ": " + why;
        }
        if (failure.empty() && gif.gif != nullptr && !PutGifFrame(&gif, frame, video, dac)) {
            failure = "cannot write " + s.gifPath + ": " + GifErrorString(gif.gif->Error);
        }
        if (failure.empty()) recorded = frame;
        if (!failure.empty() || frame == s.frames) {
            escPressed = true;
            host::PressKey(ESC);
        }
    };
    host::Reset(options);
    const int exitCode = host::Run(ProgramEntry);

    if (gif.gif != nullptr) {
        std::string why;
        if (!CloseGif(&gif, &why) && failure.empty()) {
            failure = "cannot write " + s.gifPath + ": " + why;
        }
        // An unfinished GIF is no picture at all.
        if (!failure.empty()) unlink(s.gifPath.c_str());
    }
    if (!failure.empty()) Fail(1, failure);
    if (exitCode != 0) {
        Fail(1, "the intro stopped with exit code " + std::to_string(exitCode) + " after " +
                    std::to_string(recorded) + " frames");
    }
    if (recorded != s.frames) {
        Fail(1, "the intro ended after " + std::to_string(recorded) + " frames");
    }
    return 0;
}
