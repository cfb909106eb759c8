// The picture loader against giflib on files from real encoders (tests/data/gif).
#include "picture/picture.h"
#include "tests/picture_fixture.h"

namespace {

// ---- Against giflib, on files from real encoders --------------------------------------------

class RealEncoders : public PictureLoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealEncoders, DecodeAsGiflibDoes) {
    const std::string path = std::string(KULVO_SOURCE_DIR) + "/tests/data/gif/" + GetParam();
    const Reference r = ReadWithGiflib(path);
    // An empty reference would let the std::equal below succeed without comparing a single pixel,
    // so it ends the test here.
    ASSERT_GT(r.width * r.height, 0);
    const Load load = LoadFile(path);
    ASSERT_EQ(0, load.exitCode);
    EXPECT_EQ(0, load.status);
    EXPECT_EQ(static_cast<size_t>(r.height), load.rows.size());
    // Only as many bytes as the reference holds are compared; anything after them in the buffer
    // goes unchecked.
    EXPECT_TRUE(std::equal(r.pixels.begin(), r.pixels.end(), load.picture.begin()));
    ASSERT_FALSE(r.colours.empty());
    for (size_t e = 0; e < r.colours.size(); ++e) {
        // The loaded palette packs three 6-bit components per entry, so giflib's 8-bit 255 must
        // match 63, and entry 2 starts at byte 6.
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
    // Directory iteration order is unspecified; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Files, RealEncoders, ::testing::ValuesIn(RealEncoderFiles()),
                         [](const ::testing::TestParamInfo<std::string>& file) {
                             // Dropping the four characters of ".gif" leaves the test name, so
                             // file stems may hold only letters, digits and underscores.
                             return file.param.substr(0, file.param.size() - 4);
                         });

}  // namespace
