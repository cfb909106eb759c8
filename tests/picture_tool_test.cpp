// kulvo-picture: the attached picture reported and written as PNG, whole or not at all, and as
// far as a partial load came.
#include "picture/picture.h"
#include "tests/picture_fixture.h"

namespace {

// ---- kulvo-picture ---------------------------------------------------------------------------

TEST(PictureTool, ReportsTheAttachedPictureAndWritesIt) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "'";
    const int64_t offset = SlotOffset(ReadAll(KULVO_BINARY));
    const std::string png =
        (fs::temp_directory_path() / ("kulvo-picture-" + std::to_string(getpid()) + ".png"))
            .string();
    const Ran ran = RunShell(tool + " '" + KULVO_BINARY + "' " + std::to_string(offset) +
                             " --png '" + png + "'");
    EXPECT_EQ(0, ran.status);
    EXPECT_EQ("status=0 rows=290 width=90 height=290\n", ran.out);
    const Bytes written = ReadAll(png);
    ASSERT_GT(written.size(), 8u);
    EXPECT_EQ(0, std::memcmp(written.data(), "\x89PNG", 4));
    std::remove(png.c_str());
    const std::string cut = png + ".gif";
    const Bytes title = ReadAll(KULVO_TITLE_GIF);
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(title.data()), 781);

    const std::string fifo = png + ".fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The title 1,750 bytes into a file: found at 01750 read as decimal, not as octal 1000.
    const std::string padded = png + ".padded";
    {
        std::ofstream file(padded, std::ios::binary);
        file << std::string(1750, 'x');
        file.write(reinterpret_cast<const char*>(title.data()),
                   static_cast<std::streamsize>(title.size()));
    }
    const std::string decoded = "status=0 rows=290 width=90 height=290\n";
    const std::string noFile = "status=6 rows=0 width=0 height=0\n";
    const struct {
        std::string arguments;
        std::string out;
        int code;
    } cases[] = {
        {"'" + std::string(KULVO_TITLE_GIF) + "'", decoded, 0},
        // Exit code 0 only for status 0.
        {"/nonexistent/file.gif", noFile, 1},
        {"'" + std::string(KULVO_TITLE_GIF) + "' 100000", "status=1 rows=0 width=0 height=0\n", 1},
        {"'" + cut + "'", "", 100},  // ends before the first block: a short exact read
        // Not regular files: status 6 as on DOS, and a FIFO does not wait for a writer.
        {"/", noFile, 1},
        {"'" + fifo + "'", noFile, 1},
        {"/dev/zero", noFile, 1},
        {"'" + padded + "' 01750", decoded, 0},
        {"'" + padded + "' 1750", decoded, 0},
        {"", "", 2},
        {"a.gif 12x", "", 2},
        {"a.gif 0x10", "", 2},
        {"a.gif 1e3", "", 2},
        {"a.gif +5", "", 2},
        // Decimal digits only: no sign, as kulvo-capture's --offset.
        {"a.gif -5", "", 2},
        {"a.gif -0", "", 2},
        {"a.gif -2147483648", "", 2},
        {"'" + std::string(KULVO_TITLE_GIF) + "' -1", "", 2},
        {"a.gif ' 5'", "", 2},
        {"a.gif 99999999999", "", 2},
        {"a.gif 1 2", "", 2},
        {"a.gif --png", "", 2},
        {"a.gif --force", "", 2},
        {"--frobnicate a.gif", "", 2},
    };
    for (const auto& c : cases) {
        // A tool that waits (on a FIFO) is ended by the alarm and fails.
        const Ran r = RunShell("exec " + tool + " " + c.arguments, {0, 0, 20});
        EXPECT_EQ(c.code, r.status) << c.arguments;
        if (c.code == 100) {
            EXPECT_EQ(0u, r.out.find("Runtime error 100 at ")) << r.out;
        } else {
            EXPECT_EQ(c.out, r.out) << c.arguments;
        }
    }
    EXPECT_EQ(0, RunShell(tool + " --help").status);
    const Ran version = RunShell(tool + " --version");
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(std::string("kulvo-picture ") + KULVO_VERSION + "\n", version.out);
    for (const std::string& path : {cut, fifo, padded}) std::remove(path.c_str());
}

// --png writes only what it may: an existing file only with --force, never a device, never a
// part of a picture; a failed load or write says what failed and leaves what was there.
TEST(PictureTool, ThePngAppearsWholeOrNotAtAll) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-png-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string title = std::string("'") + KULVO_TITLE_GIF + "'";
    const std::string out = (dir / "out.png").string();
    const auto run = [&](const std::string& arguments, const Limits& limits = {}) {
        return RunWithErrors("exec " + tool + arguments, limits);
    };
    const auto listing = [&] { return Listing(dir); };

    auto [code, line, oneLine] = run(title + " --png '" + out + "'");
    ASSERT_EQ(0, code) << line;
    const Bytes first = ReadAll(out);
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(0, std::memcmp(first.data(), "\x89PNG", 4));

    std::ofstream(out, std::ios::binary) << "mine";
    const struct {
        std::string arguments;
        Limits limits;
        int code;
        std::string says;
    } cases[] = {
        {title + " --png '" + out + "'", {}, 3, out + " already exists (--force overwrites)"},
        {title + " --png /dev/full --force", {}, 3, "/dev/full is not a regular file"},
        {title + " --png '" + dir.string() + "' --force", {}, 3, "is not a regular file"},
        {"/nonexistent.gif --png '" + out + "' --force",
         {},
         1,
         "/nonexistent.gif did not load (status 6: "},
        // A write that fails half-way, as on a full disk: the PNG is about 20 KB.
        {title + " --png '" + out + "' --force", {4 * KIB}, 3, "cannot write " + out + ": "},
    };
    for (const auto& c : cases) {
        std::tie(code, line, oneLine) = run(c.arguments, c.limits);
        EXPECT_EQ(c.code, code) << c.arguments;
        EXPECT_EQ(0u, line.find("kulvo-picture: ")) << line;
        EXPECT_NE(std::string::npos, line.find(c.says)) << line;
        EXPECT_TRUE(oneLine) << c.arguments;
        const Bytes now = ReadAll(out);
        EXPECT_EQ("mine", std::string(now.begin(), now.end())) << c.arguments;
        EXPECT_EQ(std::vector<std::string>{"out.png"}, listing()) << c.arguments;
    }
    struct stat st;
    ASSERT_EQ(0, stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    std::tie(code, line, oneLine) = run(title + " --png '" + out + "' --force");
    EXPECT_EQ(0, code) << line;
    EXPECT_EQ(first, ReadAll(out));
    EXPECT_EQ(std::vector<std::string>{"out.png"}, listing());
    fs::remove_all(dir);
}

// The PNG is never the file the picture is read from, however that is named: the same name,
// ./ and .., a symbolic link either way, a hard link. Refused as a wrong command line, with
// --force too, before anything is read or written.
TEST(PictureTool, ThePngIsNeverTheFileItReads) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-same-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const Bytes title = ReadAll(KULVO_TITLE_GIF);
    std::ofstream(dir / "t.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(title.data()),
               static_cast<std::streamsize>(title.size()));
    fs::create_hard_link(dir / "t.gif", dir / "hard.gif");
    fs::create_symlink("t.gif", dir / "soft.gif");
    fs::create_symlink("sub", dir / "linked");
    const struct {
        const char* file;
        const char* png;
    } cases[] = {
        {"t.gif", "t.gif"},        {"t.gif", "./t.gif"},
        {"t.gif", "sub/../t.gif"}, {"t.gif", "linked/../t.gif"},
        {"t.gif", "soft.gif"},     {"soft.gif", "t.gif"},
        {"t.gif", "hard.gif"},     {"./hard.gif", "sub/../soft.gif"},
    };
    for (const auto& c : cases) {
        for (const char* force : {"", " --force"}) {
            SCOPED_TRACE(std::string(c.file) + " --png " + c.png + force);
            const auto [code, line, oneLine] = RunWithErrors(
                "cd '" + dir.string() + "' && exec " + tool + c.file + " 0 --png " + c.png + force);
            EXPECT_EQ(2, code);
            EXPECT_EQ(
                "kulvo-picture: " + std::string(c.png) + " is the file the picture is read from",
                line);
            EXPECT_TRUE(oneLine);
            EXPECT_EQ(title, ReadAll((dir / "t.gif").string()));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"hard.gif", "linked", "soft.gif", "sub", "t.gif"}),
              Listing(dir));
    // Another file beside it is written as ever.
    const auto [code, line, oneLine] = RunWithErrors("cd '" + dir.string() + "' && exec " + tool +
                                                     "soft.gif 0 --png t.png >/dev/null");
    EXPECT_EQ(0, code) << line;
    EXPECT_EQ(0, std::memcmp(ReadAll((dir / "t.png").string()).data(), "\x89PNG", 4));
    fs::remove_all(dir);
}

// kulvo-picture's --png through a symbolic link: the file it names is replaced, the link
// stays; a link to a device is refused.
TEST(PictureTool, ThePngIsWrittenThroughALink) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-link-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "ex.png") << "old";
    fs::create_symlink("ex.png", dir / "l.png");
    fs::create_symlink("/dev/null", dir / "null.png");
    const std::string title = std::string(" '") + KULVO_TITLE_GIF + "'";
    auto [code, line, oneLine] = RunWithErrors("exec " + tool + title + " --png '" +
                                               (dir / "l.png").string() + "' --force >/dev/null");
    EXPECT_EQ(0, code) << line;
    EXPECT_EQ(0, std::memcmp(ReadAll((dir / "ex.png").string()).data(), "\x89PNG", 4));
    EXPECT_TRUE(fs::is_symlink(dir / "l.png"));
    EXPECT_EQ("ex.png", fs::read_symlink(dir / "l.png").string());
    std::tie(code, line, oneLine) = RunWithErrors("exec " + tool + title + " --png '" +
                                                  (dir / "null.png").string() + "' --force");
    EXPECT_EQ(3, code);
    EXPECT_EQ("kulvo-picture: " + (dir / "null.png").string() + " is not a regular file", line);
    EXPECT_TRUE(oneLine);
    EXPECT_EQ((std::vector<std::string>{"ex.png", "l.png", "null.png"}), Listing(dir));
    fs::remove_all(dir);
}

// An indexed PNG as kulvo-picture writes it: size, pixels, palette. ok only when it reads.
struct IndexedPng {
    bool ok = false;
    uint32_t width = 0, height = 0;
    Bytes pixels;
    Bytes palette;  // 8-bit red, green, blue per entry
};

IndexedPng ReadIndexedPng(const std::string& path) {
    IndexedPng p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    p.width = image.width;
    p.height = image.height;
    p.pixels.resize(PNG_IMAGE_SIZE(image));
    p.palette.resize(PNG_IMAGE_COLORMAP_SIZE(image));
    p.ok = png_image_finish_read(&image, nullptr, p.pixels.data(), 0, p.palette.data()) != 0;
    png_image_free(&image);
    return p;
}

// A stream that does not load completely still gives, once its image descriptor was read,
// the picture as the intro shows it: the rows delivered, the rest as the cleared buffer holds
// them (colour 0), with the palette loaded. The status is printed and the exit code is still 1.
// Where there is no size the buffer can hold, nothing is written.
TEST(PictureTool, APartialLoadWritesThePictureAsFarAsItCame) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-partial-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Bytes head = Stream().GlobalTable(1).Descriptor(4, 3).b;
    Bytes cut = head;
    for (uint8_t b : {2, 3}) cut.push_back(b);  // a sub-block of 3 bytes the file ends in
    for (uint8_t b : gif::PackCodes({4, 0, 1, 2, 3}, 2)) cut.push_back(b);
    cut.resize(cut.size() - 1);
    const struct {
        const char* what;
        Bytes stream;
        std::string line;
        Bytes pixels;  // empty: no PNG
    } cases[] = {
        {"1 x 1 without its end code",
         Stream().GlobalTable(1).Descriptor(1, 1).Data(2, {4, 2}).b,
         "status=3 rows=1 width=1 height=1\n",
         {2}},
        {"two of three rows, then the data ends",
         Stream()
             .GlobalTable(1)
             .Descriptor(4, 3)
             .Data(2, {4, 0, 1, 2, 3, 3, 2, 1, 0, 1})
             .Trailer()
             .b,
         "status=3 rows=2 width=4 height=3\n",
         {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0}},
        {"a code ahead of the table after one row",
         Stream().GlobalTable(1).Descriptor(4, 3).Data(2, {4, 3, 2, 1, 0, 15}).Trailer().b,
         "status=4 rows=1 width=4 height=3\n",
         {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the file ends inside the first sub-block", cut, "status=3 rows=0 width=4 height=3\n",
         Bytes(12, 0)},
        {"no image descriptor",
         Stream().GlobalTable(1).Trailer().b,
         "status=1 rows=0 width=0 height=0\n",
         {}},
        {"an image too large for the buffer",
         Stream().GlobalTable(1).Descriptor(250, 257).Data(2, {4, 5}).Trailer().b,
         "status=7 rows=0 width=250 height=257\n",
         {}},
    };
    Bytes palette(768, 0);
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t level = Component(0, k, c) >> 2;
            palette[3 * k + c] = static_cast<uint8_t>(level << 2 | level >> 4);
        }
    }
    const std::string png = (dir / "out.png").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gif = (dir / "in.gif").string();
        std::ofstream(gif, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.stream.data()),
                   static_cast<std::streamsize>(c.stream.size()));
        const Ran ran = RunShell(tool + "'" + gif + "' --png '" + png + "'");
        EXPECT_EQ(1, ran.status);
        EXPECT_EQ(c.line, ran.out);
        const std::string line = ran.errors.substr(0, ran.errors.find('\n'));
        EXPECT_EQ(line + "\n", ran.errors);
        EXPECT_EQ(0u, line.find("kulvo-picture: " + gif + " did not load (status " +
                                c.line.substr(7, 1) + ": "))
            << line;
        if (c.pixels.empty()) {
            EXPECT_NE(std::string::npos, line.find("no PNG written")) << line;
            EXPECT_FALSE(fs::exists(png));
            continue;
        }
        EXPECT_NE(std::string::npos, line.find(png + " holds the picture as far as it came"))
            << line;
        const IndexedPng p = ReadIndexedPng(png);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(c.pixels.size(), size_t{p.width} * p.height);
        EXPECT_EQ(c.pixels, p.pixels);
        EXPECT_EQ(palette, p.palette);
        fs::remove(png);
    }
    fs::remove_all(dir);
}

}  // namespace
