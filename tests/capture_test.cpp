// kulvo-capture as a user runs it: the built tool writes the frames the intro presents, with
// the colour table of their moment, refuses bad command lines and never writes over files it
// was not told to.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/view/scale.h"
#include "platform/vpc/host.h"
#include "tests/files_fixture.h"

namespace {

// The presentation times of a video's packets, in its stream's units, in order.
std::vector<long long> PacketTimes(const std::string& path) {
    std::istringstream pts(
        Output("ffprobe -v error -select_streams v:0 -show_entries "
               "packet=pts -of csv=p=0 '" +
               path + "'"));
    std::vector<long long> times;
    for (std::string line; std::getline(pts, line);) times.push_back(std::stoll(line));
    std::sort(times.begin(), times.end());
    return times;
}

constexpr int FRAMES = 3;

class Capture : public InTempDir {
  protected:
    Capture() : InTempDir("kulvo-capture") {}

    // Runs the tool from a shell under limits.
    Ran Run(const std::string& arguments, const Limits& limits = {}) const {
        return RunShell("exec '" + tool + "' " + arguments, limits);
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::string tool = KULVO_CAPTURE;  // the program Run runs
};

// One frame as the intro shows it, taken in this process. By default the program file is this
// test program's own, which carries the same title picture as the tool (each at its own offset).
struct Shown {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
    std::array<int16_t, TRAPEZOID_COORDINATES> trapezoid;
};

std::vector<Shown> ShowFrames(int count, const std::string& program = "", int64_t shift = 0) {
    std::vector<Shown> shown;
    std::string console;
    host::Options options;
    options.console = &console;
    options.programPath = program;
    options.programFileShift = shift;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        if (frame != shown.size() + 1 || static_cast<int>(frame) > count) return;
        Shown s;
        std::copy(video, video + 64000, s.pixels.begin());
        std::copy(dac, dac + 768, s.dac.begin());
        for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k)
            s.trapezoid[k] = Trapezoid.coordinate[k];
        shown.push_back(s);
        if (static_cast<int>(frame) == count) host::PressKey(0x01);
    };
    FrameReady = 0;  // as in a fresh process
    QuitRequested = 0;
    host::Reset(options);
    EXPECT_EQ(host::Run(ProgramEntry), 0);
    return shown;
}

uint8_t Widen(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

// The warp's columns of a frame hold the picture buffer, which the picture loader may leave
// as it found it; everything else on the screen must match exactly.
bool InWarpColumns(const Shown& s, int x) {
    const int a = s.trapezoid[START_COLUMN];
    const int b = s.trapezoid[END_COLUMN];
    return b >= a + 2 ? x >= a && x <= b - 2 : (x <= a && x >= (b < a ? b : a));
}

struct Png {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, paletteSize = 0, channels = 0;
    std::array<uint8_t, 768> palette{};
    std::vector<uint8_t> pixels;  // channels bytes a pixel: an index, or red, green, blue
};

// ok only for an 8-bit picture of width x height.
Png ReadPng(const std::string& path, uint32_t width = 320, uint32_t height = 200) {
    Png p;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        p.width = png_get_image_width(png, info);
        p.height = png_get_image_height(png, info);
        p.depth = png_get_bit_depth(png, info);
        p.colourType = png_get_color_type(png, info);
        png_colorp palette = nullptr;
        if (png_get_PLTE(png, info, &palette, &p.paletteSize) != 0) {
            for (int k = 0; k < p.paletteSize && k < 256; ++k) {
                p.palette[3 * k] = palette[k].red;
                p.palette[3 * k + 1] = palette[k].green;
                p.palette[3 * k + 2] = palette[k].blue;
            }
        }
        p.channels = png_get_channels(png, info);
        if (p.width == width && p.height == height && p.depth == 8) {
            const size_t stride = static_cast<size_t>(width) * p.channels;
            p.pixels.resize(stride * height);
            std::vector<png_bytep> rows(height);
            for (uint32_t y = 0; y < height; ++y) rows[y] = p.pixels.data() + y * stride;
            png_read_image(png, rows.data());
            p.ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return p;
}

// A PNG frame's pixels as 0x00RRGGBB, indexed or RGB.
std::vector<uint32_t> Colours(const Png& p) {
    std::vector<uint32_t> c(static_cast<size_t>(p.width) * p.height);
    for (size_t k = 0; k < c.size(); ++k) {
        const uint8_t* v =
            p.channels == 1 ? p.palette.data() + 3 * p.pixels[k] : p.pixels.data() + 3 * k;
        c[k] = static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2];
    }
    return c;
}

std::vector<uint32_t> Colours(const Shown& s) {
    std::vector<uint32_t> c(64000);
    for (size_t k = 0; k < c.size(); ++k) {
        const uint8_t* v = s.dac.data() + 3 * s.pixels[k];
        c[k] = static_cast<uint32_t>(Widen(v[0])) << 16 | static_cast<uint32_t>(Widen(v[1])) << 8 |
               Widen(v[2]);
    }
    return c;
}

// The frames of an animated GIF as giflib reads it and a player shows it: each image drawn on
// the screen as the one before left it, but for its transparent pixels. Every pixel 0x00RRGGBB.
std::vector<std::vector<uint32_t>> Coalesce(GifFileType* gif) {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> screen(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0);
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& image = gif->SavedImages[k];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock control = {};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, k, &control);
        EXPECT_LE(control.DisposalMode, DISPOSE_DO_NOT) << "image " << k;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int i = image.RasterBits[y * d.Width + x];
                if (i == control.TransparentColor) continue;
                EXPECT_LT(i, map->ColorCount);
                const GifColorType c = map->Colors[i];
                screen[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left + x] =
                    static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 |
                    c.Blue;
            }
        }
        frames.push_back(screen);
    }
    return frames;
}

TEST_F(Capture, PngFramesHoldTheScreenAndTheColourTable) {
    const std::string out = dir + "/frames";
    const Ran r = Run("--frames " + std::to_string(FRAMES) + " --out '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(Exists(out + "/frame-0000.png"));
    EXPECT_FALSE(Exists(out + "/frame-0004.png"));

    const std::vector<Shown> shown = ShowFrames(FRAMES);
    ASSERT_EQ(shown.size(), static_cast<size_t>(FRAMES));
    const std::array<int16_t, 6> first = {101, 201, 22, 139, 64, 167};
    EXPECT_EQ(shown[0].trapezoid, first);
    for (int k = 0; k < FRAMES; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", k + 1);
        SCOPED_TRACE(name);
        const Png p = ReadPng(out + name);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.colourType, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(p.paletteSize, 256);
        std::array<uint8_t, 768> widened;
        for (int i = 0; i < 768; ++i) widened[i] = Widen(shown[k].dac[i]);
        EXPECT_EQ(p.palette, widened);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (InWarpColumns(shown[k], x)) continue;
                ASSERT_EQ(p.pixels[y * 320 + x], shown[k].pixels[y * 320 + x])
                    << "x " << x << " y " << y;
            }
        }
    }
    // The mesh colour pulses with every tick: the frames' colour tables differ there.
    EXPECT_NE(shown[0].dac[3 * PULSE_COLOUR], shown[2].dac[3 * PULSE_COLOUR]);
}

TEST_F(Capture, GifPlaysTheFramesAtTheIntroRateAndLoops) {
    constexpr int N = 40;
    const std::string gif = dir + "/intro.gif";
    const Ran r = Run("--frames " + std::to_string(N) + " --gif '" + gif + "'");
    ASSERT_EQ(r.status, 0) << r.errors;

    int error = 0;
    GifFileType* file = DGifOpenFileName(gif.c_str(), &error);
    ASSERT_NE(file, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(file), GIF_OK) << GifErrorString(file->Error);
    EXPECT_EQ(file->SWidth, 320);
    EXPECT_EQ(file->SHeight, 200);
    ASSERT_EQ(file->ImageCount, N);
    // The decoder files the extensions before the first image with that image.
    bool loops = false;
    const SavedImage& opening = file->SavedImages[0];
    for (int k = 0; k + 1 < opening.ExtensionBlockCount; ++k) {
        const ExtensionBlock& b = opening.ExtensionBlocks[k];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0") {
            const ExtensionBlock& sub = opening.ExtensionBlocks[k + 1];
            loops =
                sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 0 && sub.Bytes[2] == 0;
        }
    }
    EXPECT_TRUE(loops) << "no Netscape loop extension asking for endless repetition";

    const std::vector<Shown> shown = ShowFrames(N);
    ASSERT_EQ(shown.size(), static_cast<size_t>(N));
    const std::vector<std::vector<uint32_t>> frames = Coalesce(file);
    // 51 ticks of 596 / 1,193,182 s: after k frames the delays add up to k x 2.5475 cs,
    // rounded, never drifting by a whole hundredth.
    int total = 0;
    for (int k = 0; k < N; ++k) {
        SCOPED_TRACE(::testing::Message() << "frame " << k + 1);
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(file, k, &control), GIF_OK);
        EXPECT_TRUE(control.DelayTime == 2 || control.DelayTime == 3) << control.DelayTime;
        total += control.DelayTime;
        const double exact = (k + 1) * 51.0 * 596.0 * 100.0 / 1193182.0;
        EXPECT_LE(std::abs(total - exact), 0.5);
        // After the first, a frame stores only the part of the screen that changed.
        const GifImageDesc& d = file->SavedImages[k].ImageDesc;
        if (k > 0) {
            EXPECT_LT(d.Width * d.Height, 320 * 200 / 2);
        }
        const std::vector<uint32_t> want = Colours(shown[k]);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (InWarpColumns(shown[k], x)) continue;
                ASSERT_EQ(frames[k][y * 320 + x], want[y * 320 + x]) << "x " << x << " y " << y;
            }
        }
    }
    DGifCloseFile(file, &error);
}

TEST_F(Capture, PngAndGifTogetherShowTheSameFrames) {
    const Ran r = Run("--frames 2 --out '" + dir + "' --gif '" + dir + "/a.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    int error = 0;
    GifFileType* file = DGifOpenFileName((dir + "/a.gif").c_str(), &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 2);
    const std::vector<std::vector<uint32_t>> frames = Coalesce(file);
    for (int k = 0; k < 2; ++k) {
        const Png p = ReadPng(dir + "/frame-000" + std::to_string(k + 1) + ".png");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(Colours(p), frames[k]);
    }
    DGifCloseFile(file, &error);
}

// At another size every frame is the screen through the window's sharp scaler: the PNG and
// the GIF frame show the scaled colours, blends along the edges included (exactly where a
// frame has no more than 256 colours, else nearly all of them), and the bars beside a picture
// that is not 4:3 show colour 0.
TEST_F(Capture, SizedFramesAreTheScreenScaledSharp) {
    const struct { int w, h; } sizes[] = {{640, 480}, {800, 480}};
    const std::vector<Shown> shown = ShowFrames(2);
    ASSERT_EQ(shown.size(), 2u);
    static scale::Plan plan;
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
        const std::string sub = dir + "/" + std::to_string(size.w);
        const std::string gifPath = sub + "/a.gif";
        const Ran r = Run("--frames 2 --out '" + sub + "' --gif '" + gifPath + "' --size " +
                          std::to_string(size.w) + "x" + std::to_string(size.h));
        ASSERT_EQ(r.status, 0) << r.errors;
        int error = 0;
        GifFileType* gif = DGifOpenFileName(gifPath.c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        EXPECT_EQ(gif->SWidth, size.w);
        EXPECT_EQ(gif->SHeight, size.h);
        ASSERT_EQ(gif->ImageCount, 2);
        const view::Rect area = scale::Area(scale::Mode::SHARP, size.w, size.h);
        scale::MakePlan(area.w, area.h, plan);
        for (int k = 0; k < 2; ++k) {
            const Png p = ReadPng(sub + "/frame-000" + std::to_string(k + 1) + ".png",
                                  static_cast<uint32_t>(size.w), static_cast<uint32_t>(size.h));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.colourType, PNG_COLOR_TYPE_PALETTE);
            ASSERT_EQ(Coalesce(gif)[k], Colours(p));
            uint32_t colours[256];
            for (int i = 0; i < 256; ++i) {
                colours[i] = static_cast<uint32_t>(Widen(shown[k].dac[3 * i])) << 16 |
                             static_cast<uint32_t>(Widen(shown[k].dac[3 * i + 1])) << 8 |
                             Widen(shown[k].dac[3 * i + 2]);
            }
            std::vector<uint32_t> want(static_cast<size_t>(area.w) * area.h);
            scale::Picture(shown[k].pixels.data(), colours, plan, want.data(), area.w);
            std::vector<uint32_t> distinct(want);
            std::sort(distinct.begin(), distinct.end());
            const bool exact =
                std::unique(distinct.begin(), distinct.end()) - distinct.begin() <= 256;
            const auto shownAt = [&](int x, int y) {
                const uint8_t i = p.pixels[static_cast<size_t>(y) * size.w + x];
                return static_cast<uint32_t>(p.palette[3 * i]) << 16 |
                       static_cast<uint32_t>(p.palette[3 * i + 1]) << 8 | p.palette[3 * i + 2];
            };
            size_t compared = 0;
            size_t same = 0;
            size_t blends = 0;
            for (int y = 0; y < size.h; ++y) {
                for (int x = 0; x < size.w; ++x) {
                    if (x < area.x || x >= area.x + area.w) {
                        ASSERT_EQ(shownAt(x, y), colours[0]) << x << "," << y;
                        continue;
                    }
                    const scale::Tap t = plan.columns[x - area.x];
                    if (InWarpColumns(shown[k], t.from) || InWarpColumns(shown[k], t.from + 1)) {
                        continue;
                    }
                    ++compared;
                    const uint32_t w = want[static_cast<size_t>(y) * area.w + x - area.x];
                    if (exact) {
                        ASSERT_EQ(shownAt(x, y), w) << x << "," << y;
                    }
                    same += shownAt(x, y) == w ? 1 : 0;
                    // A colour of no table entry: a blend, which nearest-neighbour never makes.
                    if (shownAt(x, y) == w &&
                        std::find(colours, colours + 256, w) == colours + 256) {
                        ++blends;
                    }
                }
            }
            ASSERT_GT(compared, 0u);
            EXPECT_GE(static_cast<double>(same) / static_cast<double>(compared), 0.99);
            EXPECT_GT(blends, 0u);
        }
        DGifCloseFile(gif, &error);
    }
}

// With --rgb a frame is the scaler's output itself, every blend kept (far more than 256
// colours at these sizes), with black bars as the window's; without --size it is video memory
// through the colour table. A GIF written beside such frames is the one written without --rgb.
TEST_F(Capture, RgbFramesAreTheScalersOutputInFullColour) {
    const std::vector<Shown> shown = ShowFrames(2);
    ASSERT_EQ(shown.size(), 2u);
    static scale::Plan plan;
    const struct { int w, h; } sizes[] = {{320, 200}, {1024, 768}, {1280, 720}, {800, 480}};
    bool beyond256 = false;
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
        const bool scaled = size.w != 320 || size.h != 200;
        const std::string sub = dir + "/" + std::to_string(size.w);
        const Ran r =
            Run("--frames 2 --rgb --out '" + sub + "'" +
                (scaled ? " --size " + std::to_string(size.w) + "x" + std::to_string(size.h) : ""));
        ASSERT_EQ(r.status, 0) << r.errors;
        const view::Rect area =
            scaled ? scale::Area(scale::Mode::SHARP, size.w, size.h) : view::Rect{0, 0, 320, 200};
        if (scaled) scale::MakePlan(area.w, area.h, plan);
        for (int k = 0; k < 2; ++k) {
            const Png p = ReadPng(sub + "/frame-000" + std::to_string(k + 1) + ".png",
                                  static_cast<uint32_t>(size.w), static_cast<uint32_t>(size.h));
            ASSERT_TRUE(p.ok);
            EXPECT_EQ(p.colourType, PNG_COLOR_TYPE_RGB);
            ASSERT_EQ(p.channels, 3);
            uint32_t colours[256];
            for (int i = 0; i < 256; ++i) {
                colours[i] = static_cast<uint32_t>(Widen(shown[k].dac[3 * i])) << 16 |
                             static_cast<uint32_t>(Widen(shown[k].dac[3 * i + 1])) << 8 |
                             Widen(shown[k].dac[3 * i + 2]);
            }
            std::vector<uint32_t> want(static_cast<size_t>(area.w) * area.h);
            if (scaled) {
                scale::Picture(shown[k].pixels.data(), colours, plan, want.data(), area.w);
            } else {
                for (size_t i = 0; i < want.size(); ++i) want[i] = colours[shown[k].pixels[i]];
            }
            std::vector<uint32_t> seen;
            size_t compared = 0;
            for (int y = 0; y < size.h; ++y) {
                for (int x = 0; x < size.w; ++x) {
                    const uint8_t* c = p.pixels.data() + 3 * (static_cast<size_t>(y) * size.w + x);
                    const uint32_t got =
                        static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
                    if (x < area.x || x >= area.x + area.w || y < area.y || y >= area.y + area.h) {
                        ASSERT_EQ(got, 0u) << x << "," << y;
                        continue;
                    }
                    seen.push_back(got);
                    const int from = scaled ? plan.columns[x - area.x].from : x;
                    if (InWarpColumns(shown[k], from) ||
                        (scaled && InWarpColumns(shown[k], from + 1))) {
                        continue;
                    }
                    ASSERT_EQ(got, want[static_cast<size_t>(y - area.y) * area.w + x - area.x])
                        << x << "," << y;
                    ++compared;
                }
            }
            ASSERT_GT(compared, 0u);
            std::sort(seen.begin(), seen.end());
            beyond256 |= std::unique(seen.begin(), seen.end()) - seen.begin() > 256;
        }
    }
    EXPECT_TRUE(beyond256) << "no frame holds more colours than an indexed one could";

    const std::string both = dir + "/both";
    Ran r = Run("--frames 2 --size 800x480 --rgb --out '" + both + "' --gif '" + both + "/a.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    r = Run("--frames 2 --size 800x480 --gif '" + dir + "/b.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Contents(both + "/a.gif"), Contents(dir + "/b.gif"));
    EXPECT_EQ(ReadPng(both + "/frame-0002.png", 800, 480).colourType, PNG_COLOR_TYPE_RGB);
}

// ---- Other decoders, video files ---------------------------------------------------------

bool OneLine(const Ran& r);

#if KULVO_HAVE_FFMPEG
constexpr bool VIDEO = true;
#else
constexpr bool VIDEO = false;
#endif

// ffprobe's report on the first video stream, its frames counted: key to value.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::istringstream text(
        Output("ffprobe -v error -select_streams v:0 -count_frames "
               "-show_streams -of default=noprint_wrappers=1 '" +
               path + "'"));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(text, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

double Fraction(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return 0;
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// The intro's rate: 1,193,182 / (51 x 596) frames a second.
constexpr double RATE = 596591.0 / 15198.0;

std::string FrameFile(const std::string& directory, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", k);
    return directory + name;
}

// Another decoder, ImageMagick's, shows every frame of the GIF as the PNG frame of its
// number, as giflib does; with --size too, where each frame has a table of its own.
TEST_F(Capture, GifFramesAreThePngFramesInEveryDecoder) {
    if (!Have("convert")) GTEST_SKIP() << "no ImageMagick";
    const struct {
        const char* size;
        int frames, w, h;
    } cases[] = {{"", 160, 320, 200}, {" --size 640x480", 8, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string sub = dir + "/" + std::to_string(c.w);
        const std::string gifPath = sub + ".gif";
        const Ran r = Run("--frames " + std::to_string(c.frames) + " --out '" + sub + "' --gif '" +
                          gifPath + "'" + c.size);
        ASSERT_EQ(r.status, 0) << r.errors;
        // The README's GIF: frames that store only what changed, in far less than the
        // 665,535 bytes of whole frames and no more than gifsicle -O3 makes of those.
        if (c.frames == 160) {
            EXPECT_LE(Contents(gifPath).size(), 464666u);
        }
        const std::string raw = Output("convert '" + gifPath + "' -coalesce -depth 8 rgb:-");
        const size_t frameBytes = static_cast<size_t>(c.w) * c.h * 3;
        ASSERT_EQ(raw.size(), frameBytes * c.frames);
        int error = 0;
        GifFileType* gif = DGifOpenFileName(gifPath.c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        const std::vector<std::vector<uint32_t>> frames = Coalesce(gif);
        DGifCloseFile(gif, &error);
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
        for (int k = 0; k < c.frames; ++k) {
            SCOPED_TRACE(::testing::Message() << "frame " << k + 1);
            const Png p = ReadPng(FrameFile(sub, k + 1), c.w, c.h);
            ASSERT_TRUE(p.ok);
            const std::vector<uint32_t> want = Colours(p);
            ASSERT_EQ(frames[k], want);
            for (size_t i = 0; i < want.size(); ++i) {
                const uint8_t* v = reinterpret_cast<const uint8_t*>(raw.data()) +
                                   static_cast<size_t>(k) * frameBytes + 3 * i;
                const uint32_t got =
                    static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2];
                ASSERT_EQ(got, want[i]) << "pixel " << i;
            }
        }
    }
}

// Each kind of video as ffprobe reads it: codec, pixel format, size shown at 4:3 (wide pixels
// without --size), every frame, the intro's exact rate and timestamps, the colours' tags.
TEST_F(Capture, VideoFilesAreWhatFfprobeReports) {
    if (!VIDEO) GTEST_SKIP() << "built without FFmpeg";
    if (!Have("ffprobe")) GTEST_SKIP() << "no ffprobe";
    constexpr int N = 50;
    const struct {
        const char* file;
        const char* size;
        const char* codec;
        const char* pixels;
        int w, h;
        const char* sar;
        const char* dar;
    } cases[] = {
        {"a.mkv", "", "ffv1", "bgr0", 320, 200, "5:6", "4:3"},
        {"a.mp4", "", "h264", "yuv420p", 320, 200, "5:6", "4:3"},
        {"b.mp4", "1440x1080", "h264", "yuv420p", 1440, 1080, "1:1", "4:3"},
        // WebM gives the size to show in whole pixels: 267 x 200 for 320 x 200 at 5:6.
        {"a.webm", "", "vp9", "yuv420p", 320, 200, "267:320", "267:200"},
        {"b.mkv", "800x480", "ffv1", "bgr0", 800, 480, "1:1", "5:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        const Ran r = Run("--frames " + std::to_string(N) + " --video '" + path + "'" +
                          (*c.size != 0 ? std::string(" --size ") + c.size : ""));
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.errors, "");  // no progress line but on a terminal
        std::map<std::string, std::string> v = Probe(path);
        EXPECT_EQ(v["codec_name"], c.codec);
        EXPECT_EQ(v["pix_fmt"], c.pixels);
        EXPECT_EQ(v["width"], std::to_string(c.w));
        EXPECT_EQ(v["height"], std::to_string(c.h));
        EXPECT_EQ(v["sample_aspect_ratio"], c.sar);
        EXPECT_EQ(v["display_aspect_ratio"], c.dar);
        EXPECT_EQ(v["nb_read_frames"], std::to_string(N));
        EXPECT_NEAR(Fraction(v["avg_frame_rate"]), RATE, 1e-4) << v["avg_frame_rate"];
        const bool mp4 = std::string(c.file).find(".mp4") != std::string::npos;
        if (mp4) {
            EXPECT_EQ(v["avg_frame_rate"], "596591/15198");
            EXPECT_EQ(v["time_base"], "1/596591");
        }
        if (std::string(c.pixels) == "yuv420p") {
            EXPECT_EQ(v["color_range"], "tv");
            EXPECT_EQ(v["color_space"], "bt709");
            EXPECT_EQ(v["color_primaries"], "bt709");
            EXPECT_EQ(v["color_transfer"], "bt709");
        }
        // Frame k at k x 15,198 / 596,591 s: exactly in MP4's units, to the millisecond in
        // Matroska's and WebM's, never drifting.
        const std::vector<long long> times = PacketTimes(path);
        ASSERT_EQ(times.size(), static_cast<size_t>(N));
        for (int k = 0; k < N; ++k) {
            const long long want = mp4 ? k * 15198ll : (k * 15198ll * 1000 + 298295) / 596591;
            EXPECT_EQ(times[k] - times[0], want) << "frame " << k + 1;
        }
    }
}

// An archive's video holds every frame exactly: 200 frames decoded by ffmpeg are the PNG
// frames, and at --size the full-colour frames of --rgb.
TEST_F(Capture, MkvFramesAreThePngFramesExactly) {
    if (!VIDEO) GTEST_SKIP() << "built without FFmpeg";
    if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    const struct {
        const char* size;
        int frames, w, h;
    } cases[] = {{"", 200, 320, 200}, {" --size 640x480 --rgb", 6, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string sub = dir + "/" + std::to_string(c.w);
        const Ran r = Run("--frames " + std::to_string(c.frames) + " --out '" + sub +
                          "' --video '" + sub + ".mkv'" + c.size);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string raw =
            Output("ffmpeg -v error -i '" + sub + ".mkv' -f rawvideo -pix_fmt rgb24 -");
        const size_t frameBytes = static_cast<size_t>(c.w) * c.h * 3;
        ASSERT_EQ(raw.size(), frameBytes * c.frames);
        for (int k = 0; k < c.frames; ++k) {
            const Png p = ReadPng(FrameFile(sub, k + 1), c.w, c.h);
            ASSERT_TRUE(p.ok);
            const std::vector<uint32_t> want = Colours(p);
            for (size_t i = 0; i < want.size(); ++i) {
                const uint8_t* v = reinterpret_cast<const uint8_t*>(raw.data()) +
                                   static_cast<size_t>(k) * frameBytes + 3 * i;
                ASSERT_EQ(
                    static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2],
                    want[i])
                    << "frame " << k + 1 << " pixel " << i;
            }
        }
    }
}

// The video sites' kind: H.264 in 4:2:0 at 1440 x 1080, and, decoded as its tags say, close
// to the sharp-scaled frames (PSNR from ffmpeg's own filter).
TEST_F(Capture, Mp4IsNearTheSharpScaledFrames) {
    if (!VIDEO) GTEST_SKIP() << "built without FFmpeg";
    if (!Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    const std::string sub = dir + "/frames";
    const std::string mp4 = dir + "/a.mp4";
    const Ran r =
        Run("--frames 40 --size 1440x1080 --rgb --out '" + sub + "' --video '" + mp4 + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    std::map<std::string, std::string> v = Probe(mp4);
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["nb_read_frames"], "40");
    const std::string report = Output(
        "ffmpeg -nostats -i '" + mp4 + "' -framerate 596591/15198 -i '" + sub +
        "/frame-%04d.png' -lavfi '[0:v]scale=in_color_matrix=bt709:in_range=tv,format=gbrp[a];"
        "[1:v]format=gbrp[b];[a][b]psnr' -f null - 2>&1");
    const size_t at = report.find("average:");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_GE(std::stod(report.substr(at + 8)), 35.0) << report.substr(at);
    EXPECT_NE(report.find("Parsed_psnr"), std::string::npos);
}

// The intro's frame k on screen at output frame j's moment, j / (num / den) s in: frame k lasts
// from k x 30,396 / 1,193,182 s to the next.
uint64_t OnScreen(uint64_t j, uint64_t num, uint64_t den) {
    uint64_t k = 0;
    while (static_cast<long double>(k + 1) * 30396 * num <=
           static_cast<long double>(j) * den * 1193182)
        ++k;
    return k;
}

// Every frame of a decoded video (rgb24, w x h) as 0x00RRGGBB colours.
std::vector<std::vector<uint32_t>> Decoded(const std::string& path, int w, int h) {
    const std::string raw =
        Output("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    const size_t frameBytes = static_cast<size_t>(w) * h * 3;
    std::vector<std::vector<uint32_t>> frames(raw.size() / frameBytes);
    for (size_t k = 0; k < frames.size(); ++k) {
        frames[k].resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < frames[k].size(); ++i) {
            const auto* v = reinterpret_cast<const uint8_t*>(raw.data()) + k * frameBytes + 3 * i;
            frames[k][i] =
                static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2];
        }
    }
    return frames;
}

// --start and --frames or --seconds record any stretch: the files keep the intro's frame
// numbers and hold the frames a run from the start writes under those numbers; the GIF and the
// video show the same frames.
TEST_F(Capture, AnyStretchKeepsTheIntroFrameNumbers) {
    const std::string whole = dir + "/whole";
    ASSERT_EQ(Run("--frames 106 --out '" + whole + "'").status, 0);
    const struct {
        const char* stretch;
        int first, count;
    } cases[] = {
        {"--start 100 --frames 3", 100, 3},
        // 0.05 s: the frames that begin at 0 and 25.5 ms.
        {"--start 5 --seconds 0.05", 5, 2},
        // One second: 40 frames begin before it (the 40th at 993 ms).
        {"--seconds 1", 1, 40},
        {"--start 67 --seconds 1", 67, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stretch);
        const std::string sub = dir + "/" + std::to_string(c.first) + "-" + std::to_string(c.count);
        const std::string outputs = " --out '" + sub + "' --gif '" + sub + ".gif'" +
                                    (VIDEO ? " --video '" + sub + ".mkv'" : "");
        const Ran r = Run(std::string(c.stretch) + outputs);
        ASSERT_EQ(r.status, 0) << r.errors;
        std::vector<std::string> names;
        for (int k = c.first; k < c.first + c.count; ++k)
            names.push_back(FrameFile("", k).substr(1));
        EXPECT_EQ(Listing(sub), names);
        int error = 0;
        GifFileType* gif = DGifOpenFileName((sub + ".gif").c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        const std::vector<std::vector<uint32_t>> frames = Coalesce(gif);
        DGifCloseFile(gif, &error);
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.count));
        const std::vector<std::vector<uint32_t>> video =
            VIDEO && Have("ffmpeg") ? Decoded(sub + ".mkv", 320, 200) : frames;
        ASSERT_EQ(video.size(), static_cast<size_t>(c.count));
        for (int k = 0; k < c.count; ++k) {
            const int frame = c.first + k;
            SCOPED_TRACE(::testing::Message() << "frame " << frame);
            if (frame <= 106) {
                // Byte for byte the file of a run from the start.
                EXPECT_EQ(Contents(FrameFile(sub, frame)), Contents(FrameFile(whole, frame)));
            }
            const Png p = ReadPng(FrameFile(sub, frame));
            ASSERT_TRUE(p.ok);
            ASSERT_EQ(frames[k], Colours(p));
            ASSERT_EQ(video[k], Colours(p));
        }
    }
}

// --fps: output frame j shows the intro's frame on screen at j / R s (worked out here from the
// intro's timing), MP4 at a time base of R with constant steps, Matroska to the millisecond.
TEST_F(Capture, VideoAtAStandardRateShowsTheFrameOnScreen) {
    if (!VIDEO) GTEST_SKIP() << "built without FFmpeg";
    if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    constexpr int N = 40;
    const std::string frames = dir + "/frames";
    ASSERT_EQ(Run("--frames " + std::to_string(N) + " --out '" + frames + "'").status, 0);
    const struct {
        const char* file;
        const char* rate;
        uint64_t num, den;
        int outputs;  // every moment before the end of the 40th frame (1.0190 s)
    } cases[] = {
        {"a.mkv", "24", 24, 1, 25}, {"b.mkv", "60", 60, 1, 62},
        {"c.mkv", "25", 25, 1, 26}, {"d.mp4", "60000/1001", 60000, 1001, 62},
        {"e.mp4", "30", 30, 1, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        const Ran r =
            Run("--frames " + std::to_string(N) + " --video '" + path + "' --fps " + c.rate);
        ASSERT_EQ(r.status, 0) << r.errors;
        std::map<std::string, std::string> v = Probe(path);
        EXPECT_EQ(v["nb_read_frames"], std::to_string(c.outputs));
        const std::string rate = std::to_string(c.num) + "/" + std::to_string(c.den);
        EXPECT_EQ(v["avg_frame_rate"], rate);
        const bool mp4 = std::string(c.file).find(".mp4") != std::string::npos;
        const std::vector<long long> times = PacketTimes(path);
        ASSERT_EQ(times.size(), static_cast<size_t>(c.outputs));
        for (size_t j = 0; j < times.size(); ++j) {
            // MP4: exact steps of the rate's own unit; Matroska: j / R s to the nearest ms.
            const long long want =
                mp4 ? static_cast<long long>(j * c.den *
                                             (std::stoll(v["time_base"].substr(2)) / c.num))
                    : static_cast<long long>((2000 * j * c.den + c.num) / (2 * c.num));
            EXPECT_EQ(times[j] - times[0], want) << "output frame " << j;
        }
        if (mp4) continue;  // the lossless ones show their frames exactly
        const std::vector<std::vector<uint32_t>> got = Decoded(path, 320, 200);
        ASSERT_EQ(got.size(), static_cast<size_t>(c.outputs));
        for (int j = 0; j < c.outputs; ++j) {
            const uint64_t k = OnScreen(static_cast<uint64_t>(j), c.num, c.den);
            const Png p = ReadPng(FrameFile(frames, static_cast<int>(k) + 1));
            ASSERT_TRUE(p.ok);
            ASSERT_EQ(got[j], Colours(p)) << "output frame " << j << " intro frame " << k + 1;
        }
    }
}

// A video carries its title (the intro's, or the picture's file name), the date it was made
// and the tool as its encoder; PNG frames their title in a tEXt chunk.
TEST_F(Capture, FilesCarryTitleDateAndEncoder) {
    const std::string sub = dir + "/frames";
    ASSERT_EQ(Run("--frames 1 --out '" + sub + "'").status, 0);
    FILE* file = std::fopen(FrameFile(sub, 1).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::map<std::string, std::string> texts;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_textp text = nullptr;
        const int n = png_get_text(png, info, &text, nullptr);
        for (int k = 0; k < n; ++k) texts[text[k].key] = text[k].text;
        EXPECT_EQ(text[0].compression, PNG_TEXT_COMPRESSION_NONE);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // tEXt holds Latin-1: the dash is a hyphen there.
    EXPECT_EQ(texts["Title"], "Kulvo #2 - title intro");

    if (!VIDEO) GTEST_SKIP() << "built without FFmpeg";
    if (!Have("ffprobe")) GTEST_SKIP() << "no ffprobe";
    // Any file will do: a picture that does not load is named on standard error, the run goes on.
    std::ofstream(dir + "/my picture.gif") << "not a GIF";
    const struct {
        const char* file;
        const char* picture;
        const char* title;
    } cases[] = {
        {"a.mkv", "", "Kulvo #2 \u2014 title intro"},
        {"a.mp4", "", "Kulvo #2 \u2014 title intro"},
        {"a.webm", "", "Kulvo #2 \u2014 title intro"},
        {"b.mkv", "my picture.gif", "my picture.gif"},
    };
    const auto today = [] {
        const std::time_t now = std::time(nullptr);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
        return std::string(day);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        std::string picture;
        if (*c.picture != 0) {
            picture = " --picture '" + dir + "/" + c.picture + "'";
        }
        const std::string before = today();
        const Ran r = Run("--frames 2 --video '" + path + "'" + picture);
        ASSERT_EQ(r.status, 0) << r.errors;
        std::istringstream text(
            Output("ffprobe -v error -show_entries format_tags -of "
                   "default=noprint_wrappers=1 '" +
                   path + "'"));
        std::map<std::string, std::string> tags;
        for (std::string line; std::getline(text, line);) {
            const size_t eq = line.find('=');
            std::string key = line.substr(0, eq);
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            if (eq != std::string::npos) tags[key] = line.substr(eq + 1);
        }
        EXPECT_EQ(tags["tag:title"], c.title);
        EXPECT_EQ(tags["tag:encoder"], std::string("kulvo-capture ") + KULVO_VERSION);
        const std::string date = tags["tag:creation_time"].substr(0, 10);
        EXPECT_TRUE(date == before || date == today()) << tags["tag:creation_time"];
    }
}

// At a whole number of pixels for each of the frame's, the indexed frames are the frame's own
// colours, as the full-colour ones show them.
TEST_F(Capture, IndexedFramesAtAWholeScaleAreTheFullColourOnes) {
    const std::string indexed = dir + "/indexed";
    const std::string rgb = dir + "/rgb";
    // 1600 x 1200 is five by six pixels for each; 1700 x 1200 the same with bars beside it.
    for (const char* size : {"1600x1200", "1700x1200"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Run("--frames 2 --size " + std::string(size) + " --out '" + indexed + "' --force")
                      .status,
                  0);
        ASSERT_EQ(
            Run("--frames 2 --size " + std::string(size) + " --rgb --out '" + rgb + "' --force")
                .status,
            0);
        const uint32_t w = std::string(size) == "1600x1200" ? 1600 : 1700;
        for (int k = 1; k <= 2; ++k) {
            const Png a = ReadPng(FrameFile(indexed, k), w, 1200);
            const Png b = ReadPng(FrameFile(rgb, k), w, 1200);
            ASSERT_TRUE(a.ok && b.ok);
            EXPECT_EQ(a.channels, 1);
            std::vector<uint32_t> want = Colours(b);
            const std::vector<uint32_t> got = Colours(a);
            // The bars: colour 0 in the indexed frames, black in the full-colour ones.
            const uint32_t bar = got[0];
            for (size_t i = 0; i < want.size(); ++i) {
                const size_t x = i % w;
                if (x < 50 || x >= w - 50) {
                    if (w == 1700) want[i] = bar;
                }
            }
            ASSERT_EQ(got, want) << "frame " << k;
        }
    }
}

// On a terminal, the progress line: the frames done of the frames wanted, the percentage, the
// speed and the time left, ending at 100 %.
TEST_F(Capture, ProgressLineOnATerminal) {
    if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script";
    const std::string log = dir + ".typescript";
    const std::string command = "script -qec \"'" + tool + "' --frames 60 --gif '" + dir +
                                "/a.gif'\" '" + log + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string seen = Contents(log);
    std::remove(log.c_str());
    EXPECT_NE(seen.find("frame 60 of 60 (100 %)"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" frames a second, "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" s left"), std::string::npos) << seen;
}

// Where the build has no FFmpeg (as the Windows program), --video is one line and status 2,
// before anything is made; everything else works as always.
TEST_F(Capture, WithoutFfmpegVideoSaysSo) {
    tool = KULVO_CAPTURE_WITHOUT_VIDEO;
    Ran r = Run("--frames 2 --out '" + dir + "/x' --video '" + dir + "/a.mkv'");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("built without FFmpeg"), std::string::npos) << r.errors;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{});
    r = Run("--frames 2 --gif '" + dir + "/a.gif'");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.gif"});
}

struct BadLine {
    const char* arguments;  // "@" stands for the test's directory
    int status;
    const char* says;
};

const BadLine BAD_LINES[] = {
    {"--out @/x", 2, "--frames M or --seconds S is needed"},
    {"--frames 0 --out @/x", 2, "--frames"},
    {"--frames 3x --out @/x", 2, "--frames"},
    {"--frames -1 --out @/x", 2, "--frames"},
    {"--frames 1000001 --out @/x", 2, "--frames"},
    {"--frames", 2, "needs a value"},
    {"--frames 2", 2, "nothing to write"},
    {"--frames 2 --out @/x --colour", 2, "unknown argument '--colour'"},
    {"--frames 2 --out @/x --offset 5", 2, "--offset goes with --picture"},
    {"--frames 2 --out @/x --picture @/none.gif", 1, "cannot read"},
    {"--frames 2 --out @/x --picture @/small --offset 5", 1, "beyond the end"},
    {"--frames 2 --out @/no/such/dir", 1, "cannot create directory"},
    {"--frames 2 --out @/small", 1, "not a directory"},
    {"--frames 2 --gif @/no/such/dir/a.gif", 1, "cannot write"},
    {"--frames 2 --gif @/small --picture @/small", 1, "the picture is read from"},
    {"--frames 2 --out @/x --size 640", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size 0x480", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size 640x16385", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size x480", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size 640x480x2", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size -640x480", 2, "--size wants WIDTHxHEIGHT"},
    {"--frames 2 --out @/x --size", 2, "--size needs a value"},
    {"--frames 2 --gif @/a.gif --rgb", 2, "--rgb goes with --out"},
    {"--frames 2 --out @/x --rgb=1", 2, "--rgb takes no value"},
    // Every output is checked before any is made: no x is left by a refused command line.
    {"--frames 2 --out @/x --gif @/x", 2, "one file for two outputs"},
    {"--frames 2 --out @/x --gif @/x/frame-0002.png", 2, "one file for two outputs"},
    {"--frames 2 --out @/x --gif @/x/", 2, "--gif wants a file name"},
    {"--frames 2 --out @/x --gif /dev/full --force", 1, "/dev/full is not a regular file"},
    {"--frames 2 --out @/x --gif @/small --picture @/small", 1, "the picture is read from"},
    {"--frames 2 --out @/x --gif @/no/such/dir/a.gif", 1, "cannot write"},
    {"--frames 2 --out @/x --video -", 2, "--video -: a video cannot go to standard output"},
    {"--frames 2 --seconds 1 --out @/x", 2, "--frames and --seconds say the same"},
    {"--seconds 0 --out @/x", 2, "--seconds"},
    {"--seconds 1.2345 --out @/x", 2, "--seconds"},
    {"--seconds 99999 --out @/x", 2, "--seconds"},
    {"--start 0 --frames 2 --out @/x", 2, "--start"},
    {"--start 1000001 --frames 2 --out @/x", 2, "--start"},
    {"--frames 2 --out @/x --fps 60", 2, "--fps goes with --video"},
    {"--frames 2 --video @/a.mkv --fps 0", 2, "--fps wants"},
    {"--frames 2 --video @/a.mkv --fps 1001", 2, "--fps wants"},
    {"--frames 2 --video @/a.mkv --fps 29.97", 2, "--fps wants"},
    // The files the run would write by the intro's numbers, not from 1.
    {"--start 3 --frames 2 --out @/x --gif @/x/frame-0004.png", 2, "one file for two outputs"},
};

// Only where the build has video: without it every --video is the same one line.
const BadLine BAD_VIDEO_LINES[] = {
    {"--frames 2 --video @/a.avi", 2, "--video wants a file ending in .mkv, .mp4 or .webm"},
    {"--frames 2 --out @/x --video @/a.mp4 --crf 52", 2, "--crf wants 0 to 51"},
    {"--frames 2 --out @/x --video @/a.webm --crf 64", 2, "--crf wants 0 to 63"},
    {"--frames 2 --out @/x --video @/a.webm --crf 6x", 2, "--crf wants a whole number"},
    {"--frames 2 --out @/x --video @/a.mkv --crf 10", 2, ".mkv is lossless"},
    {"--frames 2 --out @/x --crf 10", 2, "--crf goes with --video"},
    {"--frames 2 --out @/x --video @/a.mp4 --size 641x480", 2, "even width and height"},
    {"--frames 2 --out @/x --video @/no/such/dir/a.mkv", 1, "cannot write"},
    {"--frames 2 --out @/x --video @/small.mkv --picture @/small.mkv", 1, "the picture is read"},
    {"--frames 2 --out @/x --video @/x/a.mkv/", 2, "--video wants a file"},
};

TEST_F(Capture, BadCommandLinesStopWithOneLine) {
    std::ofstream(dir + "/small") << "GIF";
    std::ofstream(dir + "/small.mkv") << "GIF";
    std::vector<BadLine> lines(std::begin(BAD_LINES), std::end(BAD_LINES));
    if (VIDEO) lines.insert(lines.end(), std::begin(BAD_VIDEO_LINES), std::end(BAD_VIDEO_LINES));
    for (const BadLine& b : lines) {
        std::string arguments = b.arguments;
        for (size_t at; (at = arguments.find('@')) != std::string::npos;) {
            arguments.replace(at, 1, dir);
        }
        SCOPED_TRACE(arguments);
        const Ran r = Run(arguments);
        EXPECT_EQ(r.status, b.status);
        EXPECT_EQ(r.errors.rfind("kulvo-capture: ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find(b.says), std::string::npos) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_FALSE(Exists(dir + "/x"));
    }
    EXPECT_EQ(Contents(dir + "/small"), "GIF");
}

TEST_F(Capture, ExistingFilesAreKeptUnlessForced) {
    std::ofstream(dir + "/frame-0002.png") << "mine";
    std::ofstream(dir + "/a.gif") << "mine too";
    Ran r = Run("--frames 3 --out '" + dir + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("frame-0002.png already exists"), std::string::npos) << r.errors;
    // Refused before the run: nothing at all was written.
    EXPECT_FALSE(Exists(dir + "/frame-0001.png"));
    EXPECT_EQ(Contents(dir + "/frame-0002.png"), "mine");

    r = Run("--frames 1 --gif '" + dir + "/a.gif'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("already exists"), std::string::npos) << r.errors;
    EXPECT_EQ(Contents(dir + "/a.gif"), "mine too");

    r = Run("--frames 3 --out '" + dir + "' --gif '" + dir + "/a.gif' --force");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(ReadPng(dir + "/frame-0002.png").ok);
    EXPECT_EQ(Contents(dir + "/a.gif").substr(0, 6), "GIF89a");

    // A video likewise.
    if (!VIDEO) return;
    std::ofstream(dir + "/a.mkv") << "mine";
    r = Run("--frames 1 --video '" + dir + "/a.mkv'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("a.mkv already exists"), std::string::npos) << r.errors;
    EXPECT_EQ(Contents(dir + "/a.mkv"), "mine");
    r = Run("--frames 3 --video '" + dir + "/a.mkv' --force");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Contents(dir + "/a.mkv").substr(0, 4), "\x1a\x45\xdf\xa3");  // Matroska's EBML
}

TEST_F(Capture, HelpDescribesTheOptions) {
    const std::string out = dir + "/help.txt";
    const int raw =
        std::system((std::string("'") + KULVO_CAPTURE + "' --help >'" + out + "'").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string help = Contents(out);
    for (const char* option : {"--frames", "--out", "--gif", "--video", "--crf", "--size", "--rgb",
                               "--picture", "--offset", "--force", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// A picture stream in some other file, at some offset in it: the run reads it from there, as
// the program would read its own, and shows what a run of the program on that file shows.
TEST_F(Capture, PictureFromAnotherFile) {
    // A whole 1 x 1 GIF: white and black, one image.
    static const unsigned char GIF[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                        0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    const std::string carrier = dir + "/carrier";
    {
        std::ofstream out(carrier, std::ios::binary);
        out << std::string(100, 'x');
        out.write(reinterpret_cast<const char*>(GIF), sizeof GIF);
    }
    const Ran r = Run("--frames 1 --out '" + dir + "' --picture '" + carrier + "' --offset 100");
    ASSERT_EQ(r.status, 0) << r.errors;
    const Png p = ReadPng(dir + "/frame-0001.png");
    ASSERT_TRUE(p.ok);
    const std::vector<Shown> shown = ShowFrames(1, carrier, 100 - PICTURE_OFFSET);
    ASSERT_EQ(shown.size(), 1u);
    std::array<uint8_t, 768> widened;
    for (int i = 0; i < 768; ++i) widened[i] = Widen(shown[0].dac[i]);
    EXPECT_EQ(p.palette, widened);
}

// ---- Output safety ----------------------------------------------------------------------------

bool OneLine(const Ran& r) {
    return r.errors.rfind("kulvo-capture: ", 0) == 0 &&
           std::count(r.errors.begin(), r.errors.end(), '\n') == 1;
}

// Devices, FIFOs and directories are never written to, nor removed, with --force too.
TEST_F(Capture, TargetsThatAreNotRegularFilesAreRefused) {
    ASSERT_EQ(mkfifo((dir + "/fifo.gif").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.gif").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.gif").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/frames/frame-0002.png").c_str(), 0700), 0);
    const std::vector<std::string> before = Listing(dir);
    const struct {
        std::string arguments;
        std::string refused;
    } cases[] = {
        {"--gif /dev/full", "/dev/full"},
        {"--gif '" + dir + "/fifo.gif'", dir + "/fifo.gif"},
        {"--gif '" + dir + "/folder.gif'", dir + "/folder.gif"},
        {"--gif '" + dir + "/full.gif'", dir + "/full.gif"},
        {"--out '" + dir + "/frames'", dir + "/frames/frame-0002.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran r = Run("--frames 3 --force " + c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(c.refused + " is not a regular file"), std::string::npos)
            << r.errors;
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Listing(dir), before);
    EXPECT_EQ(Listing(dir + "/frames"), std::vector<std::string>{"frame-0002.png"});
}

// No file is named for two outputs, whatever the path that names it: the GIF is never one of
// the frames, nor is any output the picture read. Refused before anything is made, with
// --force too.
TEST_F(Capture, OneFileIsNeverTwoOutputs) {
    const std::string o = dir + "/o";
    ASSERT_EQ(mkdir(o.c_str(), 0700), 0);
    std::ofstream(o + "/frame-0001.png") << "mine";
    ASSERT_EQ(symlink("o", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("o/frame-0002.png", (dir + "/to-frame.gif").c_str()), 0);
    const struct {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"--out '" + o + "' --gif '" + o + "/frame-0001.png' --force", 2,
         "is the file of frame 1 in --out"},
        {"--out '" + o + "' --gif '" + o + "/../o/./frame-0002.png'", 2,
         "is the file of frame 2 in --out"},
        {"--out '" + dir + "/link' --gif '" + o + "/frame-0002.png'", 2,
         "is the file of frame 2 in --out"},
        {"--out '" + dir + "/new' --gif '" + dir + "/new/frame-0001.png'", 2,
         "is the file of frame 1 in --out"},
        {"--out '" + o + "' --gif '" + o + "'", 2, "is the --out directory"},
        {"--out '" + o + "' --gif '" + dir + "/to-frame.gif' --force", 2,
         "to-frame.gif is the file of frame 2 in --out"},
        {"--out '" + o + "' --picture '" + o + "/frame-0001.png' --force", 1,
         o + "/frame-0001.png is the file the picture is read from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran r = Run("--frames 2 " + c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"link", "o", "to-frame.gif"}));
        EXPECT_EQ(Listing(o), std::vector<std::string>{"frame-0001.png"});
        EXPECT_EQ(Contents(o + "/frame-0001.png"), "mine");
    }
    // A GIF beside the frames, named like one that is not recorded, is no frame's file.
    const Ran r = Run("--frames 2 --out '" + o + "' --gif '" + o + "/frame-0003.png' --force");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Contents(o + "/frame-0003.png").substr(0, 6), "GIF89a");
    EXPECT_TRUE(ReadPng(o + "/frame-0002.png").ok);
}

// A name that is a symbolic link is written through, for every kind of output: the file the
// links finally name is replaced, or made where it is not there yet, and the links stay. A link
// that ends at a device is refused, and nothing is changed.
TEST_F(Capture, LinksAreWrittenThroughToTheFileTheyName) {
    const std::string o = dir + "/o";
    ASSERT_EQ(mkdir(o.c_str(), 0700), 0);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it says
        std::string arguments;                                   // "@" is the test's directory
        std::string written;  // the file that gets the output; empty: refused
        const char* magic;    // how that file begins
        bool video = false;
    } cases[] = {
        {"a GIF through a link", {{"l.gif", "ex.gif"}}, "--gif @/l.gif", "ex.gif", "GIF89a"},
        {"a frame through a link",
         {{"o/frame-0001.png", "../ex.png"}},
         "--out @/o",
         "ex.png",
         "\x89PNG"},
        {"a GIF through a link to no file yet",
         {{"l.gif", "o/new.gif"}},
         "--gif @/l.gif",
         "o/new.gif",
         "GIF89a"},
        {"a GIF through a chain",
         {{"l.gif", "o/m.gif"}, {"o/m.gif", "../n.gif"}, {"n.gif", "ex.gif"}},
         "--gif @/l.gif",
         "ex.gif",
         "GIF89a"},
        {"a video through a link",
         {{"l.mkv", "ex.mkv"}},
         "--video @/l.mkv",
         "ex.mkv",
         "\x1a\x45\xdf\xa3",
         true},
        {"a GIF through a link to /dev/null", {{"l.gif", "/dev/null"}}, "--gif @/l.gif", "", ""},
        {"a video through a chain to /dev/null",
         {{"l.mkv", "n.mkv"}, {"n.mkv", "/dev/null"}},
         "--video @/l.mkv",
         "",
         "",
         true},
    };
    for (const auto& c : cases) {
        if (c.video && !VIDEO) continue;
        SCOPED_TRACE(c.what);
        for (const char* old : {"ex.gif", "ex.png", "ex.mkv"})
            std::ofstream(dir + "/" + old) << "old";
        for (const auto& [name, says] : c.links) {
            ASSERT_EQ(symlink(says.c_str(), (dir + "/" + name).c_str()), 0) << name;
        }
        const std::vector<std::string> top = Listing(dir), inside = Listing(o);
        std::string arguments = c.arguments;
        arguments.replace(arguments.find('@'), 1, dir);
        const Ran r = Run("--frames 2 --force " + arguments);
        if (c.written.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(OneLine(r)) << r.errors;
            EXPECT_NE(r.errors.find(dir + "/" + c.links[0].first + " is not a regular file"),
                      std::string::npos)
                << r.errors;
        } else {
            ASSERT_EQ(r.status, 0) << r.errors;
            EXPECT_EQ(Contents(dir + "/" + c.written).rfind(c.magic, 0), 0u);
        }
        for (const char* old : {"ex.gif", "ex.png", "ex.mkv"}) {
            if (c.written != old) {
                EXPECT_EQ(Contents(dir + "/" + old), "old") << old;
            }
        }
        for (const auto& [name, says] : c.links) {
            char text[4096];
            const ssize_t n = readlink((dir + "/" + name).c_str(), text, sizeof text);
            ASSERT_GT(n, 0) << name;
            EXPECT_EQ(std::string(text, static_cast<size_t>(n)), says) << name;
        }
        // Beside what was there only the files written: frame 2, or a GIF made new.
        std::vector<std::string> expected = inside;
        if (c.arguments == "--out @/o") expected.push_back("frame-0002.png");
        if (c.written == "o/new.gif") expected.push_back("new.gif");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir), top);
        EXPECT_EQ(Listing(o), expected);
        ASSERT_EQ(std::system(("rm -f '" + dir + "'/*.* '" + o + "'/*").c_str()), 0);
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A write that fails half-way (here a file size limit, as a full disk would) leaves the file
// that was there as it was, and nothing else.
TEST_F(Capture, AFailedWriteLeavesWhatWasThere) {
    const Ran good = Run("--frames 30 --gif '" + dir + "/a.gif'");
    ASSERT_EQ(good.status, 0) << good.errors;
    const std::string gif = Contents(dir + "/a.gif");
    ASSERT_GT(gif.size(), 40000u);
    std::ofstream(dir + "/frame-0001.png") << "mine";
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        // 16 KiB: the GIF fails after a few frames, a PNG (under 5 KB) never.
        {"--frames 30 --gif '" + dir + "/a.gif' --force", "cannot write " + dir + "/a.gif"},
        // 1 KiB: the first PNG fails.
        {"--frames 3 --out '" + dir + "' --force", "cannot write " + dir + "/frame-0001.png"},
        // 16 KiB: the lossless video fails after a few frames; H.264 holds its first frames
        // back until the end, where the file then fails.
        {"--frames 30 --video '" + dir + "/a.mkv' --force", "cannot write " + dir + "/a.mkv"},
        {"--frames 20 --size 1440x1080 --video '" + dir + "/a.mp4' --force",
         "cannot write " + dir + "/a.mp4"},
    };
    const uint64_t limits[] = {16 * KIB, 1 * KIB, 16 * KIB, 16 * KIB};
    std::ofstream(dir + "/a.mkv") << "mine";
    std::ofstream(dir + "/a.mp4") << "mine";
    const std::vector<std::string> before = Listing(dir);
    for (int k = 0; k < (VIDEO ? 4 : 2); ++k) {
        SCOPED_TRACE(cases[k].arguments);
        const Ran r = Run(cases[k].arguments, {limits[k]});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(cases[k].says), std::string::npos) << r.errors;
        EXPECT_EQ(Contents(dir + "/a.gif"), gif);
        EXPECT_EQ(Contents(dir + "/frame-0001.png"), "mine");
        EXPECT_EQ(Contents(dir + "/a.mkv"), "mine");
        EXPECT_EQ(Contents(dir + "/a.mp4"), "mine");
        EXPECT_EQ(Listing(dir), before);
    }
}

// The same on a file system that is really full: a small tmpfs, mounted in a mount namespace
// of the test's own. That needs the right to mount (root); the file size limit above stands in
// for it everywhere else.
TEST_F(Capture, AFullFileSystemLeavesWhatWasThere) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    // In a chroot whose root is no mount point, say, a mount namespace cannot be made at all.
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    const std::string small = dir + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    const std::string quoted = std::string("'") + KULVO_CAPTURE + "'";
    // Inside the namespace: an existing GIF replaced with --force, frames until the disk is
    // full, then what is left there, the frames copied out to be read here.
    std::ofstream(dir + "/full.sh")
        << "mount -t tmpfs -o size=64k tmpfs '" << small << "' || exit 99\n"
        << "printf mine > '" << small << "/a.gif'\n"
        << quoted << " --frames 50 --gif '" << small << "/a.gif' --force 2>'" << dir
        << "/gif.err'\necho gif=$?\n"
        << quoted << " --frames 50 --out '" << small << "' 2>'" << dir << "/png.err'\necho png=$?\n"
        << "echo a.gif=$(cat '" << small << "/a.gif')\n"
        << "ls -A '" << small << "'\n"
        << "cp '" << small << "'/frame-*.png '" << dir << "'\n";
    const int raw =
        std::system(("unshare -m sh '" + dir + "/full.sh' >'" + dir + "/full.out' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    if (WEXITSTATUS(raw) == 99)
        GTEST_SKIP() << "no right to mount: " << Contents(dir + "/full.out");
    std::istringstream out(Contents(dir + "/full.out"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u) << Contents(dir + "/full.out");
    EXPECT_EQ(lines[0], "gif=1");
    EXPECT_EQ(lines[1], "png=1");
    EXPECT_EQ(lines[2], "a.gif=mine");
    const std::string gifError = Contents(dir + "/gif.err");
    EXPECT_EQ(gifError,
              "kulvo-capture: cannot write " + small + "/a.gif: No space left on device\n");
    const std::string pngError = Contents(dir + "/png.err");
    EXPECT_NE(pngError.find("No space left on device"), std::string::npos) << pngError;
    // Left on the full disk: the old GIF and whole frames, nothing half-written.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "a.gif");
    for (size_t k = 4; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        ASSERT_EQ(lines[k].rfind("frame-", 0), 0u);
        EXPECT_TRUE(ReadPng(dir + "/" + lines[k]).ok);
    }
}

// The first bytes of an image whose data ends at its first sub-block's size byte: the intro's
// load stops there with run-time error 100 (an exact read cut short).
const unsigned char CUT_STREAM[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x04, 0x00, 0x03, 0x00,
                                    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C,
                                    0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x02};

TEST_F(Capture, AnIntroThatStopsWithARunTimeErrorLeavesNoGif) {
    const std::string cut = dir + "/cut.gif";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(CUT_STREAM), sizeof CUT_STREAM);
    const Ran r = Run("--frames 3 --gif '" + dir + "/a.gif' --picture '" + cut + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Runtime error 100 at ", 0), 0u) << r.out;
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("stopped with exit code 100"), std::string::npos) << r.errors;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"cut.gif"});
}

TEST_F(Capture, APictureThatDoesNotLoadIsNamedOnceAndTheIntroRuns) {
    std::ofstream(dir + "/text.gif") << "not a picture at all";
    const Ran r = Run("--frames 2 --out '" + dir + "' --picture '" + dir + "/text.gif'");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("does not load (status 1: "), std::string::npos) << r.errors;
    EXPECT_TRUE(ReadPng(dir + "/frame-0002.png").ok);
}

// Runs sh -c script in dir; its exit status.
int Shell(const std::string& dir, const std::string& script) {
    std::ofstream(dir + "/../run.sh") << "cd '" << dir << "' || exit 98\n" << script;
    const int raw = std::system(("sh '" + dir + "/../run.sh'").c_str());
    std::remove((dir + "/../run.sh").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// --gif - writes the GIF to standard output, a pipe or a file: the same GIF as a file of its own
// gets, and nothing else there, even from an intro that stops with a run-time error (whose
// report then goes to standard error). A terminal is refused, so is --video -, and ./- is
// still a file called -.
TEST_F(Capture, GifToStandardOutput) {
    const std::string quoted = "'" + tool + "'";
    ASSERT_EQ(Run("--frames 5 --gif '" + dir + "/ref.gif'").status, 0);
    const std::string gif = Contents(dir + "/ref.gif");
    ASSERT_EQ(gif.rfind("GIF89a", 0), 0u);
    // Into a pipe, the tool's own status kept.
    EXPECT_EQ(Shell(dir, "{ " + quoted +
                             " --frames 5 --gif - 2>piped.err; echo $? >piped.status; "
                             "} | cat >piped.gif\n"),
              0);
    EXPECT_EQ(Contents(dir + "/piped.status"), "0\n");
    EXPECT_EQ(Contents(dir + "/piped.err"), "");
    EXPECT_TRUE(Contents(dir + "/piped.gif") == gif);
    // Into a file the shell opened.
    Ran r = Run("--frames 5 --gif -");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(r.out == gif);
    // ./- and a path ending in /- are files.
    EXPECT_EQ(Shell(dir, "exec " + quoted + " --frames 5 --gif ./- >dot.out\n"), 0);
    EXPECT_TRUE(Contents(dir + "/-") == gif);
    EXPECT_EQ(Contents(dir + "/dot.out"), "");
    // A run-time error: nothing on standard output, the report on standard error.
    const std::string cut = dir + "/cut.gif";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(CUT_STREAM), sizeof CUT_STREAM);
    r = Run("--frames 3 --gif - --picture '" + cut + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.errors.rfind("Runtime error 100 at ", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find("stopped with exit code 100"), std::string::npos) << r.errors;
    // The GIF is held in TMPDIR until it is whole.
    r = RunShell("TMPDIR='" + dir + "/none' exec '" + tool + "' --frames 2 --gif -");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("cannot write the GIF for standard output: No such file"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(r.out, "");
    // A terminal: a pseudo-terminal as standard output.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    EXPECT_EQ(
        Shell(dir, "exec " + quoted + " --frames 5 --gif - >'" + terminal + "' 2>terminal.err\n"),
        1);
    close(master);
    const std::string refused = Contents(dir + "/terminal.err");
    EXPECT_EQ(refused.rfind("kulvo-capture: --gif - writes the GIF to standard output, which is a "
                            "terminal",
                            0),
              0u)
        << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    // Closed: no file takes its place.
    EXPECT_EQ(Shell(dir, "exec " + quoted + " --frames 2 --gif - >&- 2>closed.err\n"), 1);
    EXPECT_EQ(Contents(dir + "/closed.err"),
              "kulvo-capture: cannot write the GIF for standard output: Bad file descriptor\n");
    // Video never.
    r = Run("--frames 5 --video -");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("--video -: a video cannot go to standard output"), std::string::npos)
        << r.errors;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing(dir),
              (std::vector<std::string>{"-", "closed.err", "cut.gif", "dot.out", "piped.err",
                                        "piped.gif", "piped.status", "ref.gif", "terminal.err"}));
}

// /dev/stdout names standard output through /proc/self/fd/1: a file the shell opened is
// written through to (the GIF beside it, renamed over it), a pipe is refused as no regular
// file, and /dev/stdout itself stays the link it is. As root that link could be replaced, so
// root runs this with a /dev of its own, in a mount namespace of the test's own.
TEST_F(Capture, DevStdoutIsWrittenThroughToTheRedirectedFile) {
    std::string setup;
    if (geteuid() == 0) {
        if (std::system("unshare -m true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no mount namespace for a /dev of the test's own";
        setup =
            "mount -t tmpfs -o size=64k tmpfs /dev || exit 99\n"
            "mknod -m 666 /dev/null c 1 3 || exit 99\n"
            "ln -s /proc/self/fd/1 /dev/stdout || exit 99\n";
    }
    const std::string quoted = "'" + tool + "'";
    ASSERT_EQ(Run("--frames 5 --gif '" + dir + "/ref.gif'").status, 0);
    const std::string gif = Contents(dir + "/ref.gif");
    std::ofstream(dir + "/cases.sh")
        << setup << "cd '" << dir << "' || exit 98\n"
        << "printf old >file.gif\n"
        << quoted << " --frames 5 --gif /dev/stdout --force >file.gif 2>file.err\n"
        << "echo file=$?\n"
        << "{ " << quoted
        << " --frames 5 --gif /dev/stdout --force 2>pipe.err; echo $? >pipe.status; } | cat "
           ">pipe.gif\n"
        << "echo pipe=$(cat pipe.status)\n"
        << "echo link=$(readlink /dev/stdout)\n"
        << "ls -A\n";
    const std::string run = geteuid() == 0 ? "unshare -m sh" : "sh";
    const int raw =
        std::system((run + " '" + dir + "/cases.sh' >'" + dir + "/../cases.out' 2>&1").c_str());
    const std::string out = Contents(dir + "/../cases.out");
    std::remove((dir + "/../cases.out").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    if (WEXITSTATUS(raw) == 99) GTEST_SKIP() << "no right to mount: " << out;
    EXPECT_EQ(out,
              "file=0\npipe=1\nlink=/proc/self/fd/1\ncases.sh\nfile.err\nfile.gif\n"
              "pipe.err\npipe.gif\npipe.status\nref.gif\n");
    EXPECT_EQ(Contents(dir + "/file.err"), "");
    EXPECT_TRUE(Contents(dir + "/file.gif") == gif);
    EXPECT_EQ(Contents(dir + "/pipe.err"), "kulvo-capture: /dev/stdout is not a regular file\n");
    EXPECT_EQ(Contents(dir + "/pipe.gif"), "");
    struct stat st;
    ASSERT_EQ(lstat("/dev/stdout", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// SIGINT and SIGTERM end the tool with their own status and leave no unfinished file: no GIF
// nor video (their temporary files are gone) and only whole frames.
TEST_F(Capture, SignalsLeaveNoUnfinishedFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string frames = dir + "/frames";
        const std::string gif = dir + "/run.gif";
        const std::string program = KULVO_CAPTURE;
        std::vector<std::string> args = {program, "--frames", "100000", "--out",
                                         frames,  "--gif",    gif};
        if (VIDEO) args.insert(args.end(), {"--video", dir + "/run.mkv"});
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The signals as a user's shell leaves them, whatever the test runner did with them.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &files, &attributes, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        // Well into the run: some frames written and the GIF growing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto whole = [&] {
            const std::vector<std::string> names = Listing(frames);
            return std::count_if(names.begin(), names.end(),
                                 [](const std::string& n) { return n[0] != '.'; });
        };
        while (whole() < 20 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"frames"});
        const std::vector<std::string> written = Listing(frames);
        EXPECT_GE(written.size(), 20u);
        for (const std::string& name : written) {
            ASSERT_EQ(name.rfind("frame-", 0), 0u) << name;
            ASSERT_TRUE(ReadPng(frames + "/" + name).ok) << name;
        }
        ASSERT_EQ(std::system(("rm -rf '" + frames + "'").c_str()), 0);
    }
}

// However little address space it has, the tool ends with the run-time error report or one
// line of its own, never with an abort or a crash, and leaves no unfinished file. Limits from
// where the system's loader itself gives up to where the run succeeds.
// FFmpeg's libraries alone take more address space than these limits leave: the tool as built
// without them runs the same code.
TEST_F(Capture, UnderAnyAddressSpaceLimitOneClearLine) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit any such limit";
    tool = KULVO_CAPTURE_WITHOUT_VIDEO;
    bool succeeded = false, failed = false;
    for (int kib = 6000; kib <= 12000; kib += 40) {
        SCOPED_TRACE(::testing::Message() << "address space " << kib << " KiB");
        const Ran r =
            Run("--frames 3 --gif '" + dir + "/a.gif' --out '" + dir + "'", {0, kib * KIB});
        ASSERT_GE(r.status, 0) << "ended by a signal";
        ASSERT_NE(r.status, 134);
        ASSERT_NE(r.status, 139);
        if (r.status == 0) {
            succeeded = true;
            ASSERT_EQ(std::system(("rm -f '" + dir + "'/*").c_str()), 0);
            continue;
        }
        failed = true;
        // 127: the system's loader could not map the program's libraries; its own line.
        if (r.status != 127) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(OneLine(r)) << r.errors;
            const bool report = r.out.rfind("Runtime error 203 at ", 0) == 0;
            EXPECT_TRUE(report || r.out.empty()) << r.out;
        }
        for (const std::string& name : Listing(dir)) {
            EXPECT_NE(name[0], '.') << name;
            EXPECT_NE(name, "a.gif");
        }
        ASSERT_EQ(std::system(("rm -f '" + dir + "'/frame-*.png").c_str()), 0);
    }
    EXPECT_TRUE(failed && succeeded) << "the limits no longer span the tool's needs";
}

TEST_F(Capture, AnswersItsVersion) {
    const Ran r = Run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kulvo-capture ") + KULVO_VERSION + "\n");
}

}  // namespace
