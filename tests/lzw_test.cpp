// The LZW decoder and row delivery: codes and statuses, data that runs out or straddles
// sub-blocks, every code width, interlaced row order, pictures that do not fit, and no memory
// for the tables.
#include <algorithm>
#include <random>

#include "picture/picture.h"
#include "tests/picture_fixture.h"

namespace {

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

}  // namespace
