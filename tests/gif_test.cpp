// The GIF stream walk: the file name completed as DOS would, opening, the header and colour
// tables, and the blocks and extensions before the first image.
#include "picture/picture.h"
#include "tests/picture_fixture.h"

namespace {

// ---- File names -----------------------------------------------------------------------------

TEST(CompleteFileName, FollowsTheDosRules) {
    const struct {
        const char* path;
        const char* opened;
    } cases[] = {
        {"C:\\PICS\\TITLE", "C:\\PICS\\TITLE.GIF"},
        {"", ".GIF"},
        {"C:\\V1.0\\PIC", "C:\\V1.0\\PIC.GIF"},  // a dot in the directory is no extension
        {"TITLE.GIF.BAK", "TITLE.GIF"},          // from the first dot, cut to four
        {"LONGTITLENAME.GIF", "LONGTITL.GIF"},
        {"C:\\KULVO.EXE", "C:\\KULVO.EXE"},
        {"A:PIC", "A:PIC.GIF"},  // a drive alone is a directory
        {"C:\\DIR\\", "C:\\DIR\\.GIF"},
        {"NAME.", "NAME."},
        {"X.ABCDEF", "X.ABC"},
        {"C:\\A.B\\C.D\\E", "C:\\A.B\\C.D\\E.GIF"},
    };
    for (const auto& c : cases) {
        char name[256];
        CompleteFileName(c.path, name);
        EXPECT_STREQ(c.opened, name) << c.path;
    }
}

TEST(CompleteFileName, CutsLongPartsAtTheirEnds) {
    // A directory of 80 characters keeps 67; a name of 300 characters is read to 255.
    std::string directory = "C:\\" + std::string(76, 'D') + "\\";
    char name[256];
    CompleteFileName((directory + "FILE").c_str(), name);
    EXPECT_EQ(directory.substr(0, 67) + "FILE.GIF", name);
    const std::string endless(300, 'N');
    CompleteFileName(endless.c_str(), name);
    EXPECT_STREQ("NNNNNNNN.GIF", name);
}

// ---- Opening, header and colour tables ------------------------------------------------------

TEST_F(PictureLoad, MissingFileAndBadPositionsGiveStatus6) {
    EXPECT_EQ(6, LoadFile((dir_ / "nothing.gif").string()).status);
    host::Options options;
    EXPECT_EQ(6, LoadWith(options, "C:\\NO\\SUCH.GIF", 0).status);
    const std::string path = Write(SmallImage(Stream().GlobalTable(1)).b);
    EXPECT_EQ(6, LoadFile(path, -1).status);
    // At or beyond the end the header read comes up short: status 1, not 6.
    const int32_t size = static_cast<int32_t>(fs::file_size(path));
    EXPECT_EQ(1, LoadFile(path, size).status);
    EXPECT_EQ(1, LoadFile(path, size + 1000).status);
}

TEST_F(PictureLoad, HeaderSignatureAndLength) {
    const struct {
        const char* signature;
        int status;
    } cases[] = {{"GIF87a", 0}, {"GIF89a", 0}, {"GIFxyz", 0}, {"gif89a", 1}, {"GIe89a", 1}};
    for (const auto& c : cases) {
        Stream s;
        s.Header(0x81, c.signature).Table(4);
        EXPECT_EQ(c.status, LoadBytes(SmallImage(s).b).status) << c.signature;
    }
    Stream twelve;
    twelve.Header(0);
    twelve.b.pop_back();
    EXPECT_EQ(1, LoadBytes(twelve.b).status);
}

TEST_F(PictureLoad, AStreamAtAnOffsetIntoAFile) {
    Bytes bytes(1000, 0xAB);
    Stream s;
    SmallImage(s.GlobalTable(1));
    bytes.insert(bytes.end(), s.b.begin(), s.b.end());
    const std::string path = Write(bytes);
    const Load load = LoadFile(path, 1000);
    EXPECT_EQ(0, load.status);
    EXPECT_TRUE(std::equal(SMALL_PIXELS.begin(), SMALL_PIXELS.end(), load.picture.begin()));
    // Shifted, the stream at 1,000 stands where the program looks for its own picture.
    host::Options options;
    options.programPath = path;
    options.programFileShift = 1000 - PICTURE_OFFSET;
    EXPECT_EQ(0, LoadWith(options, ProgramPath(), PICTURE_OFFSET).status);
}

TEST_F(PictureLoad, GlobalTablesOfEverySize) {
    for (int k = 0; k < 8; ++k) {
        Stream s;
        const Load load = LoadBytes(SmallImage(s.GlobalTable(k)).b);
        ASSERT_EQ(0, load.status) << k;
        const int entries = 2 << k;
        // Beyond a short table the colour buffer held black.
        for (int e = 0; e < 256; ++e) {
            for (int c = 0; c < 3; ++c) {
                const int expected = e < entries ? Component(0, e, c) >> 2 : 0;
                ASSERT_EQ(expected, load.palette[3 * e + c]) << k << " " << e << " " << c;
            }
        }
    }
}

TEST_F(PictureLoad, NoGlobalTableLeavesThePaletteAlone) {
    Stream s;
    const Load load = LoadBytes(SmallImage(s.Header(0x07)).b);
    EXPECT_EQ(0, load.status);
    EXPECT_TRUE(
        std::all_of(load.palette.begin(), load.palette.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(PictureLoad, LocalTableReplacesTheGlobalOne) {
    for (int k : {0, 2, 7}) {
        Stream s;
        s.GlobalTable(5).Descriptor(4, 3, static_cast<uint8_t>(0x80 | k)).Table(2 << k, 1);
        const Load load = LoadBytes(s.Pixels(2, SMALL_PIXELS).Trailer().b);
        ASSERT_EQ(0, load.status);
        for (int e = 0; e < 256; ++e) {
            // Beyond the local table: the global table's bytes at those places, or black.
            const int table = e < (2 << k) ? 1 : 0;
            const bool defined = e < (2 << k) || e < 64;
            for (int c = 0; c < 3; ++c) {
                const int expected = defined ? Component(table, e, c) >> 2 : 0;
                ASSERT_EQ(expected, load.palette[3 * e + c]) << k << " " << e;
            }
        }
    }
}

TEST_F(PictureLoad, ConvertsComponentsToSixBitLevels) {
    Stream s;
    s.Header(0x81).Raw({255, 252, 4, 3, 0, 128, 1, 2, 63, 64, 200, 251});
    const Load load = LoadBytes(SmallImage(s).b);
    const uint8_t expected[12] = {63, 63, 1, 0, 0, 32, 0, 0, 15, 16, 50, 62};
    EXPECT_TRUE(std::equal(expected, expected + 12, load.palette.begin()));
}

TEST_F(PictureLoad, ShortTablesAndDescriptors) {
    const struct {
        const char* what;
        Bytes bytes;
        int status;
        int exitCode;
    } cases[] = {
        {"global table cut short", Stream().Header(0x82).Table(7).b, 2, 0},
        {"ends after the global table", Stream().GlobalTable(1).b, -1, 100},
        {"descriptor cut short", Stream().GlobalTable(1).Raw({',', 0, 0, 0, 0, 4}).b, 2, 0},
        {"ends after the descriptor", Stream().GlobalTable(1).Descriptor(4, 3).b, 1, 0},
        {"local table cut short", Stream().GlobalTable(1).Descriptor(4, 3, 0x81).Table(3).b, 2, 0},
        {"ends after the local table", Stream().GlobalTable(1).Descriptor(4, 3, 0x81).Table(4).b, 1,
         0},
        {"ends in an extension", Stream().GlobalTable(1).Raw({0x21, 0xFE, 5, 'a'}).b, -1, 100},
        {"ends at a data size byte", Stream().GlobalTable(1).Descriptor(4, 3).Raw({2}).b, -1, 100},
    };
    for (const auto& c : cases) {
        const Load load = LoadBytes(c.bytes);
        EXPECT_EQ(c.exitCode, load.exitCode) << c.what;
        if (c.exitCode == 0) {
            EXPECT_EQ(c.status, load.status) << c.what;
        }
    }
}

TEST_F(PictureLoad, AReadTheSystemRefusesStopsWithItsCode) {
    // A regular file whose first bytes cannot be read: this process's memory at address 0.
    const Load load = LoadFile("/proc/self/mem");
    EXPECT_EQ(EIO, load.exitCode);
}

TEST_F(PictureLoad, ADirectoryOrAPipeDoesNotOpen) {
    const std::string fifo = (dir_ / "fifo.gif").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir_.string(), fifo, std::string("/dev/zero")}) {
        const Load load = LoadFile(path);
        EXPECT_EQ(0, load.exitCode) << path;
        EXPECT_EQ(PICTURE_NO_FILE, load.status) << path;
    }
}

// ---- The block walk and extensions ----------------------------------------------------------

TEST_F(PictureLoad, BlocksBeforeTheImage) {
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    const Bytes gridHeader = {12, 0, 0, 0, 0, 16, 0, 16, 0, 8, 8, 1, 0};
    const Bytes application = {11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const struct {
        const char* what;
        Bytes blocks;
        int status;
    } cases[] = {
        {"graphic control", Stream().Raw({0x21, 0xF9, 4, 1, 2, 3, 4, 0}).b, 0},
        // Its size byte is not looked at: always six bytes.
        {"graphic control, odd size byte", Stream().Raw({0x21, 0xF9, 9, 1, 2, 3, 4, 0}).b, 0},
        {"comment", Stream().Extension(0xFE, {}, {text, text}).b, 0},
        {"empty comment", Stream().Extension(0xFE, {}, {}).b, 0},
        {"plain text", Stream().Extension(0x01, gridHeader, {text}).b, 0},
        {"application", Stream().Extension(0xFF, application, {{1, 0, 0}}).b, 0},
        {"zero bytes between blocks", Stream().Raw({0, 0}).Extension(0xFE, {}, {text}).Raw({0}).b,
         0},
        // An unknown label: one sub-block skipped, its terminator taken as a zero byte.
        {"unknown label, one sub-block", Stream().Extension(0x42, {}, {text}).b, 0},
        // With a second sub-block, its size byte ends the walk without an image.
        {"unknown label, two sub-blocks", Stream().Extension(0x42, {}, {text, text}).b, 1},
        // Without a terminator the byte after the sub-block is the next introducer.
        {"unknown label, no terminator", Stream().Raw({0x21, 0x42, 1, 'x'}).b, 0},
        {"trailer before any image", Stream().Trailer().b, 1},
        {"stray byte before any image", Stream().Raw({0x99}).b, 1},
    };
    for (const auto& c : cases) {
        Stream s;
        s.GlobalTable(1).Raw(c.blocks);
        const Load load = LoadBytes(SmallImage(s).b);
        EXPECT_EQ(0, load.exitCode) << c.what;
        EXPECT_EQ(c.status, load.status) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(std::equal(SMALL_PIXELS.begin(), SMALL_PIXELS.end(), load.picture.begin()))
                << c.what;
        }
    }
}

TEST_F(PictureLoad, OnlyTheFirstImageIsReadAndNothingAfterItsEndCode) {
    Stream s;
    s.GlobalTable(1).Descriptor(4, 3, 0, 7, 9).Pixels(2, SMALL_PIXELS);
    const Bytes firstOnly(s.b.begin(), s.b.end() - 1);  // not even its terminator
    s.Descriptor(2, 2).Pixels(2, {3, 3, 3, 3}).Trailer();
    for (const Bytes& bytes : {s.b, firstOnly}) {
        const Load load = LoadBytes(bytes);
        EXPECT_EQ(0, load.exitCode);
        EXPECT_EQ(0, load.status);
        EXPECT_EQ((std::vector<int>{0, 1, 2}), load.rows);
        // Left 7, top 9 change nothing: stored from the top-left.
        EXPECT_TRUE(std::equal(SMALL_PIXELS.begin(), SMALL_PIXELS.end(), load.picture.begin()));
    }
}

}  // namespace
