// The picture loader: file names, the GIF block walk, colour tables, the LZW decoder and row
// delivery, the attached title picture, and a cross-check against giflib on files written by
// real encoders. Test streams are built from short descriptions below.
#include "picture/picture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "driver/intro.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tools/gif_encoder.h"

namespace {

namespace fs = std::filesystem;
using gif::Bytes;
using Codes = std::vector<uint16_t>;

// ---- Building streams ---------------------------------------------------------------------

// A test colour: distinct per entry and per table.
uint8_t Component(int table, int entry, int c) {
    return static_cast<uint8_t>(entry * 3 + c * 85 + table * 40 + 1);
}

struct Stream {
    Bytes b;

    Stream& Raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    Stream& Raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Stream& Word(uint16_t v) {
        return Raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    // "GIF89a", screen 16 x 16, packed byte, background 0, aspect 0.
    Stream& Header(uint8_t packed, const char* signature = "GIF89a") {
        b.insert(b.end(), signature, signature + 6);
        Word(16).Word(16);
        return Raw({packed, 0, 0});
    }
    Stream& Table(int entries, int table = 0) {
        for (int k = 0; k < entries; ++k) {
            for (int c = 0; c < 3; ++c) b.push_back(Component(table, k, c));
        }
        return *this;
    }
    // A global table of 2^(k+1) entries.
    Stream& GlobalTable(int k) { return Header(static_cast<uint8_t>(0x80 | k)).Table(2 << k); }
    Stream& Descriptor(uint16_t width, uint16_t height, uint8_t packed = 0, uint16_t left = 0,
                       uint16_t top = 0) {
        Raw({','});
        return Word(left).Word(top).Word(width).Word(height).Raw({packed});
    }
    // The minimum code size, then the codes packed and cut into sub-blocks.
    Stream& Data(int m, const Codes& codes, int blockSize = 255) {
        Raw({static_cast<uint8_t>(m)});
        return Raw(gif::SubBlocks(gif::PackCodes(codes, m), blockSize));
    }
    // Pixels through the encoder.
    Stream& Pixels(int m, const Bytes& pixels, int blockSize = 255) {
        return Data(m, gif::EncodeCodes(pixels.data(), pixels.size(), m), blockSize);
    }
    Stream& Extension(uint8_t label, const Bytes& fixed, const std::vector<Bytes>& subBlocks) {
        Raw({0x21, label}).Raw(fixed);
        for (const Bytes& s : subBlocks) Raw({static_cast<uint8_t>(s.size())}).Raw(s);
        return Raw({0});
    }
    Stream& Trailer() { return Raw({';'}); }
};

// The image a small test stream carries: 4 x 3, colours 0 to 3, minimum code size 2.
const Bytes SMALL_PIXELS = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
Stream& SmallImage(Stream& s) {
    return s.Descriptor(4, 3).Pixels(2, SMALL_PIXELS).Trailer();
}

// ---- Running the loader on the virtual PC ---------------------------------------------------

struct Load {
    int exitCode = 0;  // non-zero: the program stopped with this run-time error
    int16_t status = -1;
    std::vector<int> rows;  // row indices in the order delivered
    std::array<uint8_t, PICTURE_BYTES_MAX> picture{};
    std::array<uint8_t, 768> palette{};
    uint32_t heapAfter = 0;
};

struct Run {
    const char* path;
    int32_t offset;
    Load* load;
};
Run current;

void RecordRow(const uint8_t* row, int16_t index, int16_t width) {
    current.load->rows.push_back(static_cast<uint16_t>(index));
    DeliverRow(row, index, width);
}

void LoadEntry() {
    current.load->status = LoadAttachedPicture(current.path, current.offset);
}

class PictureLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kulvo-picture-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const Bytes& bytes, const std::string& name = "stream.gif") {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Loads hostPath as the program's own file (by the program's own DOS name) at offset.
    Load LoadFile(const std::string& hostPath, int32_t offset = 0, uint32_t heap = 600 * 1024,
                  const uint8_t* picture = nullptr) {
        host::Options options;
        options.programPath = hostPath;
        options.heapLimit = heap;
        return LoadWith(options, ProgramPath(), offset, picture);
    }
    // An interlaced picture 3 pixels wide and height rows high whose data holds rows rows, each
    // row's pixels numbered by its place in the stream (modulo 4).
    Load LoadInterlaced(int height, int rows) {
        Bytes pixels(static_cast<size_t>(3 * rows));
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k / 3 % 4);
        Stream s;
        s.GlobalTable(1).Descriptor(3, static_cast<uint16_t>(height), 0x40).Pixels(2, pixels);
        return LoadBytes(s.Trailer().b);
    }

    Load LoadBytes(const Bytes& bytes, int32_t offset = 0) {
        return LoadFile(Write(bytes), offset);
    }

    static Load LoadWith(const host::Options& options, const char* path, int32_t offset,
                         const uint8_t* picture = nullptr) {
        Load load;
        if (picture != nullptr)
            std::copy(picture, picture + PICTURE_BYTES_MAX, load.picture.begin());
        host::Reset(options);
        std::fill(Palette, Palette + 768, 0);
        PictureBuffer = load.picture.data();
        RowSink = RecordRow;
        current = {path, offset, &load};
        load.exitCode = host::Run(LoadEntry);
        std::copy(Palette, Palette + 768, load.palette.begin());
        load.heapAfter = host::HeapInUse();
        PictureBuffer = nullptr;
        // A run-time error leaves the decoder's tables taken; the next reset gives them back.
        host::Reset(host::Options{});
        return load;
    }

    fs::path dir_;
};

std::vector<int> Range(int from, int to, int step) {
    std::vector<int> v;
    for (int k = from; k < to; k += step) v.push_back(k);
    return v;
}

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

// ---- LZW codes and statuses -----------------------------------------------------------------

struct CodeCase {
    const char* what;
    int m;
    Codes codes;
    int status;
    Bytes pixels;  // delivered, rows of width 4 (a partial last row is never delivered)
};

TEST_F(PictureLoad, CodesAndStatuses) {
    // m = 2: CLR 4, EOI 5, first free entry 6, codes of 3 bits.
    const CodeCase cases[] = {
        {"plain codes", 2, {4, 0, 1, 2, 3, 5}, 0, {0, 1, 2, 3}},
        {"no leading clear", 2, {0, 1, 2, 3, 5}, 0, {0, 1, 2, 3}},
        {"entries", 2, {4, 1, 2, 6, 7, 5}, 0, {1, 2, 1, 2, 2, 1}},
        {"code equal to N", 2, {4, 3, 6, 5}, 0, {3, 3, 3}},  // P then P's first byte
        {"code equal to N later", 2, {4, 1, 2, 7, 5}, 0, {1, 2, 2, 2}},
        {"first code CLR + 2", 2, {4, 6, 5}, 5, {}},
        {"first code without clear CLR + 2", 2, {6, 5}, 5, {}},
        {"CLR + 2 right after a clear", 2, {4, 1, 2, 3, 0, 4, 6, 5}, 5, {1, 2, 3, 0}},
        {"code above N", 2, {4, 1, 7, 5}, 4, {}},
        {"clear codes restart", 2, {4, 1, 2, 4, 3, 0, 6, 5}, 0, {1, 2, 3, 0, 3, 0}},
        {"minimum code size 1", 1, {2, 0, 1, 3}, 7, {}},
        {"minimum code size 9", 9, {512, 0, 1, 513}, 7, {}},
        {"end code before the picture is full", 2, {4, 0, 1, 2, 3, 3, 2, 5}, 0, {0, 1, 2, 3}},
        {"data ends before the end code", 2, {4, 0, 1, 2, 3}, 3, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        Stream s;
        s.GlobalTable(1).Descriptor(4, 3).Data(c.m, c.codes).Trailer();
        std::array<uint8_t, PICTURE_BYTES_MAX> old;
        old.fill(0xEE);
        const Load load = LoadFile(Write(s.b), 0, 600 * 1024, old.data());
        EXPECT_EQ(0, load.exitCode) << c.what;
        EXPECT_EQ(c.status, load.status) << c.what;
        const size_t whole = c.pixels.size() / 4 * 4;
        EXPECT_EQ(whole / 4, load.rows.size()) << c.what;
        EXPECT_TRUE(std::equal(c.pixels.begin(), c.pixels.begin() + static_cast<long>(whole),
                               load.picture.begin()))
            << c.what;
        // Rows not delivered keep what they held.
        EXPECT_EQ(0xEE, load.picture[whole]) << c.what;
        EXPECT_EQ(0u, load.heapAfter) << c.what << ": the tables go back on every return";
    }
}

TEST_F(PictureLoad, DataRunningOut) {
    const Bytes header = Stream().GlobalTable(1).Descriptor(4, 3).b;
    const Bytes codes = gif::PackCodes({4, 0, 1, 2, 3, 5}, 2);
    const struct {
        const char* what;
        Bytes data;
        int status;
        int exitCode;
    } cases[] = {
        {"zero-length sub-block before the end code", {2, 1, codes[0], 0}, 3, 0},
        {"sub-block cut short by the end of the file", {2, 3, codes[0], codes[1]}, 3, 0},
        {"file ends at a size byte", {2, 1, codes[0]}, -1, 100},
    };
    for (const auto& c : cases) {
        Bytes bytes = header;
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        const Load load = LoadBytes(bytes);
        EXPECT_EQ(c.exitCode, load.exitCode) << c.what;
        if (c.exitCode == 0) {
            EXPECT_EQ(c.status, load.status) << c.what;
        }
    }
}

TEST_F(PictureLoad, CodesStraddlingSubBlocksDecodeAsContiguousData) {
    std::mt19937 random(1);
    Bytes pixels(97 * 61);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 7 == 0 ? random() % 256 : 17);
    for (int blockSize : {1, 2, 3, 7, 254, 255}) {
        Stream s;
        s.GlobalTable(7).Descriptor(97, 61).Pixels(8, pixels, blockSize).Trailer();
        const Load load = LoadBytes(s.b);
        ASSERT_EQ(0, load.status) << blockSize;
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), load.picture.begin())) << blockSize;
    }
}

TEST_F(PictureLoad, EveryCodeWidthAndAFullTable) {
    // Noise fills the table over and over: widths 3 to 12 and clear codes at a full table.
    for (int m = 2; m <= 8; ++m) {
        std::mt19937 random(static_cast<unsigned>(m));
        Bytes pixels(250 * 256);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % (1u << m));
        const Codes codes = gif::EncodeCodes(pixels.data(), pixels.size(), m);
        ASSERT_GT(std::count(codes.begin(), codes.end(), 1 << m), 2) << m;
        Stream s;
        s.GlobalTable(7).Descriptor(250, 256).Data(m, codes).Trailer();
        const Load load = LoadBytes(s.b);
        ASSERT_EQ(0, load.status) << m;
        EXPECT_EQ(Range(0, 256, 1), load.rows);
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), load.picture.begin())) << m;
    }
}

// The animation writer's codes, where some pixels may be read as a second index too: each
// pixel decodes as itself or, where allowed, as the other index, whether each string is the
// longest or one chosen by looking ahead (which chooses differently here); a full table is
// cleared on the way.
TEST_F(PictureLoad, PixelsReadEitherWayDecodeToOneOfTheirTwo) {
    constexpr uint8_t OTHER = 9;
    std::mt19937 random(3);
    Bytes pixels(250 * 256);
    Bytes either(pixels.size());
    for (size_t k = 0; k < pixels.size(); ++k) {
        // Runs of a few colours, half of them also readable as OTHER.
        pixels[k] = static_cast<uint8_t>(k > 0 && random() % 4 != 0 ? pixels[k - 1] : random() % 5);
        either[k] = (k / 37) % 2 == 0 && random() % 3 != 0;
    }
    Codes longest;
    for (int lookahead : {0, 1, 5}) {
        SCOPED_TRACE(lookahead);
        const Codes codes = gif::EncodeCodesEither(pixels.data(), either.data(), pixels.size(), 4,
                                                   OTHER, lookahead);
        EXPECT_GT(std::count(codes.begin(), codes.end(), 1 << 4), 1);
        if (lookahead == 0) longest = codes;
        if (lookahead > 0) {
            EXPECT_NE(codes, longest);
        }
        Stream s;
        s.GlobalTable(7).Descriptor(250, 256).Data(4, codes).Trailer();
        const Load load = LoadBytes(s.b);
        ASSERT_EQ(0, load.status);
        for (size_t k = 0; k < pixels.size(); ++k) {
            if (load.picture[k] != pixels[k]) {
                ASSERT_TRUE(either[k] && load.picture[k] == OTHER) << k;
            }
        }
    }
}

TEST_F(PictureLoad, InterlacedRowOrder) {
    const struct {
        int height;
        std::vector<int> rows;
    } cases[] = {
        {290,
         [] {
             std::vector<int> v = Range(0, 290, 8);
             for (auto more : {Range(4, 290, 8), Range(2, 290, 4), Range(1, 290, 2)}) {
                 v.insert(v.end(), more.begin(), more.end());
             }
             return v;
         }()},
        {1, {0}},
        {3, {0, 4, 2}},  // row 1 never comes: the second pass names row 4
        {5, {0, 4, 2, 1, 3}},
    };
    for (const auto& c : cases) {
        const Load load = LoadInterlaced(c.height, c.height);
        EXPECT_EQ(0, load.status);
        EXPECT_EQ(c.rows, load.rows) << c.height;
    }
}

TEST_F(PictureLoad, SurplusRowsOfAnInterlacedPicture) {
    // Six rows for a picture of five: pass 3 ends with row 3 and the sixth lands on row 0.
    // Height 2: the single change of pass per row names rows 4 and 2, beyond the picture.
    const struct {
        int height, rows;
        std::vector<int> order;
    } cases[] = {
        {5, 7, {0, 4, 2, 1, 3, 0, 0}},
        {2, 6, {0, 4, 2, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Load load = LoadInterlaced(c.height, c.rows);
        EXPECT_EQ(0, load.status);
        EXPECT_EQ(c.order, load.rows) << c.height;
        // Row 0 holds the last row delivered.
        EXPECT_EQ((c.rows - 1) % 4, load.picture[0]);
    }
}

TEST_F(PictureLoad, PicturesThatDoNotFitAreRefused) {
    const struct {
        uint16_t width, height;
        int status;
    } cases[] = {{0, 10, 7},    {250, 257, 7}, {64001, 1, 7}, {65535, 65535, 7},
                 {250, 256, 0}, {64000, 1, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        Stream s;
        s.GlobalTable(1).Descriptor(c.width, c.height).Data(2, {4, 5}).Trailer();
        const Load load = LoadBytes(s.b);
        EXPECT_EQ(0, load.exitCode);
        EXPECT_EQ(c.status, load.status) << c.width << "x" << c.height;
        EXPECT_EQ(0u, load.heapAfter);
    }
}

TEST_F(PictureLoad, RowsBeyondTheBufferAreDropped) {
    // A stream with far more pixels than its 250 x 256 descriptor: rows past the 64,000 bytes
    // never reach memory outside the buffer (the sanitizer build watches that).
    Bytes pixels(250 * 300);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k / 250);
    Stream s;
    s.GlobalTable(7).Descriptor(250, 256).Pixels(8, pixels).Trailer();
    const Load load = LoadBytes(s.b);
    EXPECT_EQ(0, load.status);
    EXPECT_EQ(300u, load.rows.size());
    EXPECT_EQ(255, load.picture[PICTURE_BYTES_MAX - 1]);
}

TEST_F(PictureLoad, SurplusRowsNeverComeRoundToRowZero) {
    // A 2 x 1 picture followed by 160,000 pixels: 80,000 rows, more than a 16-bit row count
    // holds. Rows 0 to 31,999 lie inside the buffer and are written; every later one is
    // dropped, however far the count runs, so row 0 keeps the stream's first pixels.
    const int rows = 80000;
    auto value = [](int row) { return static_cast<uint8_t>(row % 3 + 1); };
    Bytes pixels(static_cast<size_t>(2 * rows));
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = value(static_cast<int>(k / 2));
    Stream s;
    s.GlobalTable(1).Descriptor(2, 1).Pixels(2, pixels).Trailer();
    const Load load = LoadBytes(s.b);
    EXPECT_EQ(0, load.status);
    EXPECT_EQ(static_cast<size_t>(rows), load.rows.size());
    int wrong = 0;
    for (size_t k = 0; k < PICTURE_BYTES_MAX; ++k) {
        if (load.picture[k] != value(static_cast<int>(k / 2))) ++wrong;
    }
    EXPECT_EQ(0, wrong);
}

TEST_F(PictureLoad, NoMemoryForTheTablesIsRunTimeError203) {
    Stream s;
    const std::string path = Write(SmallImage(s.GlobalTable(1)).b);
    EXPECT_EQ(203, LoadFile(path, 0, 4096 + 4096 + 8192 + 3).exitCode);
    EXPECT_EQ(0, LoadFile(path, 0, 4096 + 4096 + 8192 + 4).exitCode);
}

// ---- The attached title picture -------------------------------------------------------------

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture offset a built program carries in its slot, or -1 without exactly one slot.
int64_t SlotOffset(const Bytes& program) {
    uint8_t marker[PICTURE_OFFSET_MARKER_BYTES];
    for (int k = 0; k < PICTURE_OFFSET_MARKER_BYTES; ++k) marker[k] = PictureOffsetRecord.marker[k];
    int64_t offset = -1;
    int found = 0;
    auto at = program.begin();
    while ((at = std::search(at, program.end(), marker, marker + sizeof marker)) != program.end()) {
        int32_t value;
        std::memcpy(&value, &*at + sizeof marker, 4);
        offset = value;
        ++found;
        ++at;
    }
    return found == 1 ? offset : -1;
}

// giflib's reading of a file's first image: its indices and its colour table.
struct Reference {
    int width = 0, height = 0;
    Bytes pixels;
    std::vector<GifColorType> colours;
};

Reference ReadWithGiflib(const std::string& path) {
    Reference r;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) return r;
    if (DGifSlurp(file) == GIF_OK && file->ImageCount > 0) {
        const SavedImage& image = file->SavedImages[0];
        r.width = image.ImageDesc.Width;
        r.height = image.ImageDesc.Height;
        r.pixels.assign(image.RasterBits, image.RasterBits + r.width * r.height);
        const ColorMapObject* map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
        if (map != nullptr) r.colours.assign(map->Colors, map->Colors + map->ColorCount);
    }
    DGifCloseFile(file, &error);
    return r;
}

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

// ---- kulvo-picture ---------------------------------------------------------------------------

// Standard output and exit code of a command.
std::pair<std::string, int> RunCommand(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(PictureTool, ReportsTheAttachedPictureAndWritesIt) {
    const std::string tool = std::string("'") + KULVO_PICTURE_TOOL + "'";
    const int64_t offset = SlotOffset(ReadAll(KULVO_BINARY));
    const std::string png =
        (fs::temp_directory_path() / ("kulvo-picture-" + std::to_string(getpid()) + ".png"))
            .string();
    const auto [out, code] = RunCommand(tool + " '" + KULVO_BINARY + "' " + std::to_string(offset) +
                                        " --png '" + png + "'");
    EXPECT_EQ(0, code);
    EXPECT_EQ("status=0 rows=290 width=90 height=290\n", out);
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
        const auto [o, r] = RunCommand("timeout 20 " + tool + " " + c.arguments + " 2>/dev/null");
        EXPECT_EQ(c.code, r) << c.arguments;
        if (c.code == 100) {
            EXPECT_EQ(0u, o.find("Runtime error 100 at ")) << o;
        } else {
            EXPECT_EQ(c.out, o) << c.arguments;
        }
    }
    EXPECT_EQ(0, RunCommand(tool + " --help").second);
    const auto [version, versionCode] = RunCommand(tool + " --version");
    EXPECT_EQ(0, versionCode);
    EXPECT_EQ(std::string("kulvo-picture ") + KULVO_VERSION + "\n", version);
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
    const std::string errors = (dir.parent_path() / (dir.filename().string() + ".err")).string();
    const auto run = [&](const std::string& arguments, const std::string& limits = "") {
        const auto result = RunCommand("(" + limits + (limits.empty() ? "" : "; ") + "exec " +
                                       tool + arguments + " 2>'" + errors + "')");
        std::ifstream in(errors);
        std::string line;
        std::getline(in, line);
        std::string more;
        const bool oneLine = !std::getline(in, more);
        return std::make_tuple(result.second, line, oneLine);
    };
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };

    auto [code, line, oneLine] = run(title + " --png '" + out + "'");
    ASSERT_EQ(0, code) << line;
    const Bytes first = ReadAll(out);
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(0, std::memcmp(first.data(), "\x89PNG", 4));

    std::ofstream(out, std::ios::binary) << "mine";
    const struct {
        std::string arguments;
        std::string limits;
        int code;
        std::string says;
    } cases[] = {
        {title + " --png '" + out + "'", "", 3, out + " already exists (--force overwrites)"},
        {title + " --png /dev/full --force", "", 3, "/dev/full is not a regular file"},
        {title + " --png '" + dir.string() + "' --force", "", 3, "is not a regular file"},
        {"/nonexistent.gif --png '" + out + "' --force", "", 1,
         "/nonexistent.gif did not load (status 6: "},
        // A write that fails half-way, as on a full disk: the PNG is about 20 KB.
        {title + " --png '" + out + "' --force", "ulimit -f 8", 3, "cannot write " + out + ": "},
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
    std::remove(errors.c_str());
}

// kulvo-title writes only what it may: an existing file only with --force, never one file for
// two outputs however it is spelled, and every output checked before any is written; a write
// that fails part-way leaves the GIF that was there and says so in one line.
TEST(TitleTool, WritesWholeOrNotAtAll) {
    const std::string tool = std::string("'") + KULVO_TITLE_TOOL + "' ";
    const fs::path dir = fs::temp_directory_path() / ("kulvo-title-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string errors = (dir.parent_path() / (dir.filename().string() + ".err")).string();
    const auto run = [&](const std::string& arguments, const std::string& limits = "") {
        const auto result =
            RunCommand("(cd '" + dir.string() + "' && " + limits + (limits.empty() ? "" : "; ") +
                       "exec " + tool + arguments + " 2>'" + errors + "')");
        std::ifstream in(errors);
        std::string line;
        std::getline(in, line);
        std::string more;
        const bool oneLine = !std::getline(in, more);
        return std::make_tuple(result.second, line, oneLine);
    };
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto text = [&](const char* name) {
        const Bytes b = ReadAll((dir / name).string());
        return std::string(b.begin(), b.end());
    };
    const Bytes title = ReadAll(KULVO_TITLE_GIF);
    ASSERT_GT(title.size(), 8192u);
    fs::copy_file(KULVO_TITLE_GIF, dir / "out.gif");
    fs::create_hard_link(dir / "out.gif", dir / "same.gif");
    fs::create_directory_symlink(".", dir / "here");
    std::ofstream(dir / "shown.png", std::ios::binary) << "mine";
    const std::vector<std::string> before = listing();
    const std::string spelled = (dir / ".." / dir.filename() / "new.gif").string();
    const struct {
        std::string arguments;
        std::string limits;
        std::string says;
    } cases[] = {
        {"out.gif", "", "out.gif already exists (--force overwrites)"},
        {"new.gif --png-shown shown.png", "", "shown.png already exists (--force overwrites)"},
        // A write that fails half-way, as on a full disk: the GIF is over 8 KB.
        {"out.gif --force", "ulimit -f 8", "cannot write out.gif: "},
        {"new.gif --png-shown new.gif", "", "new.gif and new.gif are one file for two outputs"},
        {"new.gif --png-stored ./new.gif", "", "are one file for two outputs"},
        {"new.gif --png-shown '" + spelled + "'", "", "are one file for two outputs"},
        {"new.gif --png-stored here/new.gif --force", "", "are one file for two outputs"},
        {"out.gif --png-shown same.gif --force", "", "are one file for two outputs"},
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
    fs::remove_all(dir);
    std::remove(errors.c_str());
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
    const std::string errors = (dir / "errors").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gif = (dir / "in.gif").string();
        std::ofstream(gif, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.stream.data()),
                   static_cast<std::streamsize>(c.stream.size()));
        const auto [out, code] =
            RunCommand(tool + "'" + gif + "' --png '" + png + "' 2>'" + errors + "'");
        EXPECT_EQ(1, code);
        EXPECT_EQ(c.line, out);
        std::ifstream in(errors);
        std::string line, more;
        std::getline(in, line);
        EXPECT_FALSE(std::getline(in, more)) << more;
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

// ---- Against giflib, on files from real encoders --------------------------------------------

class RealEncoders : public PictureLoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealEncoders, DecodeAsGiflibDoes) {
    const std::string path = std::string(KULVO_SOURCE_DIR) + "/tests/data/gif/" + GetParam();
    const Reference r = ReadWithGiflib(path);
    ASSERT_GT(r.width * r.height, 0);
    const Load load = LoadFile(path);
    ASSERT_EQ(0, load.exitCode);
    EXPECT_EQ(0, load.status);
    EXPECT_EQ(static_cast<size_t>(r.height), load.rows.size());
    EXPECT_TRUE(std::equal(r.pixels.begin(), r.pixels.end(), load.picture.begin()));
    ASSERT_FALSE(r.colours.empty());
    for (size_t e = 0; e < r.colours.size(); ++e) {
        EXPECT_EQ(r.colours[e].Red >> 2, load.palette[3 * e]) << e;
        EXPECT_EQ(r.colours[e].Green >> 2, load.palette[3 * e + 1]) << e;
        EXPECT_EQ(r.colours[e].Blue >> 2, load.palette[3 * e + 2]) << e;
    }
}

std::vector<std::string> RealEncoderFiles() {
    std::vector<std::string> names;
    for (const auto& entry :
         fs::directory_iterator(std::string(KULVO_SOURCE_DIR) + "/tests/data/gif")) {
        if (entry.path().extension() == ".gif") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Files, RealEncoders, ::testing::ValuesIn(RealEncoderFiles()),
                         [](const ::testing::TestParamInfo<std::string>& file) {
                             return file.param.substr(0, file.param.size() - 4);
                         });

}  // namespace
