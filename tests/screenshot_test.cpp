// Screenshots: their names, the picture as the window shows it and the frame beside it, never
// replacing a file, and where they go when the current directory cannot take them.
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

#include "platform/os/os.h"
#include "platform/sdl/window.h"
#include "platform/view/scale.h"
#include "platform/view/screenshot_name.h"
#include "platform/vpc/host.h"
#include "tests/files_fixture.h"

namespace {

// ---- Screenshots
// ------------------------------------------------------------------------------

TEST(Screenshot, NamedByDateAndTime) {
    char name[64];
    // The second argument is the number of the try: 1 leaves the name plain, 2 puts "-2" before
    // the extension.
    ASSERT_TRUE(view::ScreenshotName(SomeTime(), 1, name, sizeof name));
    EXPECT_STREQ(name, "kulvo-20261221-010203.png");
    ASSERT_TRUE(view::ScreenshotName(SomeTime(), 2, name, sizeof name));
    EXPECT_STREQ(name, "kulvo-20261221-010203-2.png");
    // The plain name is 25 characters and needs 26 bytes with its terminator, so a 10-byte buffer
    // must give false, not a shortened name.
    EXPECT_FALSE(view::ScreenshotName(SomeTime(), 1, name, 10));
    // Two numbers shape the frame's name, and a 1 shows for neither: the picture's number stands
    // before "-raw", the frame's own after it. So 2 and 3 give "-2-raw-3".
    EXPECT_EQ(view::RawScreenshotName(SomeTime(), 1, 1), "kulvo-20261221-010203-raw.png");
    EXPECT_EQ(view::RawScreenshotName(SomeTime(), 2, 1), "kulvo-20261221-010203-2-raw.png");
    EXPECT_EQ(view::RawScreenshotName(SomeTime(), 2, 3), "kulvo-20261221-010203-2-raw-3.png");
}

// A fresh directory for one test or one case. Its destructor removes it with its contents, also
// when a failed ASSERT returns early from the test.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kulvo-window-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) {
            names.push_back(e.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted before tests compare
        // them. '-' sorts before '.', which puts "...-raw.png" ahead of "....png" in an expected
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What a test looks at in a PNG file. The defaults double as the result for an unreadable file,
// and a unit of -1 means the file has no pHYs chunk: 0 could not say so, being
// PNG_RESOLUTION_UNKNOWN.
struct Png {
    uint32_t width = 0, height = 0;
    int depth = 0, type = 0;
    std::vector<png_color> palette;
    png_uint_32 xppu = 0, yppu = 0;
    int unit = -1;
    std::vector<uint8_t> pixels;
};

// Reads an open file from its header to its last row. On false, some fields of png may already be
// filled; ReadPng resets them. The caller keeps and closes the file.
bool ReadPngFrom(FILE* file, Png* png) {
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    // With no error handlers given above, libpng reports an error by jumping back here with a
    // nonzero value. Both structs are freed on this path as well as on the normal one.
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
    // The palette pointer leads into memory that info owns, so the entries are copied before the
    // structs are destroyed. An RGB picture without PLTE leaves the palette empty.
    if (png_get_PLTE(read, info, &colours, &count) != 0) {
        png->palette.assign(colours, colours + count);
    }
    // The result can be ignored: without a pHYs chunk nothing is written, and unit keeps its -1.
    png_get_pHYs(read, info, &png->xppu, &png->yppu, &png->unit);
    // No conversions are asked of libpng, so rows arrive as stored: 320 bytes of colour indexes
    // for the frame, 960 * 3 = 2880 bytes for a picture 960 wide. The rows are packed without
    // padding, so pixels compares directly with a plain buffer.
    const size_t row = png_get_rowbytes(read, info);
    png->pixels.resize(row * png->height);
    for (uint32_t y = 0; y < png->height; ++y) {
        png_read_row(read, &png->pixels[y * row], nullptr);
    }
    png_destroy_read_struct(&read, &info, nullptr);
    return true;
}

// A missing or damaged file gives a default Png of width 0 with no pixels, so the caller's own
// comparisons fail.
Png ReadPng(const std::string& path) {
    Png png;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return png;
    if (!ReadPngFrom(file, &png)) png = Png{};
    std::fclose(file);
    return png;
}

// Some frame: every colour index somewhere, and a colour table of every level.
struct Frame {
    // 320 x 200 one-byte colour indexes, then 256 colours of three levels each.
    std::vector<uint8_t> video = std::vector<uint8_t>(64000);
    std::vector<uint8_t> levels = std::vector<uint8_t>(768);
    Frame() {
        // A step of 7 shares no factor with 256, so any 256 neighbouring pixels of a row hold all
        // indexes. Adding the row number makes rows differ as well: row 1 starts at 2240 + 1 =
        // 2241, which is 193 as a byte.
        for (size_t k = 0; k < video.size(); ++k) video[k] = static_cast<uint8_t>(k * 7 + k / 320);
        // Levels run from 0 to 63 and start over: colour 0 is (0, 1, 2), colour 21 is (63, 0, 1).
        // Red, green and blue differ within a colour, so swapped channels would show.
        for (size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<uint8_t>(k % 64);
    }
};

// The picture at w x h as the window's sharp scaler makes it, as 8-bit red, green, blue.
std::vector<uint8_t> Scaled(const Frame& f, int w, int h) {
    auto plan = std::make_unique<scale::Plan>();
    scale::MakePlan(w, h, *plan);
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(f.levels.data(), k);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    scale::Picture(f.video.data(), colours, *plan, out.data(), w);
    std::vector<uint8_t> rgb;
    for (const uint32_t c : out) {
        // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7. Shifting gives the order of
        // PNG's RGB bytes whatever the byte order of the machine, and the casts drop the bits
        // above.
        rgb.push_back(static_cast<uint8_t>(c >> 16));
        rgb.push_back(static_cast<uint8_t>(c >> 8));
        rgb.push_back(static_cast<uint8_t>(c));
    }
    return rgb;
}

// The picture at the size of the window's picture area, 24-bit, pixel for pixel the sharp
// scaler's; beside it the frame as it is, indexed with its colour table and its 5:6 pixels.
TEST(Screenshot, ThePictureAsShownAndTheFrameBesideIt) {
    const Frame frame;
    // 960x720 scales by 3 across and 3.6 down, 1000x750 by 3.125 and 3.75, 320x240 by 1 and 1.2.
    // 1600x1000 is not 4:3 and scales by 5 both ways.
    const struct {
        int w, h;
    } sizes[] = {{960, 720}, {1440, 1080}, {1000, 750}, {320, 240}, {1600, 1000}};
    for (const auto& size : sizes) {
        // A new directory for each size: the time is fixed, so in a shared one the second size
        // would find its name taken and be saved as "-2".
        TempDir dir;
        char path[4096];
        // On success path receives a line telling where both files went, not a bare file name; on
        // failure it receives the reason, which is why it is printed with the assertion.
        ASSERT_TRUE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), frame.video.data(),
                                           frame.levels.data(), size.w, size.h, path, sizeof path))
            << path;
        EXPECT_EQ(std::string(path), dir.path +
                                         "/kulvo-20261221-010203.png, the 320x200 frame as "
                                         "kulvo-20261221-010203-raw.png");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kulvo-20261221-010203-raw.png",
                                                         "kulvo-20261221-010203.png"}));
        const Png picture = ReadPng(dir.path + "/kulvo-20261221-010203.png");
        EXPECT_EQ(picture.width, static_cast<uint32_t>(size.w));
        EXPECT_EQ(picture.height, static_cast<uint32_t>(size.h));
        EXPECT_EQ(picture.type, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(picture.depth, 8);
        EXPECT_EQ(picture.unit, -1) << "square pixels need no pHYs";
        EXPECT_TRUE(picture.pixels == Scaled(frame, size.w, size.h)) << size.w << "x" << size.h;

        const Png raw = ReadPng(dir.path + "/kulvo-20261221-010203-raw.png");
        EXPECT_EQ(raw.width, 320u);
        EXPECT_EQ(raw.height, 200u);
        EXPECT_EQ(raw.depth, 8);
        EXPECT_EQ(raw.type, PNG_COLOR_TYPE_PALETTE);
        // An ASSERT, since the loop below indexes the palette up to 255.
        ASSERT_EQ(raw.palette.size(), 256u);
        for (int k = 0; k < 256; ++k) {
            // The table holds three bytes a colour, so colour 21 is read from bytes 63, 64 and 65.
            // WidenLevel turns the levels into the 8-bit values that PLTE holds.
            EXPECT_EQ(raw.palette[k].red, host::WidenLevel(frame.levels[k * 3])) << k;
            EXPECT_EQ(raw.palette[k].green, host::WidenLevel(frame.levels[k * 3 + 1])) << k;
            EXPECT_EQ(raw.palette[k].blue, host::WidenLevel(frame.levels[k * 3 + 2])) << k;
        }
        // The stored indexes must be the video bytes unchanged, all 64000 of them, with no scaling
        // and no renumbering of colours.
        EXPECT_EQ(raw.pixels, frame.video);
        // Pixels 5 wide to 6 tall: 6 of them per unit across, 5 down; 320 x 200 of them make 4:3.
        EXPECT_EQ(raw.xppu, 6u);
        EXPECT_EQ(raw.yppu, 5u);
        // With an unknown unit the two numbers give only the shape of a pixel, not a printed size.
        EXPECT_EQ(raw.unit, PNG_RESOLUTION_UNKNOWN);
    }
}

// Names taken by files of someone else's stay as they were: the picture takes the next free
// name, and the frame beside it one of its own where its name is taken.
TEST(Screenshot, NeverReplacesAFile) {
    const std::string stem = "kulvo-20261221-010203";
    const struct {
        const char* name;
        std::vector<std::string> taken;
        std::vector<std::string> lines;  // after the directory, one a screenshot
    } cases[] = {
        {"the picture's name",
         {stem + ".png"},
         {stem + "-2.png, the 320x200 frame as " + stem + "-2-raw.png",
          stem + "-3.png, the 320x200 frame as " + stem + "-3-raw.png"}},
        {"the frame's name",
         {stem + "-raw.png", stem + "-raw-2.png"},
         {stem + ".png, the 320x200 frame as " + stem + "-raw-3.png",
          stem + "-2.png, the 320x200 frame as " + stem + "-2-raw.png"}},
    };
    Frame frame;
    for (const auto& c : cases) {
        TempDir dir;
        for (const std::string& name : c.taken) {
            FILE* f = std::fopen((dir.path + "/" + name).c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("mine", f);
            std::fclose(f);
        }
        // The saves of one case share a directory and a time, so the first one's files are in the
        // way of the second. With the picture's name taken they become -2 and -3. With -raw and
        // -raw-2 taken the first frame moves to -raw-3, while the second picture, -2, finds -2-raw
        // free.
        for (const std::string& line : c.lines) {
            char path[4096];
            ASSERT_TRUE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), frame.video.data(),
                                               frame.levels.data(), 640, 480, path, sizeof path))
                << path;
            EXPECT_EQ(std::string(path), dir.path + "/" + line) << c.name;
        }
        // Each save adds exactly two files, so the cases end with 1 + 4 = 5 and 2 + 4 = 6 names; a
        // leftover temporary file would show here.
        EXPECT_EQ(dir.Names().size(), c.taken.size() + 2 * c.lines.size()) << c.name;
        for (const std::string& name : c.taken) {
            std::FILE* f = std::fopen((dir.path + "/" + name).c_str(), "r");
            // Zero-filled, so the four bytes read below are followed by a terminator for
            // EXPECT_STREQ.
            char text[16] = {};
            ASSERT_NE(f, nullptr);
            // Up to 16 bytes are asked for, so getting 4 also shows that nothing was appended.
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
            std::fclose(f);
            EXPECT_STREQ(text, "mine") << c.name << ": " << name;
        }
    }
}

TEST(Screenshot, AnUnwritableDirectoryLeavesNothingAndSaysWhy) {
    std::vector<uint8_t> video(64000, 3);
    std::vector<uint8_t> levels(768, 10);
    char path[4096];
    // SaveScreenshot must fail here and not make the directory. This check comes before the return
    // for root because it holds for root too.
    EXPECT_FALSE(window::SaveScreenshot("/nonexistent-kulvo-dir", SomeTime(), video.data(),
                                        levels.data(), 960, 720, path, sizeof path));
    EXPECT_NE(std::strstr(path, "/nonexistent-kulvo-dir"), nullptr) << path;
    if (geteuid() == 0) return;  // root writes anywhere
    TempDir dir;
    // Readable and searchable but not writable, so no file can be created inside.
    chmod(dir.path.c_str(), 0555);
    EXPECT_FALSE(window::SaveScreenshot(dir.path.c_str(), SomeTime(), video.data(), levels.data(),
                                        960, 720, path, sizeof path));
    // Write permission comes back before TempDir's destructor runs, which would need it to delete
    // any file left inside.
    chmod(dir.path.c_str(), 0755);
    EXPECT_TRUE(dir.Names().empty());
}

// The pictures directory (screenshots) and the videos directory (recordings) are found the same
// way: the environment, else user-dirs.dirs, else a folder of the home directory.
TEST(Screenshot, UserDirectoriesFromTheXdgSettings) {
    const struct {
        bool (*find)(std::string*);
        const char* variable;
        const char* folder;
    } kinds[] = {{os::PicturesDirectory, "XDG_PICTURES_DIR", "Pictures"},
                 {os::VideosDirectory, "XDG_VIDEOS_DIR", "Videos"}};
    for (const auto& kind : kinds) {
        TempDir home;
        // Unlike either default folder, so this result can only come from user-dirs.dirs.
        const std::string named = home.path + "/Bilder";
        std::filesystem::create_directories(home.path + "/.config");
        std::filesystem::create_directories(named);
        std::filesystem::create_directories(home.path + "/" + kind.folder);
        const char* savedHome = std::getenv("HOME");
        // Copied now because the setenv below may invalidate the pointer from getenv. After that
        // savedHome serves only to tell whether HOME was set.
        const std::string oldHome = savedHome != nullptr ? savedHome : "";
        setenv("HOME", home.path.c_str(), 1);
        // Makes the lookup use .config under the temporary home instead of a directory set by
        // whoever runs the tests.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv(kind.variable);
        std::string out;
        // Without user-dirs.dirs: the folder in the home directory.
        ASSERT_TRUE(kind.find(&out));
        EXPECT_EQ(out, home.path + "/" + kind.folder);
        {
            FILE* f = std::fopen((home.path + "/.config/user-dirs.dirs").c_str(), "w");
            ASSERT_NE(f, nullptr);
            // The search has to pass over a comment and another variable's line, then replace
            // $HOME with the home directory.
            std::fprintf(f,
                         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "%s=\"$HOME/Bilder\"\n",
                         kind.variable);
            std::fclose(f);
        }
        ASSERT_TRUE(kind.find(&out));
        EXPECT_EQ(out, named) << kind.variable;
        // user-dirs.dirs still names Bilder at this point, so this shows that the environment goes
        // first.
        setenv(kind.variable, home.path.c_str(), 1);
        ASSERT_TRUE(kind.find(&out));
        EXPECT_EQ(out, home.path) << kind.variable;
        // Named even while it does not exist: it is made when a file goes there.
        setenv(kind.variable, (home.path + "/missing").c_str(), 1);
        ASSERT_TRUE(kind.find(&out));
        EXPECT_EQ(out, home.path + "/missing");
        unsetenv(kind.variable);
        if (savedHome != nullptr) setenv("HOME", oldHome.c_str(), 1);
    }
}

// The environment and the current directory as a case sets them, put back afterwards.
struct Surroundings {
    std::string home, config, pictures;
    // These keep a variable that was unset apart from one set to nothing; both are stored as an
    // empty string.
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
        // An empty cwd marks a current directory that could not be read, and the destructor then
        // does not change directory.
        if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    }
    ~Surroundings() {
        Put("HOME", hadHome, home);
        Put("XDG_CONFIG_HOME", hadConfig, config);
        Put("XDG_PICTURES_DIR", hadPictures, pictures);
        // The "!" uses the result of chdir, since a cast to void alone does not silence GCC's
        // unused-result warning.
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

// The permission bits in octal as text, or "missing" when stat fails, so one comparison covers
// both existence and mode. The mask drops the file type: a directory's 040700 becomes "700".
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
    // Taken before the chdir below, so the skip and any early return also go back to the starting
    // directory.
    Surroundings outer;
    // A mkdir that succeeds would mean this place does accept new entries, and the cases that
    // expect a refusal would prove nothing.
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
        // Declared before dir and so destroyed after it: the temporary directory is removed first,
        // then the variables and the current directory, here /proc, are put back.
        Surroundings put;
        TempDir dir;
        std::string home = dir.path;
        if (c.homeFile != nullptr) {
            // HOME is then an ordinary file, so no Pictures folder can be made under it, even by
            // root.
            home = dir.path + c.homeFile;
            std::fclose(std::fopen(home.c_str(), "w"));
        }
        // Present in every case, but only "pictures under a file" points into it: a path that goes
        // through a file cannot be created.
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
        // In the first case this is the temporary directory itself, which takes the files at once.
        const std::string cwd = c.cwd[0] != '\0' ? c.cwd : dir.path;
        ASSERT_EQ(chdir(cwd.c_str()), 0) << c.name;
        // Listed after the set-up files are written, so any later difference comes from the save.
        const auto before = dir.Names();
        char path[8192];
        const bool saved = window::SaveScreenshotSomewhere(SomeTime(), video.data(), levels.data(),
                                                           960, 720, path, sizeof path);
        EXPECT_EQ(std::strchr(path, '\n'), nullptr) << c.name;
        if (c.savedIn != nullptr) {
            EXPECT_TRUE(saved) << c.name << ": " << path;
            const std::string in = dir.path + c.savedIn;
            EXPECT_EQ(std::string(path), in + "/kulvo-20261221-010203.png, the 320x200 frame as "
                                              "kulvo-20261221-010203-raw.png")
                << c.name;
            // A missing or broken file reads as no pixels and fails here as well.
            EXPECT_EQ(ReadPng(in + "/kulvo-20261221-010203-raw.png").pixels, video) << c.name;
            EXPECT_EQ(ReadPng(in + "/kulvo-20261221-010203.png").width, 960u) << c.name;
        } else {
            EXPECT_FALSE(saved) << c.name;
            // One line naming both places: the current directory and the pictures directory.
            EXPECT_NE(std::strstr(path, "cannot write in /proc"), nullptr)
                << c.name << ": " << path;
            // Where the second try must have gone: the default folder under the file that HOME
            // names, or the path given in user-dirs.dirs.
            const std::string pictures =
                c.homeFile != nullptr ? home + "/Pictures" : dir.path + "/file/Pictures";
            EXPECT_NE(std::strstr(path, pictures.c_str()), nullptr) << c.name << ": " << path;
            EXPECT_EQ(dir.Names(), before) << c.name;
        }
        if (c.made != nullptr) {
            EXPECT_EQ(ModeOf(dir.path + c.made), "700") << c.name;
        }
        // With "/shots/kulvo" both levels are checked, "/shots" above and the deeper one here. An
        // empty savedIn is left out because the save did not make that directory.
        if (c.savedIn != nullptr && c.savedIn[0] != '\0') {
            EXPECT_EQ(ModeOf(dir.path + c.savedIn), "700") << c.name;
        }
        // When the current directory takes the files, the pictures directory must not be created
        // on the side.
        if (c.cwd[0] == '\0') {
            EXPECT_EQ(ModeOf(dir.path + "/Pictures"), "missing") << c.name;
        }
    }
}

}  // namespace
