// What the picture loader's tests share: test streams built from short descriptions, the loader
// run on the virtual PC (the PictureLoad fixture), the built title picture and programs read
// back, and giflib's reading of a file as the reference.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/files_fixture.h"
#include "tools/gif_encoder.h"

namespace fs = std::filesystem;
using gif::Bytes;
using Codes = std::vector<uint16_t>;

// ---- Building streams ---------------------------------------------------------------------

// A test colour: distinct per entry and per table.
inline uint8_t Component(int table, int entry, int c) {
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
inline const Bytes SMALL_PIXELS = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
inline Stream& SmallImage(Stream& s) {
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
inline Run current;

inline void RecordRow(const uint8_t* row, int16_t index, int16_t width) {
    current.load->rows.push_back(static_cast<uint16_t>(index));
    DeliverRow(row, index, width);
}

inline void LoadEntry() {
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
        std::string path = (dir_ / name).string();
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

inline std::vector<int> Range(int from, int to, int step) {
    std::vector<int> v;
    for (int k = from; k < to; k += step) v.push_back(k);
    return v;
}

// ---- The built programs and the title picture ------------------------------------------------

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture offset a built program carries in its slot, or -1 without exactly one slot.
inline int64_t SlotOffset(const Bytes& program) {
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

inline Reference ReadWithGiflib(const std::string& path) {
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

// A shell command run under limits: its exit code, the first line it wrote on standard error,
// and whether that was the only one.
inline std::tuple<int, std::string, bool> RunWithErrors(const std::string& command,
                                                        const Limits& limits = {}) {
    const Ran ran = RunShell(command, limits);
    const size_t end = ran.errors.find('\n');
    const bool oneLine = end == std::string::npos || end + 1 == ran.errors.size();
    return std::make_tuple(ran.status, ran.errors.substr(0, end), oneLine);
}
