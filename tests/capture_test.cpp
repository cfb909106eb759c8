// kulvo-capture as a user runs it: the built tool writes the frames the intro presents, with
// the colour table of their moment, refuses bad command lines and never writes over files it
// was not told to.
#include <dirent.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/intro.h"
#include "driver/services.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/view/scale.h"
#include "platform/vpc/host.h"

namespace {

constexpr int FRAMES = 3;

struct Result {
    int status;
    std::string errors;
    std::string out;
};

class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kulvo-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the tool through the shell; limits are shell commands run before it ("ulimit ...").
    // Status -1 when it did not exit by itself (a signal).
    Result Run(const std::string& arguments, const std::string& limits = "") const {
        const std::string errors = dir + "/../" + Base() + ".stderr";
        const std::string output = dir + "/../" + Base() + ".stdout";
        const std::string command = limits + (limits.empty() ? "" : "; ") + "exec '" +
                                    KULVO_CAPTURE + "' " + arguments + " >'" + output + "' 2>'" +
                                    errors + "'";
        const int raw = std::system(("(" + command + ")").c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Contents(errors), Contents(output)};
        std::remove(errors.c_str());
        std::remove(output.c_str());
        return r;
    }
    std::string Base() const { return dir.substr(dir.rfind('/') + 1); }
    // Every name in a directory, those beginning with a dot too, sorted.
    static std::vector<std::string> Listing(const std::string& path) {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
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

TEST_F(Capture, PngFramesHoldTheScreenAndTheColourTable) {
    const std::string out = dir + "/frames";
    const Result r = Run("--frames " + std::to_string(FRAMES) + " --out '" + out + "'");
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
    const Result r = Run("--frames " + std::to_string(N) + " --gif '" + gif + "'");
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
        const SavedImage& image = file->SavedImages[k];
        const ColorMapObject* map = image.ImageDesc.ColorMap;
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->ColorCount, 256);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(map->Colors[i].Red, Widen(shown[k].dac[3 * i])) << "entry " << i;
            ASSERT_EQ(map->Colors[i].Green, Widen(shown[k].dac[3 * i + 1])) << "entry " << i;
            ASSERT_EQ(map->Colors[i].Blue, Widen(shown[k].dac[3 * i + 2])) << "entry " << i;
        }
        ASSERT_EQ(image.ImageDesc.Width, 320);
        ASSERT_EQ(image.ImageDesc.Height, 200);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (InWarpColumns(shown[k], x)) continue;
                ASSERT_EQ(image.RasterBits[y * 320 + x], shown[k].pixels[y * 320 + x])
                    << "x " << x << " y " << y;
            }
        }
    }
    DGifCloseFile(file, &error);
}

TEST_F(Capture, PngAndGifTogetherShowTheSameFrames) {
    const Result r = Run("--frames 2 --out '" + dir + "' --gif '" + dir + "/a.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    int error = 0;
    GifFileType* file = DGifOpenFileName((dir + "/a.gif").c_str(), &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 2);
    for (int k = 0; k < 2; ++k) {
        const Png p = ReadPng(dir + "/frame-000" + std::to_string(k + 1) + ".png");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(0, std::memcmp(p.pixels.data(), file->SavedImages[k].RasterBits, 64000));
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
        const Result r = Run("--frames 2 --out '" + sub + "' --gif '" + gifPath + "' --size " +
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
            const SavedImage& image = gif->SavedImages[k];
            ASSERT_EQ(image.ImageDesc.Width, size.w);
            ASSERT_EQ(0, std::memcmp(p.pixels.data(), image.RasterBits, p.pixels.size()));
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
        const Result r =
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
    Result r =
        Run("--frames 2 --size 800x480 --rgb --out '" + both + "' --gif '" + both + "/a.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    r = Run("--frames 2 --size 800x480 --gif '" + dir + "/b.gif'");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Contents(both + "/a.gif"), Contents(dir + "/b.gif"));
    EXPECT_EQ(ReadPng(both + "/frame-0002.png", 800, 480).colourType, PNG_COLOR_TYPE_RGB);
}

struct BadLine {
    const char* arguments;  // "@" stands for the test's directory
    int status;
    const char* says;
};

const BadLine BAD_LINES[] = {
    {"--out @/x", 2, "--frames N is needed"},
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
};

TEST_F(Capture, BadCommandLinesStopWithOneLine) {
    std::ofstream(dir + "/small") << "GIF";
    for (const BadLine& b : BAD_LINES) {
        std::string arguments = b.arguments;
        for (size_t at; (at = arguments.find('@')) != std::string::npos;) {
            arguments.replace(at, 1, dir);
        }
        SCOPED_TRACE(arguments);
        const Result r = Run(arguments);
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
    Result r = Run("--frames 3 --out '" + dir + "'");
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
}

TEST_F(Capture, HelpDescribesTheOptions) {
    const std::string out = dir + "/help.txt";
    const int raw =
        std::system((std::string("'") + KULVO_CAPTURE + "' --help >'" + out + "'").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string help = Contents(out);
    for (const char* option : {"--frames", "--out", "--gif", "--size", "--rgb", "--picture",
                               "--offset", "--force", "--version"}) {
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
    const Result r = Run("--frames 1 --out '" + dir + "' --picture '" + carrier + "' --offset 100");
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

bool OneLine(const Result& r) {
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
        const Result r = Run("--frames 3 --force " + c.arguments);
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
        {"--out '" + o + "' --picture '" + o + "/frame-0001.png' --force", 1,
         o + "/frame-0001.png is the file the picture is read from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = Run("--frames 2 " + c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"link", "o"}));
        EXPECT_EQ(Listing(o), std::vector<std::string>{"frame-0001.png"});
        EXPECT_EQ(Contents(o + "/frame-0001.png"), "mine");
    }
    // A GIF beside the frames, named like one that is not recorded, is no frame's file.
    const Result r = Run("--frames 2 --out '" + o + "' --gif '" + o + "/frame-0003.png' --force");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Contents(o + "/frame-0003.png").substr(0, 6), "GIF89a");
    EXPECT_TRUE(ReadPng(o + "/frame-0002.png").ok);
}

// A write that fails half-way (here a file size limit, as a full disk would) leaves the file
// that was there as it was, and nothing else.
TEST_F(Capture, AFailedWriteLeavesWhatWasThere) {
    const Result good = Run("--frames 30 --gif '" + dir + "/a.gif'");
    ASSERT_EQ(good.status, 0) << good.errors;
    const std::string gif = Contents(dir + "/a.gif");
    ASSERT_GT(gif.size(), 40000u);
    std::ofstream(dir + "/frame-0001.png") << "mine";
    const std::vector<std::string> before = Listing(dir);
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        // 32 KiB: the GIF fails after a few frames, a PNG (under 5 KB) never.
        {"--frames 30 --gif '" + dir + "/a.gif' --force", "cannot write " + dir + "/a.gif"},
        // 2 KiB: the first PNG fails.
        {"--frames 3 --out '" + dir + "' --force", "cannot write " + dir + "/frame-0001.png"},
    };
    const char* limits[] = {"ulimit -f 32", "ulimit -f 2"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].arguments);
        const Result r = Run(cases[k].arguments, limits[k]);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(cases[k].says), std::string::npos) << r.errors;
        EXPECT_EQ(Contents(dir + "/a.gif"), gif);
        EXPECT_EQ(Contents(dir + "/frame-0001.png"), "mine");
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
    const std::string tool = std::string("'") + KULVO_CAPTURE + "'";
    // Inside the namespace: an existing GIF replaced with --force, frames until the disk is
    // full, then what is left there, the frames copied out to be read here.
    std::ofstream(dir + "/full.sh")
        << "mount -t tmpfs -o size=64k tmpfs '" << small << "' || exit 99\n"
        << "printf mine > '" << small << "/a.gif'\n"
        << tool << " --frames 50 --gif '" << small << "/a.gif' --force 2>'" << dir
        << "/gif.err'\necho gif=$?\n"
        << tool << " --frames 50 --out '" << small << "' 2>'" << dir << "/png.err'\necho png=$?\n"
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
    const Result r = Run("--frames 3 --gif '" + dir + "/a.gif' --picture '" + cut + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Runtime error 100 at ", 0), 0u) << r.out;
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("stopped with exit code 100"), std::string::npos) << r.errors;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"cut.gif"});
}

TEST_F(Capture, APictureThatDoesNotLoadIsNamedOnceAndTheIntroRuns) {
    std::ofstream(dir + "/text.gif") << "not a picture at all";
    const Result r = Run("--frames 2 --out '" + dir + "' --picture '" + dir + "/text.gif'");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(OneLine(r)) << r.errors;
    EXPECT_NE(r.errors.find("does not load (status 1: "), std::string::npos) << r.errors;
    EXPECT_TRUE(ReadPng(dir + "/frame-0002.png").ok);
}

// SIGINT and SIGTERM end the tool with their own status and leave no unfinished file: no GIF
// (its temporary file is gone) and only whole frames.
TEST_F(Capture, SignalsLeaveNoUnfinishedFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string frames = dir + "/frames";
        const std::string gif = dir + "/run.gif";
        const std::string tool = KULVO_CAPTURE;
        std::vector<std::string> args = {tool, "--frames", "100000", "--out", frames, "--gif", gif};
        std::vector<char*> argv;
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
        ASSERT_EQ(posix_spawn(&child, tool.c_str(), &files, &attributes, argv.data(), environ), 0);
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// However little address space it has, the tool ends with the run-time error report or one
// line of its own, never with an abort or a crash, and leaves no unfinished file. Limits from
// where the system's loader itself gives up to where the run succeeds.
TEST_F(Capture, UnderAnyAddressSpaceLimitOneClearLine) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit any such limit";
    bool succeeded = false, failed = false;
    for (int kib = 6000; kib <= 12000; kib += 40) {
        SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib);
        const Result r = Run("--frames 3 --gif '" + dir + "/a.gif' --out '" + dir + "'",
                             "ulimit -v " + std::to_string(kib));
        ASSERT_NE(r.status, -1) << "ended by a signal";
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
    const Result r = Run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("kulvo-capture ") + KULVO_VERSION + "\n");
}

}  // namespace
