// The title picture: made the same every time, attached to the program at its offset, what the
// intro expects of it, found from the program's own file wherever it is installed, and
// kulvo-title's whole-or-nothing output.
#include "picture/picture.h"
#include "tests/picture_fixture.h"

namespace {

// ---- The attached title picture -------------------------------------------------------------

TEST(AttachedPicture, TheProgramCarriesTheStreamAtItsOffset) {
    const Bytes program = ReadAll(KULVO_BINARY);
    const Bytes title = ReadAll(KULVO_TITLE_GIF);
    const int64_t offset = SlotOffset(program);
    ASSERT_GT(offset, 0);
    ASSERT_EQ(static_cast<size_t>(offset) + title.size(), program.size());
    EXPECT_TRUE(std::equal(title.begin(), title.end(), program.begin() + offset));
    EXPECT_EQ(';', program.back());
}

TEST(AttachedPicture, TheTitleIsMadeTheSameEveryTime) {
    std::string name = "kulvo-title-";
    name += std::to_string(getpid());
    name += ".gif";
    const std::string again = (fs::temp_directory_path() / name).string();
    std::string command = "'";
    command += KULVO_TITLE_TOOL;
    command += "' '";
    command += again;
    command += "'";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(ReadAll(KULVO_TITLE_GIF), ReadAll(again));
    std::remove(again.c_str());
}

TEST(AttachedPicture, TheTitleStreamIsWhatTheIntroExpects) {
    const Bytes t = ReadAll(KULVO_TITLE_GIF);
    ASSERT_GT(t.size(), 792u);
    EXPECT_EQ(0, std::memcmp(t.data(), "GIF87a", 6));
    EXPECT_EQ((Bytes{90, 0, 34, 1, 0xF7, 0, 0}), Bytes(t.begin() + 6, t.begin() + 13));
    for (int k = 13; k < 13 + 768; ++k) ASSERT_EQ(0, t[k] % 4) << k;
    EXPECT_EQ((Bytes{0, 0, 0}), Bytes(t.begin() + 13, t.begin() + 16));
    EXPECT_EQ((Bytes{',', 0, 0, 0, 0, 90, 0, 34, 1, 0, 8}),
              Bytes(t.begin() + 781, t.begin() + 792));
    EXPECT_EQ(0, t[t.size() - 2]);
    EXPECT_EQ(';', t.back());

    const Reference r = ReadWithGiflib(KULVO_TITLE_GIF);
    ASSERT_EQ(290 * 90, static_cast<int>(r.pixels.size()));
    const auto black = std::count(r.pixels.begin(), r.pixels.end(), 0);
    EXPECT_NEAR(0.70, static_cast<double>(black) / r.pixels.size(), 0.05);
    std::array<bool, 256> seen{};
    for (uint8_t p : r.pixels) seen[p] = true;
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 180);
    EXPECT_FALSE(seen[PULSE_COLOUR]) << "the pulsing colour would flicker in the picture";
}

// This test program carries the picture too: loaded from its own file, as the intro does.
TEST(AttachedPicture, LoadsFromTheProgramsOwnFile) {
    std::array<uint8_t, PICTURE_BYTES_MAX> picture{};
    Load load;
    host::Reset(host::Options{});
    PictureBuffer = picture.data();
    RowSink = RecordRow;
    current = {ProgramPath(), PICTURE_OFFSET, &load};
    ASSERT_EQ(0, host::Run(LoadEntry));
    PictureBuffer = nullptr;
    EXPECT_EQ(0, load.status);
    EXPECT_EQ(Range(0, 290, 1), load.rows);
    const Reference r = ReadWithGiflib(KULVO_TITLE_GIF);
    ASSERT_EQ(26100u, r.pixels.size());
    EXPECT_TRUE(std::equal(r.pixels.begin(), r.pixels.end(), picture.begin()));
    EXPECT_TRUE(
        std::all_of(picture.begin() + 26100, picture.end(), [](uint8_t v) { return v == 0; }));
    for (int e = 0; e < 256; ++e) {
        ASSERT_EQ(r.colours[e].Red >> 2, Palette[3 * e]);
        ASSERT_EQ(r.colours[e].Green >> 2, Palette[3 * e + 1]);
        ASSERT_EQ(r.colours[e].Blue >> 2, Palette[3 * e + 2]);
    }
}

// The intro as it runs: the picture's palette reaches the colour table, the picture its buffer.
TEST(AttachedPicture, TheIntroShowsItsPalette) {
    host::Options options;
    options.keys = {{200'000'000, 0x01}};  // Esc after a few frames
    std::vector<uint8_t> levels;
    options.onPresent = [&](uint64_t frame, const uint8_t*, const uint8_t* dac) {
        if (frame == 1) levels.assign(dac, dac + 768);
    };
    std::string console;
    options.console = &console;
    host::Reset(options);
    ASSERT_EQ(0, host::Run(ProgramEntry));
    const Reference r = ReadWithGiflib(KULVO_TITLE_GIF);
    ASSERT_EQ(768u, levels.size());
    for (int e = 0; e < 256; ++e) {
        if (e == PULSE_COLOUR) continue;  // the timer routine's own
        ASSERT_EQ(r.colours[e].Red >> 2, levels[3 * e]) << e;
        ASSERT_EQ(r.colours[e].Green >> 2, levels[3 * e + 1]) << e;
        ASSERT_EQ(r.colours[e].Blue >> 2, levels[3 * e + 2]) << e;
    }
    ASSERT_NE(nullptr, PictureBuffer);
    EXPECT_TRUE(std::equal(r.pixels.begin(), r.pixels.end(), PictureBuffer));
    EXPECT_TRUE(std::all_of(PictureBuffer + 26100, PictureBuffer + PICTURE_BYTES_MAX,
                            [](uint8_t v) { return v == 0; }));
    host::Reset(host::Options{});
}

// The program finds its picture wherever it is installed and however it is started: here this
// test program, copied under a long directory name with dots, without an extension, started
// through PATH and through a symbolic link, runs the test above.
TEST(AttachedPicture, FoundFromAnyInstallPath) {
    if (std::getenv("KULVO_PICTURE_INSTALLED") != nullptr) GTEST_SKIP() << "the copy itself";
    const fs::path root = fs::temp_directory_path() / ("kulvo-install-" + std::to_string(getpid()));
    const fs::path dir = root / "Program Files.d" / "kulvo.v2.0 with a rather long directory name";
    fs::create_directories(dir);
    const fs::path copy = dir / "kulvo picture test";
    fs::copy_file("/proc/self/exe", copy);
    fs::create_symlink(copy, root / "kulvo-link");
    const std::string run = "KULVO_PICTURE_INSTALLED=1 ";
    const std::string filter =
        " --gtest_filter=AttachedPicture.LoadsFromTheProgramsOwnFile >/dev/null";
    const std::string ways[] = {
        run + "'" + copy.string() + "'" + filter,
        run + "'" + (root / "kulvo-link").string() + "'" + filter,
        run + "PATH='" + dir.string() + "':\"$PATH\" 'kulvo picture test'" + filter,
        "cd '" + dir.string() + "' && " + run + "'./kulvo picture test'" + filter,
    };
    for (const std::string& way : ways) EXPECT_EQ(0, std::system(way.c_str())) << way;
    fs::remove_all(root);
}

// ---- kulvo-title ----------------------------------------------------------------------------

// kulvo-title writes only what it may: an existing file only with --force, never one file for
// two outputs however it is spelled, and every output checked before any is written; a write
// that fails part-way leaves the GIF that was there and says so in one line.
TEST(TitleTool, WritesWholeOrNotAtAll) {
    const std::string tool = std::string("'") + KULVO_TITLE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-title-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto run = [&](const std::string& arguments, const Limits& limits = {}) {
        return RunWithErrors("cd '" + dir.string() + "' && exec " + tool + arguments, limits);
    };
    const auto listing = [&] { return Listing(dir); };
    const auto text = [&](const char* name) {
        const Bytes b = ReadAll((dir / name).string());
        return std::string(b.begin(), b.end());
    };
    const Bytes title = ReadAll(KULVO_TITLE_GIF);
    ASSERT_GT(title.size(), 8192u);
    fs::copy_file(KULVO_TITLE_GIF, dir / "out.gif");
    fs::create_hard_link(dir / "out.gif", dir / "same.gif");
    fs::create_directory_symlink(".", dir / "here");
    fs::create_symlink("new.gif", dir / "link.png");
    std::ofstream(dir / "shown.png", std::ios::binary) << "mine";
    const std::vector<std::string> before = listing();
    const std::string spelled = (dir / ".." / dir.filename() / "new.gif").string();
    const struct {
        std::string arguments;
        Limits limits;
        std::string says;
    } cases[] = {
        {"out.gif", {}, "out.gif already exists (--force overwrites)"},
        {"new.gif --png-shown shown.png", {}, "shown.png already exists (--force overwrites)"},
        // A write that fails half-way, as on a full disk: the GIF is over 8 KB.
        {"out.gif --force", {4 * KIB}, "cannot write out.gif: "},
        {"new.gif --png-shown new.gif", {}, "new.gif and new.gif are one file for two outputs"},
        {"new.gif --png-stored ./new.gif", {}, "are one file for two outputs"},
        {"new.gif --png-shown '" + spelled + "'", {}, "are one file for two outputs"},
        {"new.gif --png-stored here/new.gif --force", {}, "are one file for two outputs"},
        {"out.gif --png-shown same.gif --force", {}, "are one file for two outputs"},
        {"new.gif --png-shown link.png --force", {}, "are one file for two outputs"},
    };
    for (const auto& c : cases) {
        const auto [code, line, oneLine] = run(c.arguments, c.limits);
        EXPECT_EQ(1, code) << c.arguments;
        EXPECT_EQ(0u, line.find("kulvo-title: ")) << line;
        EXPECT_NE(std::string::npos, line.find(c.says)) << line;
        EXPECT_TRUE(oneLine) << c.arguments;
        EXPECT_EQ(title, ReadAll((dir / "out.gif").string())) << c.arguments;
        EXPECT_EQ("mine", text("shown.png")) << c.arguments;
        EXPECT_EQ(before, listing()) << c.arguments;
    }

    auto [code, line, oneLine] = run("out.gif --png-shown shown.png --force");
    EXPECT_EQ(0, code) << line;
    EXPECT_EQ(title, ReadAll((dir / "out.gif").string()));
    EXPECT_EQ(0, std::memcmp(text("shown.png").data(), "\x89PNG", 4));
    EXPECT_EQ(before, listing());

    // Through a symbolic link: the file it names is replaced and the link kept; a link to a
    // device is refused.
    std::ofstream(dir / "ex.gif") << "old";
    fs::create_symlink("ex.gif", dir / "l.gif");
    fs::create_symlink("/dev/null", dir / "null.gif");
    std::tie(code, line, oneLine) = run("l.gif --force");
    EXPECT_EQ(0, code) << line;
    EXPECT_EQ(title, ReadAll((dir / "ex.gif").string()));
    EXPECT_EQ("ex.gif", fs::read_symlink(dir / "l.gif").string());
    std::tie(code, line, oneLine) = run("null.gif --force");
    EXPECT_EQ(1, code);
    EXPECT_EQ("kulvo-title: null.gif is not a regular file", line);
    EXPECT_TRUE(oneLine);
    EXPECT_EQ("/dev/null", fs::read_symlink(dir / "null.gif").string());
    fs::remove_all(dir);
}

}  // namespace
