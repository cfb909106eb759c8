// What the window's screenshots and recordings hold, checked against the scaler and against
// kulvo-capture's frames.
//   shot_check picture PICTURE.png RAW.png
//       PICTURE is 24-bit and pixel for pixel the sharp scaler's output of RAW (an indexed
//       320 x 200 frame with a 5:6 pHYs chunk) at PICTURE's size
//   shot_check frames RECORDING.rgb CAPTURE_DIR COUNT
//       each 320 x 200 frame of RECORDING (raw 8-bit red, green, blue, one after another) is
//       one of kulvo-capture's frames CAPTURE_DIR/frame-0001.png ... COUNT, in their order (a
//       frame may come again, or be skipped); the pulse colour alone may show a level of the
//       pulse other than the one of the captured frame, since the timer changes it between a
//       frame's writing and its showing
// Says what differs and exits 1, or prints what matched and exits 0.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "driver/interrupt_services.h"
#include "platform/view/scale.h"
#include "platform/vpc/backend.h"

namespace {

struct Png {
    uint32_t width = 0, height = 0;
    int type = -1;
    std::vector<uint8_t> palette;  // 768 bytes for an indexed one
    png_uint_32 xppu = 0, yppu = 0;
    std::vector<uint8_t> pixels;
};

bool Read(const char* path, Png* png) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(read, file);
    png_read_info(read, info);
    png->width = png_get_image_width(read, info);
    png->height = png_get_image_height(read, info);
    png->type = png_get_color_type(read, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(read, info, &colours, &count) != 0) {
        for (int k = 0; k < count; ++k) {
            png->palette.push_back(colours[k].red);
            png->palette.push_back(colours[k].green);
            png->palette.push_back(colours[k].blue);
        }
    }
    int unit = 0;
    png_get_pHYs(read, info, &png->xppu, &png->yppu, &unit);
    const size_t row = png_get_rowbytes(read, info);
    png->pixels.resize(row * png->height);
    for (uint32_t y = 0; y < png->height; ++y) png_read_row(read, &png->pixels[y * row], nullptr);
    png_destroy_read_struct(&read, &info, nullptr);
    std::fclose(file);
    return true;
}

bool IsFrame(const Png& raw) {
    return raw.width == 320 && raw.height == 200 && raw.type == PNG_COLOR_TYPE_PALETTE &&
           raw.palette.size() == 768;
}

int Picture(const char* picturePath, const char* rawPath) {
    Png picture, raw;
    if (!Read(picturePath, &picture) || !Read(rawPath, &raw)) {
        std::printf("cannot read %s or %s\n", picturePath, rawPath);
        return 1;
    }
    if (!IsFrame(raw) || raw.xppu != 6 || raw.yppu != 5) {
        std::printf("%s: not a 320x200 indexed frame with 6:5 pixels a unit\n", rawPath);
        return 1;
    }
    if (picture.type != PNG_COLOR_TYPE_RGB || picture.width > scale::MAX_SIDE ||
        picture.height > scale::MAX_SIDE) {
        std::printf("%s: not a 24-bit picture\n", picturePath);
        return 1;
    }
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    uint32_t colours[256];
    for (int k = 0; k < 256; ++k) {
        colours[k] = uint32_t{raw.palette[k * 3]} << 16 | uint32_t{raw.palette[k * 3 + 1]} << 8 |
                     raw.palette[k * 3 + 2];
    }
    auto plan = std::make_unique<scale::Plan>();
    scale::MakePlan(w, h, *plan);
    std::vector<uint32_t> scaled(static_cast<size_t>(w) * h);
    scale::Picture(raw.pixels.data(), colours, *plan, scaled.data(), w);
    for (size_t k = 0; k < scaled.size(); ++k) {
        const uint8_t* p = &picture.pixels[k * 3];
        const uint32_t got = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        if (got != scaled[k]) {
            std::printf("%s: pixel %zu,%zu is %06x, the scaler's %06x\n", picturePath, k % w, k / w,
                        got, scaled[k]);
            return 1;
        }
    }
    std::printf("%dx%d: the sharp scaler's picture of the frame\n", w, h);
    return 0;
}

// 0: frame equals the captured one; 1: equal but for the pulse colour's level; 2: differs.
int Compare(const uint8_t* rgb, const Png& captured) {
    int result = 0;
    for (size_t k = 0; k < 64000; ++k) {
        const uint8_t index = captured.pixels[k];
        const uint8_t* want = &captured.palette[index * 3];
        const uint8_t* got = rgb + k * 3;
        if (std::memcmp(got, want, 3) == 0) continue;
        if (index != PULSE_COLOUR || got[1] != 0 || got[2] != 0) return 2;
        bool level = false;
        for (int l = PULSE_LOW; l <= PULSE_HIGH; ++l)
            level = level || got[0] == host::WidenLevel(l);
        if (!level) return 2;
        result = 1;
    }
    return result;
}

int Frames(const char* recordingPath, const char* dir, int count) {
    std::vector<Png> captured(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/frame-%04d.png", dir, j + 1);
        if (!Read(path, &captured[j]) || !IsFrame(captured[j])) {
            std::printf("cannot read %s\n", path);
            return 1;
        }
    }
    FILE* file = std::fopen(recordingPath, "rb");
    if (file == nullptr) {
        std::printf("cannot read %s\n", recordingPath);
        return 1;
    }
    std::vector<uint8_t> frame(64000 * 3);
    int n = 0, exact = 0, pulse = 0, at = 0, first = -1;
    while (std::fread(frame.data(), 1, frame.size(), file) == frame.size()) {
        ++n;
        int j = at;
        int how = 2;
        for (; j < count && (how = Compare(frame.data(), captured[j])) == 2; ++j) {
        }
        if (how == 2) {
            std::printf("recorded frame %d is none of the captured frames from %d on\n", n, at + 1);
            std::fclose(file);
            return 1;
        }
        if (first < 0) first = j;
        (how == 0 ? exact : pulse) += 1;
        at = j;
    }
    std::fclose(file);
    if (n == 0) {
        std::printf("%s holds no frame\n", recordingPath);
        return 1;
    }
    std::printf(
        "%d frames: captured frames %d to %d in order, %d exact, %d with the pulse "
        "at another level\n",
        n, first + 1, at + 1, exact, pulse);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "picture") == 0) return Picture(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "frames") == 0) {
        return Frames(argv[2], argv[3], std::atoi(argv[4]));
    }
    std::fprintf(stderr, "usage: shot_check picture PICTURE RAW | frames RGB DIR COUNT\n");
    return 2;
}
