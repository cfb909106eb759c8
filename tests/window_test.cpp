// The window backend's pure parts: the 4:3 letterbox, the scan codes of set 1, the command
// line, the first window size, held key releases, visibility and screenshots.
#include "platform/window.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"

namespace {

TEST(Letterbox, KeepsFourToThreeCentred) {
    const struct {
        int w, h;
        window::Rect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},   {1920, 1080, {240, 0, 1440, 1080}},
        {800, 800, {0, 100, 800, 600}}, {321, 240, {0, 0, 320, 240}},
        {1, 1, {0, 0, 0, 0}},           {0, 720, {0, 0, 0, 0}},
        {640, 400, {53, 0, 533, 400}},
    };
    for (const auto& c : cases) {
        const window::Rect r = window::Letterbox(c.w, c.h);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

TEST(ScanCodes, SetOneFromUsbUsages) {
    const struct {
        uint16_t usage;
        bool release;
        std::vector<uint8_t> codes;
    } cases[] = {
        {0x29, false, {0x01}},                                // Esc
        {0x29, true, {0x81}},                                 // its release
        {0x04, false, {0x1E}},                                // A
        {0x1D, true, {0xAC}},                                 // Z released
        {0x27, false, {0x0B}},                                // 0
        {0x28, false, {0x1C}},                                // Enter
        {0x2C, false, {0x39}},                                // space
        {0x38, false, {0x35}},                                // slash
        {0x3A, false, {0x3B}},                                // F1
        {0x45, false, {0x58}},                                // F12
        {0x52, false, {0xE0, 0x48}},                          // up
        {0x52, true, {0xE0, 0xC8}},                           // up released
        {0x58, false, {0xE0, 0x1C}},                          // keypad Enter
        {0x62, false, {0x52}},                                // keypad 0
        {0x64, false, {0x56}},                                // ISO key beside left shift
        {0xE2, false, {0x38}},                                // left Alt
        {0xE6, true, {0xE0, 0xB8}},                           // right Alt released
        {0x48, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},  // Pause
        {0x48, true, {}},
        {0x00, false, {}},
        {0x66, false, {}},  // power: not on a PC keyboard
    };
    for (const auto& c : cases) {
        uint8_t out[6] = {};
        const int n = window::ScanCodes(c.usage, c.release, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes) << std::hex << c.usage;
    }
}

// ---- Command line -----------------------------------------------------------------------------

// Where the intro goes: the window, the terminal, or either (the terminal without a display).
TEST(Arguments, Backend) {
    using window::Backend;
    using window::Command;
    const struct {
        std::vector<const char*> args;
        Command command;
        Backend backend;
    } cases[] = {
        {{}, Command::Run, Backend::Either},
        {{"--fullscreen"}, Command::Run, Backend::Window},
        {{"--window"}, Command::Run, Backend::Window},
        {{"--window=640x480"}, Command::Run, Backend::Window},
        {{"--terminal"}, Command::Run, Backend::Terminal},
        {{"--terminal", "--window"}, Command::Bad, Backend::Either},
        {{"--window", "640x480", "--terminal"}, Command::Bad, Backend::Either},
        {{"--terminal", "--scale", "integer"}, Command::Bad, Backend::Either},
        {{"--terminal", "--fullscreen"}, Command::Bad, Backend::Either},
        {{"--terminal=yes"}, Command::Bad, Backend::Either},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"kulvo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        window::Settings s;
        char message[256] = "";
        EXPECT_EQ(window::ParseArguments(static_cast<int>(argv.size()), argv.data(), &s, message,
                                         sizeof message),
                  c.command)
            << (c.args.empty() ? "" : c.args[0]);
        if (c.command == Command::Run) {
            EXPECT_EQ(s.backend, c.backend);
        }
    }
}

struct ArgCase {
    std::vector<const char*> args;
    window::Command command;
    bool fullscreen;
    int width, height;
    window::Scale scale;
};

TEST(Arguments, OptionsAndMistakes) {
    using window::Command;
    using window::Scale;
    const ArgCase cases[] = {
        {{}, Command::Run, false, 0, 0, Scale::Sharp},
        {{"--fullscreen"}, Command::Run, true, 0, 0, Scale::Sharp},
        {{"--window", "640x480"}, Command::Run, false, 640, 480, Scale::Sharp},
        {{"--window=1280x960", "--scale", "integer"},
         Command::Run,
         false,
         1280,
         960,
         Scale::Integer},
        {{"--scale=sharp", "--window", "320x200"}, Command::Run, false, 320, 200, Scale::Sharp},
        {{"--help"}, Command::Help, false, 0, 0, Scale::Sharp},
        {{"-h"}, Command::Help, false, 0, 0, Scale::Sharp},
        {{"--version"}, Command::Version, false, 0, 0, Scale::Sharp},
        {{"--fullscreen", "--version"}, Command::Version, false, 0, 0, Scale::Sharp},
        {{"--window"}, Command::Run, false, 0, 0, Scale::Sharp},  // a window, its size chosen
        {{"--window", "--fullscreen"}, Command::Run, true, 0, 0, Scale::Sharp},
        {{"--window", "640"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640x"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640x480x2"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "319x240"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "320x199"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "16385x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "99999999999999999999x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "-640x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640X480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--scale", "blurry"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--scale"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--fullscreenx"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--windowed"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"-x"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"picture.gif"}, Command::Bad, false, 0, 0, Scale::Sharp},
    };
    for (const ArgCase& c : cases) {
        std::vector<const char*> argv{"kulvo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        window::Settings s;
        char message[256] = "";
        const window::Command got = window::ParseArguments(
            static_cast<int>(argv.size()), argv.data(), &s, message, sizeof message);
        EXPECT_EQ(got, c.command) << joined;
        if (got == Command::Bad) {
            // One line that says what was wrong.
            EXPECT_NE(message[0], '\0') << joined;
            EXPECT_EQ(std::strchr(message, '\n'), nullptr) << joined;
        }
        if (got != Command::Run) continue;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << joined;
        EXPECT_EQ(s.width, c.width) << joined;
        EXPECT_EQ(s.height, c.height) << joined;
        EXPECT_EQ(s.scale, c.scale) << joined;
    }
}

// ---- First window size ------------------------------------------------------------------------

TEST(FirstWindow, LargestComfortableFourToThreeInsideTheDesktop) {
    const struct {
        window::Rect usable;
        window::Rect first;
    } cases[] = {
        {{0, 0, 1920, 1080}, {480, 180, 960, 720}},     {{0, 0, 1280, 1024}, {160, 152, 960, 720}},
        {{0, 0, 1067, 800}, {53, 40, 960, 720}},  // just fits
        {{0, 0, 800, 600}, {40, 30, 720, 540}},         {{0, 0, 1024, 768}, {52, 39, 920, 690}},
        {{0, 28, 1366, 740}, {239, 65, 888, 666}},       // a panel at the top
        {{0, 0, 600, 1000}, {30, 297, 540, 405}},        // a portrait screen
        {{1920, 0, 1280, 1024}, {2080, 152, 960, 720}},  // the second monitor
        {{0, 0, 320, 240}, {16, 12, 288, 216}},
    };
    for (const auto& c : cases) {
        const window::Rect r = window::FirstWindow(c.usable);
        const std::string at = std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h);
        EXPECT_EQ(r.x, c.first.x) << at;
        EXPECT_EQ(r.y, c.first.y) << at;
        EXPECT_EQ(r.w, c.first.w) << at;
        EXPECT_EQ(r.h, c.first.h) << at;
        EXPECT_EQ(r.w * 3, r.h * 4) << at;
        // Never off the usable area.
        EXPECT_GE(r.x, c.usable.x) << at;
        EXPECT_GE(r.y, c.usable.y) << at;
        EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w) << at;
        EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h) << at;
    }
}

TEST(FitWindow, AnAskedSizeTooLargeShrinksToTheRoomKeepingItsShape) {
    const struct {
        window::Rect usable;
        int w, h;
        window::Rect fitted;
    } cases[] = {
        {{0, 0, 1280, 1024}, 4000, 3000, {64, 80, 1152, 864}},   // 4:3 stays exactly 4:3
        {{0, 0, 1280, 1024}, 640, 480, {320, 272, 640, 480}},    // fits: as asked
        {{0, 0, 1280, 1024}, 1152, 921, {64, 51, 1152, 921}},    // just fits
        {{0, 0, 1280, 1024}, 1153, 864, {64, 80, 1152, 863}},    // one column too wide
        {{0, 0, 1280, 1024}, 2000, 1000, {64, 224, 1152, 576}},  // 2:1 stays 2:1
        {{0, 0, 1280, 1024}, 800, 2000, {456, 51, 368, 921}},    // too tall
        {{0, 0, 1280, 1024}, 1001, 750, {139, 137, 1001, 750}},
        {{0, 0, 1000, 700}, 4000, 3000, {80, 35, 840, 630}},         // 630 is a multiple of 3
        {{0, 0, 1001, 701}, 16384, 12288, {80, 35, 840, 630}},       // 9/10: 900 x 630
        {{0, 28, 1366, 740}, 16384, 16384, {350, 65, 666, 666}},     // a panel at the top
        {{1920, 0, 1280, 1024}, 4000, 3000, {1984, 80, 1152, 864}},  // the second monitor
        {{0, 0, 8, 8}, 4000, 3000, {2, 2, 4, 3}},                    // never less than one 4:3 step
    };
    for (const auto& c : cases) {
        const window::Rect r = window::FitWindow(c.usable, c.w, c.h);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " on " +
                               std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h);
        EXPECT_EQ(r.x, c.fitted.x) << at;
        EXPECT_EQ(r.y, c.fitted.y) << at;
        EXPECT_EQ(r.w, c.fitted.w) << at;
        EXPECT_EQ(r.h, c.fitted.h) << at;
        if (c.w * 3 == c.h * 4) {
            EXPECT_EQ(r.w * 3, r.h * 4) << at;
        }
        if (c.usable.w >= 10) {
            EXPECT_GE(r.x, c.usable.x) << at;
            EXPECT_GE(r.y, c.usable.y) << at;
            EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w) << at;
            EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h) << at;
        }
    }
}

// ---- Held key releases ------------------------------------------------------------------------

constexpr uint64_t MS = 1'000'000;
constexpr uint16_t ESC = 0x29;
constexpr uint16_t KEY_A = 0x04;

std::string Text(const window::KeyHold::Event* events, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        s += events[k].release ? '-' : '+';
        s += std::to_string(events[k].usage);
        s += ' ';
    }
    return s;
}

TEST(KeyHold, ATapIsHeldDownForAFrame) {
    window::KeyHold hold;
    window::KeyHold::Event out[window::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    EXPECT_EQ(Text(out, hold.Add(ESC, false, t, out)), "+41 ");
    // Press and release together: the release waits.
    EXPECT_EQ(hold.Add(ESC, true, t + 1 * MS, out), 0);
    EXPECT_EQ(hold.NextDue(), t + window::KeyHold::HOLD_NS);
    EXPECT_EQ(hold.Due(t + window::KeyHold::HOLD_NS - 1, out), 0);
    EXPECT_EQ(Text(out, hold.Due(t + window::KeyHold::HOLD_NS, out)), "-41 ");
    EXPECT_EQ(hold.NextDue(), 0u);
    // The hold is longer than a frame period of the intro (51 ticks of 596 / 1193182 s).
    EXPECT_GT(window::KeyHold::HOLD_NS, 51ull * 596 * 1'000'000'000 / 1'193'182);
}

TEST(KeyHold, AKeyHeldLongerGoesAtOnce) {
    window::KeyHold hold;
    window::KeyHold::Event out[window::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    EXPECT_EQ(Text(out, hold.Add(KEY_A, true, t + 200 * MS, out)), "-4 ");
    // A release with no press seen (the key went down before the window had the focus).
    EXPECT_EQ(Text(out, hold.Add(ESC, true, t + 300 * MS, out)), "-41 ");
}

TEST(KeyHold, LaterEventsWaitBehindAHeldOneInOrder) {
    window::KeyHold hold;
    window::KeyHold::Event out[window::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    EXPECT_EQ(hold.Add(KEY_A, true, t + 2 * MS, out), 0);
    // Esc pressed and released at once behind it: its press goes with A's release, and its
    // own release a hold after that.
    EXPECT_EQ(hold.Add(ESC, false, t + 3 * MS, out), 0);
    EXPECT_EQ(hold.Add(ESC, true, t + 4 * MS, out), 0);
    const uint64_t aUp = t + window::KeyHold::HOLD_NS;
    EXPECT_EQ(Text(out, hold.Due(aUp, out)), "-4 +41 ");
    EXPECT_EQ(hold.Due(aUp + window::KeyHold::HOLD_NS - 1, out), 0);
    EXPECT_EQ(Text(out, hold.Due(aUp + window::KeyHold::HOLD_NS, out)), "-41 ");
}

TEST(KeyHold, AFullQueueLetsTheOldestGoRatherThanLoseOne) {
    window::KeyHold hold;
    window::KeyHold::Event out[window::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    int delivered = 1;
    for (int k = 0; k < 3 * window::KeyHold::CAPACITY; ++k) {
        delivered += hold.Add(KEY_A, (k % 2) == 0, t + 1 * MS, out);
    }
    delivered += hold.Due(~uint64_t{0}, out);
    EXPECT_EQ(delivered, 1 + 3 * window::KeyHold::CAPACITY);
}

// ---- Visibility -------------------------------------------------------------------------------

TEST(Visibility, SeenOnlyWhenShownAndNotMinimised) {
    window::Visibility v;
    EXPECT_FALSE(v.Visible());  // the window is made hidden
    v.Shown();
    EXPECT_TRUE(v.Visible());
    v.Minimised();
    EXPECT_FALSE(v.Visible());
    v.Shown();  // a minimised window that is mapped again is still minimised
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_TRUE(v.Visible());
    v.Hidden();
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_FALSE(v.Visible());
    v.Shown();
    EXPECT_TRUE(v.Visible());
}

// ---- Screenshots ------------------------------------------------------------------------------

std::tm SomeTime() {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 21;
    when.tm_hour = 1;
    when.tm_min = 2;
    when.tm_sec = 3;
    return when;
}

TEST(Screenshot, NamedByDateAndTime) {
    char name[64];
    ASSERT_TRUE(window::ScreenshotName(SomeTime(), 1, name, sizeof name));
    EXPECT_STREQ(name, "kulvo-20261221-010203.png");
    ASSERT_TRUE(window::ScreenshotName(SomeTime(), 2, name, sizeof name));
    EXPECT_STREQ(name, "kulvo-20261221-010203-2.png");
    EXPECT_FALSE(window::ScreenshotName(SomeTime(), 1, name, 10));
}

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kulvo-window-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Png {
    uint32_t width = 0, height = 0;
    int depth = 0, type = 0;
    std::vector<png_color> palette;
    png_uint_32 xppu = 0, yppu = 0;
    int unit = -1;
    std::vector<uint8_t> pixels;
};

bool ReadPngFrom(FILE* file, Png* png) {
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        return false;
    }
    png_init_io(read, file);
    png_read_info(read, info);
    png->width = png_get_image_width(read, info);
    png->height = png_get_image_height(read, info);
    png->depth = png_get_bit_depth(read, info);
    png->type = png_get_color_type(read, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(read, info, &colours, &count) != 0) {
        png->palette.assign(colours, colours + count);
    }
    png_get_pHYs(read, info, &png->xppu, &png->yppu, &png->unit);
    png->pixels.resize(size_t{png->width} * png->height);
    for (uint32_t y = 0; y < png->height; ++y) {
        png_read_row(read, &png->pixels[y * png->width], nullptr);
    }
    png_destroy_read_struct(&read, &info, nullptr);
    return true;
}

Png ReadPng(const std::string& path) {
    Png png;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return png;
    if (!ReadPngFrom(file, &png)) png = Png{};
    std::fclose(file);
    return png;
}

TEST(Screenshot, IndexedWithItsColourTableAndPixelShape) {
    TempDir dir;
    std::vector<uint8_t> video(64000);
    for (size_t k = 0; k < video.size(); ++k) video[k] = static_cast<uint8_t>(k * 7 + k / 320);
    std::vector<uint8_t> levels(768);
    for (size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<uint8_t>(k % 64);
    char path[4096];
    ASSERT_TRUE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), video.data(), levels.data(),
                                       path, sizeof path))
        << path;
    EXPECT_EQ(std::string(path), dir.path + "/kulvo-20261221-010203.png");
    const Png png = ReadPng(path);
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(png.palette[k].red, host::WidenLevel(levels[k * 3])) << k;
        EXPECT_EQ(png.palette[k].green, host::WidenLevel(levels[k * 3 + 1])) << k;
        EXPECT_EQ(png.palette[k].blue, host::WidenLevel(levels[k * 3 + 2])) << k;
    }
    EXPECT_EQ(png.pixels, video);
    // Pixels 5 wide to 6 tall: 6 of them per unit across, 5 down; 320 x 200 of them make 4:3.
    EXPECT_EQ(png.xppu, 6u);
    EXPECT_EQ(png.yppu, 5u);
    EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kulvo-20261221-010203.png"});
}

TEST(Screenshot, NeverReplacesAFile) {
    TempDir dir;
    const std::string taken = dir.path + "/kulvo-20261221-010203.png";
    {
        FILE* f = std::fopen(taken.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("mine", f);
        std::fclose(f);
    }
    std::vector<uint8_t> video(64000, 3);
    std::vector<uint8_t> levels(768, 10);
    char path[4096];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), video.data(),
                                           levels.data(), path, sizeof path))
            << path;
    }
    EXPECT_EQ(std::string(path), dir.path + "/kulvo-20261221-010203-3.png");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kulvo-20261221-010203-2.png",
                                                     "kulvo-20261221-010203-3.png",
                                                     "kulvo-20261221-010203.png"}));
    std::FILE* f = std::fopen(taken.c_str(), "r");
    char text[16] = {};
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(text, "mine");
}

TEST(Screenshot, AnUnwritableDirectoryLeavesNothingAndSaysWhy) {
    std::vector<uint8_t> video(64000, 3);
    std::vector<uint8_t> levels(768, 10);
    char path[4096];
    EXPECT_FALSE(window::SaveScreenshot("/nonexistent-kulvo-dir", SomeTime(), video.data(),
                                        levels.data(), path, sizeof path));
    EXPECT_NE(std::strstr(path, "/nonexistent-kulvo-dir"), nullptr) << path;
    if (geteuid() == 0) return;  // root writes anywhere
    TempDir dir;
    chmod(dir.path.c_str(), 0555);
    EXPECT_FALSE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), video.data(), levels.data(),
                                        path, sizeof path));
    chmod(dir.path.c_str(), 0755);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(Screenshot, PicturesDirectoryFromTheXdgSettings) {
    TempDir home;
    const std::string pictures = home.path + "/Bilder";
    std::filesystem::create_directories(home.path + "/.config");
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(home.path + "/Pictures");
    const char* savedHome = std::getenv("HOME");
    const std::string oldHome = savedHome != nullptr ? savedHome : "";
    setenv("HOME", home.path.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_PICTURES_DIR");
    char out[4096];
    // Without user-dirs.dirs: ~/Pictures.
    ASSERT_TRUE(window::PicturesDirectory(out, sizeof out));
    EXPECT_EQ(std::string(out), home.path + "/Pictures");
    {
        FILE* f = std::fopen((home.path + "/.config/user-dirs.dirs").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
            f);
        std::fclose(f);
    }
    ASSERT_TRUE(window::PicturesDirectory(out, sizeof out));
    EXPECT_EQ(std::string(out), pictures);
    setenv("XDG_PICTURES_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(window::PicturesDirectory(out, sizeof out));
    EXPECT_EQ(std::string(out), home.path);
    // Named even while it does not exist: it is made when a screenshot goes there.
    setenv("XDG_PICTURES_DIR", (home.path + "/missing").c_str(), 1);
    ASSERT_TRUE(window::PicturesDirectory(out, sizeof out));
    EXPECT_EQ(std::string(out), home.path + "/missing");
    unsetenv("XDG_PICTURES_DIR");
    if (savedHome != nullptr) setenv("HOME", oldHome.c_str(), 1);
}

// The environment and the current directory as a case sets them, put back afterwards.
struct Surroundings {
    std::string home, config, pictures;
    bool hadHome, hadConfig, hadPictures;
    char cwd[4096] = "";
    Surroundings() {
        const char* h = std::getenv("HOME");
        const char* c = std::getenv("XDG_CONFIG_HOME");
        const char* p = std::getenv("XDG_PICTURES_DIR");
        hadHome = h != nullptr;
        hadConfig = c != nullptr;
        hadPictures = p != nullptr;
        home = h != nullptr ? h : "";
        config = c != nullptr ? c : "";
        pictures = p != nullptr ? p : "";
        if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    }
    ~Surroundings() {
        Put("HOME", hadHome, home);
        Put("XDG_CONFIG_HOME", hadConfig, config);
        Put("XDG_PICTURES_DIR", hadPictures, pictures);
        if (cwd[0] != '\0') (void)!chdir(cwd);
    }
    static void Put(const char* name, bool had, const std::string& value) {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

std::string ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// From a current directory that takes no file, even from root (/proc), the screenshot goes to
// the pictures directory, made when missing; when that cannot be had either, one line names
// every place tried and nothing is left behind.
TEST(Screenshot, ElsewhereWhenTheCurrentDirectoryCannotTakeIt) {
    Surroundings outer;
    if (chdir("/proc") != 0 || mkdir("/proc/kulvo-test", 0700) == 0) {
        GTEST_SKIP() << "no place here refuses a new file (/proc is not mounted)";
    }
    const struct {
        const char* name;
        const char* cwd;       // "" for the temporary home
        const char* userDirs;  // user-dirs.dirs, nullptr for none
        const char* homeFile;  // HOME is this file under the temporary directory, not a folder
        const char* savedIn;   // relative to the temporary home; nullptr when nothing saves
        const char* made;      // a directory the save must make with mode 0700
    } cases[] = {
        {"current directory writable", "", nullptr, nullptr, "", nullptr},
        {"no ~/Pictures yet", "/proc", nullptr, nullptr, "/Pictures", "/Pictures"},
        {"user-dirs.dirs names one deeper", "/proc", "XDG_PICTURES_DIR=\"$HOME/shots/kulvo\"\n",
         nullptr, "/shots/kulvo", "/shots"},
        {"HOME is a file", "/proc", nullptr, "/home-file", nullptr, nullptr},
        {"pictures under a file", "/proc", "XDG_PICTURES_DIR=\"$HOME/file/Pictures\"\n", nullptr,
         nullptr, nullptr},
    };
    std::vector<uint8_t> video(64000, 3);
    std::vector<uint8_t> levels(768, 10);
    for (const auto& c : cases) {
        Surroundings put;
        TempDir dir;
        std::string home = dir.path;
        if (c.homeFile != nullptr) {
            home = dir.path + c.homeFile;
            std::fclose(std::fopen(home.c_str(), "w"));
        }
        std::fclose(std::fopen((dir.path + "/file").c_str(), "w"));
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_PICTURES_DIR");
        if (c.userDirs != nullptr) {
            std::filesystem::create_directories(dir.path + "/.config");
            FILE* f = std::fopen((dir.path + "/.config/user-dirs.dirs").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(c.userDirs, f);
            std::fclose(f);
        }
        const std::string cwd = c.cwd[0] != '\0' ? c.cwd : dir.path;
        ASSERT_EQ(chdir(cwd.c_str()), 0) << c.name;
        const auto before = dir.Names();
        char path[8192];
        const bool saved = window::SaveScreenshotSomewhere(SomeTime(), video.data(), levels.data(),
                                                           path, sizeof path);
        EXPECT_EQ(std::strchr(path, '\n'), nullptr) << c.name;
        if (c.savedIn != nullptr) {
            EXPECT_TRUE(saved) << c.name << ": " << path;
            EXPECT_EQ(std::string(path), dir.path + c.savedIn + "/kulvo-20261221-010203.png")
                << c.name;
            EXPECT_EQ(ReadPng(path).pixels, video) << c.name;
        } else {
            EXPECT_FALSE(saved) << c.name;
            // One line naming both places: the current directory and the pictures directory.
            EXPECT_NE(std::strstr(path, "cannot write in /proc"), nullptr)
                << c.name << ": " << path;
            const std::string pictures =
                c.homeFile != nullptr ? home + "/Pictures" : dir.path + "/file/Pictures";
            EXPECT_NE(std::strstr(path, pictures.c_str()), nullptr) << c.name << ": " << path;
            EXPECT_EQ(dir.Names(), before) << c.name;
        }
        if (c.made != nullptr) {
            EXPECT_EQ(ModeOf(dir.path + c.made), "700") << c.name;
        }
        if (c.savedIn != nullptr && c.savedIn[0] != '\0') {
            EXPECT_EQ(ModeOf(dir.path + c.savedIn), "700") << c.name;
        }
        if (c.cwd[0] == '\0') {
            EXPECT_EQ(ModeOf(dir.path + "/Pictures"), "missing") << c.name;
        }
    }
}

}  // namespace
