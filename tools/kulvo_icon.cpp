// kulvo-icon: draws the desktop icons from the intro's own parts. On the headless virtual PC the
// title picture is loaded with the intro's loader and warped onto a level band, and the shape is
// turned to face the viewer and filled in front of it at the top of its red pulse; a square of
// that screen (in the mode's 5:6 pixels) is then resampled to each icon size, with rounded
// corners, and written as RGBA PNG files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "mesh/mesh.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tools/png_writer.h"

namespace {

const char USAGE[] =
    "usage: kulvo-icon TITLE.gif DIR\n"
    "\n"
    "Draws the intro's title picture (a GIF stream at the start of TITLE.gif) and its turning\n"
    "shape into one square picture and writes it as DIR/kulvo-N.png for N = 16, 32, 48, 64,\n"
    "128 and 256: N x N RGBA PNG files. DIR must exist.\n";

constexpr uint32_t SIZES[] = {16, 32, 48, 64, 128, 256};

// The square: 240 columns by 200 rows is square on a 4:3 screen, whose pixels are 1.2 times
// taller than wide.
constexpr int CROP_LEFT = 40;
constexpr int CROP_WIDTH = 240;
constexpr int CROP_HEIGHT = SCREEN_HEIGHT;

// The title on a band across the square, upright and reading left to right.
constexpr int16_t BAND_LEFT = CROP_LEFT + 4;
constexpr int16_t BAND_RIGHT = CROP_LEFT + CROP_WIDTH - 5;
constexpr int16_t BAND_TOP = 58;
constexpr int16_t BAND_BOTTOM = 141;

// The shape as the intro shows it front on, pushed back a little so that it fits the square.
constexpr int16_t SHAPE_ANGLE_X = 0;
constexpr int16_t SHAPE_ANGLE_Y = START_ANGLE_Y;
constexpr int16_t SHAPE_ANGLE_Z = 594;
constexpr int32_t SHAPE_PUSH = 120;
// The top of the pulse: the red level the timer routine turns back at.
constexpr uint8_t PULSE_TOP = PULSE_HIGH;

int16_t Status = PICTURE_NO_FILE;

// Runs as the program on the virtual PC: everything it draws stays in the work screen.
void Draw() {
    Status = LoadTitlePicture(0);
    WorkScreen = AllocateWorkScreen();
    ClearScreen(WorkScreen);
    DrawPictureWarp(BAND_LEFT, BAND_TOP, BAND_BOTTOM, BAND_RIGHT, BAND_TOP, BAND_BOTTOM,
                    PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, PictureBuffer, WorkScreen);

    LoadBuiltInMesh();
    BuildAngleTables(ANGLE_TABLE_BITS);
    RotateVertices(MeshVertices, MESH_HIGH, ScreenVertices, MESH_HIGH, VertexCount, SHAPE_ANGLE_X,
                   SHAPE_ANGLE_Y, SHAPE_ANGLE_Z);
    TranslateVertices(ScreenVertices, MESH_HIGH, VertexCount, 0, 0, SHAPE_PUSH);
    ProjectVertices(ScreenVertices, MESH_HIGH, VertexCount, PROJECTION_SHIFT, VIEW_DISTANCE);
    // Centred on the square by its outline.
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (uint16_t k = 0; k < VertexCount; ++k) {
        const Vec3& v = ScreenVertices[k];
        left = v.x < left ? v.x : left;
        right = v.x > right ? v.x : right;
        top = v.y < top ? v.y : top;
        bottom = v.y > bottom ? v.y : bottom;
    }
    TranslateVertices(ScreenVertices, MESH_HIGH, VertexCount,
                      CROP_LEFT + CROP_WIDTH / 2 - (left + right) / 2,
                      CROP_HEIGHT / 2 - (top + bottom) / 2, 0);
    BuildFaceOrder();
    SortFaceOrder(FaceOrder, MESH_HIGH, FaceCount);
    DrawFaces();
}

double ToLinear(uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
uint8_t FromLinear(double c) {
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    const double v = std::round(s * 255.0);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// How much of the pixel at (x, y) of an n x n icon lies inside the square with rounded corners,
// from 8 x 8 samples.
double CornerCoverage(uint32_t x, uint32_t y, uint32_t n) {
    const double r = n / 8.0;
    int inside = 0;
    for (int sy = 0; sy < 8; ++sy) {
        for (int sx = 0; sx < 8; ++sx) {
            const double px = x + (sx + 0.5) / 8, py = y + (sy + 0.5) / 8;
            const double cx = px < r ? r : px > n - r ? n - r : px;
            const double cy = py < r ? r : py > n - r ? n - r : py;
            const double dx = px - cx, dy = py - cy;
            if (dx * dx + dy * dy <= r * r) ++inside;
        }
    }
    return inside / 64.0;
}

// The square resampled to n x n: every icon pixel is the mean, in linear light and weighted by
// area, of the screen pixels it covers.
std::vector<uint8_t> Resample(const uint8_t* screen, const uint8_t* rgb, uint32_t n) {
    std::vector<uint8_t> out(static_cast<size_t>(n) * n * 4);
    const double sx = double(CROP_WIDTH) / n, sy = double(CROP_HEIGHT) / n;
    for (uint32_t y = 0; y < n; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (uint32_t x = 0; x < n; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[3] = {0, 0, 0};
            for (int row = int(y0); row < int(std::ceil(y1)) && row < CROP_HEIGHT; ++row) {
                const double h = std::fmin(y1, row + 1.0) - std::fmax(y0, double(row));
                for (int col = int(x0); col < int(std::ceil(x1)) && col < CROP_WIDTH; ++col) {
                    const double w = std::fmin(x1, col + 1.0) - std::fmax(x0, double(col));
                    const uint8_t index = screen[row * SCREEN_WIDTH + CROP_LEFT + col];
                    for (int c = 0; c < 3; ++c) sum[c] += w * h * ToLinear(rgb[3 * index + c]);
                }
            }
            uint8_t* p = &out[(static_cast<size_t>(y) * n + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = FromLinear(sum[c] / (sx * sy));
            p[3] = static_cast<uint8_t>(std::lround(255 * CornerCoverage(x, y, n)));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kulvo-icon %s\n", KULVO_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string title = argv[1], dir = argv[2];

    host::Options options;
    options.programPath = title;
    host::Reset(options);
    const int code = host::Run(Draw);
    if (code != 0) return code;
    if (Status != PICTURE_DECODED) {
        std::fprintf(stderr, "kulvo-icon: %s holds no picture the intro can show (status %d)\n",
                     title.c_str(), Status);
        return 1;
    }

    uint8_t rgb[768];
    for (int k = 0; k < 768; ++k) rgb[k] = host::WidenLevel(Palette[k]);
    rgb[3 * PULSE_COLOUR] = host::WidenLevel(PULSE_TOP);
    rgb[3 * PULSE_COLOUR + 1] = 0;
    rgb[3 * PULSE_COLOUR + 2] = 0;

    for (const uint32_t n : SIZES) {
        const std::vector<uint8_t> icon = Resample(WorkScreen, rgb, n);
        const std::string path = dir + "/kulvo-" + std::to_string(n) + ".png";
        std::string error;
        // The build draws them afresh over the last ones.
        if (!WriteRgbaPngFile(path, true, n, n, icon.data(), &error)) {
            std::fprintf(stderr, "kulvo-icon: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
