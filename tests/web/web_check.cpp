// Checks for the browser tests of the web page: what headless Chromium dumped or photographed,
// against kulvo-capture's frames and the title picture.
//   web_check frame DUMP.html FRAME.png   the page's capture equals kulvo-capture's frame
//   web_check picture SHOT.png TITLE.gif  a screenshot shows the title and the pulsing shape in
//                                         sharp pixels, letterboxed at 4:3 in the viewport
//   web_check nopicture DUMP.html...      captures of a page without a picture: black but for
//                                         the shape, whose red level moves between them
//   web_check shown SHOT.png FRAME.png    a screenshot of ?show=N equals kulvo-capture's frame N
//                                         through the window's sharp scaler, pixel for pixel in
//                                         the 4:3 area, black around it
//   web_check blocks SHOT.png             a screenshot of the exit box: its block characters
//                                         meet without seams
// Prints one line per finding; exit status 0 when everything holds.
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/view/geometry.h"
#include "platform/view/scale.h"
#include "platform/vpc/host.h"

namespace {

constexpr size_t VIDEO_BYTES = 64000;
constexpr size_t DAC_BYTES = 768;
constexpr uint8_t PULSE_COLOUR = 250;

int failures = 0;
void Fail(const std::string& message) {
    std::printf("FAIL: %s\n", message.c_str());
    ++failures;
}

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out) {
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

// The capture element's contents in a DOM dump: video memory, then the colour table.
bool ReadCapture(const std::string& path, std::vector<uint8_t>* bytes) {
    std::string dom;
    if (!ReadText(path, &dom)) {
        Fail("cannot read " + path);
        return false;
    }
    const size_t at = dom.find("id=\"capture\"");
    const size_t open = at == std::string::npos ? at : dom.find('>', at);
    const size_t close = open == std::string::npos ? open : dom.find('<', open);
    if (close == std::string::npos) {
        Fail(path + ": no capture element");
        return false;
    }
    if (!DecodeBase64(dom.substr(open + 1, close - open - 1), bytes) ||
        bytes->size() != VIDEO_BYTES + DAC_BYTES) {
        Fail(path + ": the capture holds " + std::to_string(bytes->size()) +
             " bytes, not 64768 of base64");
        return false;
    }
    return true;
}

struct Png {
    uint32_t width = 0, height = 0;
    int colourType = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
};

bool ReadPng(const std::string& path, Png* png) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        Fail("cannot read " + path);
        return false;
    }
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    if (setjmp(png_jmpbuf(read))) {
        png_destroy_read_struct(&read, &info, nullptr);
        std::fclose(file);
        Fail(path + " is not a readable PNG");
        return false;
    }
    png_init_io(read, file);
    // Identity for palette images; everything else as 8-bit RGB or RGBA.
    png_read_png(read, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING, nullptr);
    png->width = png_get_image_width(read, info);
    png->height = png_get_image_height(read, info);
    png->colourType = png_get_color_type(read, info);
    png_bytepp rows = png_get_rows(read, info);
    const size_t rowBytes = png_get_rowbytes(read, info);
    for (uint32_t y = 0; y < png->height; ++y) png->rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(read, info, &palette, &entries) != 0) {
        png->palette.assign(palette, palette + entries);
    }
    png_destroy_read_struct(&read, &info, nullptr);
    std::fclose(file);
    return true;
}

int CheckFrame(const std::string& dump, const std::string& framePng) {
    std::vector<uint8_t> capture;
    Png png;
    if (!ReadCapture(dump, &capture) || !ReadPng(framePng, &png)) return 1;
    if (png.width != 320 || png.height != 200 || png.colourType != PNG_COLOR_TYPE_PALETTE) {
        Fail(framePng + " is not a 320 x 200 palette image");
        return 1;
    }
    size_t differing = 0, first = 0;
    for (size_t p = 0; p < VIDEO_BYTES; ++p) {
        if (capture[p] != png.rows[p / 320][p % 320] && differing++ == 0) first = p;
    }
    if (differing != 0) {
        Fail(std::to_string(differing) + " pixels differ from " + framePng + ", the first at x " +
             std::to_string(first % 320) + " y " + std::to_string(first / 320));
    }
    for (size_t k = 0; k < 256; ++k) {
        const uint8_t* level = &capture[VIDEO_BYTES + k * 3];
        const png_color want = k < png.palette.size() ? png.palette[k] : png_color{0, 0, 0};
        if (level[0] > 63 || level[1] > 63 || level[2] > 63 ||
            host::WidenLevel(level[0]) != want.red || host::WidenLevel(level[1]) != want.green ||
            host::WidenLevel(level[2]) != want.blue) {
            Fail("colour " + std::to_string(k) + " differs from " + framePng);
            break;
        }
    }
    return failures == 0 ? 0 : 1;
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

int CheckPicture(const std::string& shot, const std::string& titleGif) {
    Png png;
    if (!ReadPng(shot, &png)) return 1;
    const int channels = png.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : png.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                    : 0;
    if (channels == 0) {
        Fail(shot + " is not an RGB screenshot");
        return 1;
    }
    std::map<uint32_t, size_t> seen;
    for (const auto& row : png.rows) {
        for (uint32_t x = 0; x < png.width; ++x) {
            const uint8_t* p = &row[x * channels];
            ++seen[Rgb(p[0], p[1], p[2])];
        }
    }
    // The title's colours as the screen shows them: 8-bit levels cut to the DAC's 6 bits and
    // widened again.
    int error = 0;
    GifFileType* gif = DGifOpenFileName(titleGif.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 ||
        gif->SColorMap == nullptr) {
        Fail("cannot read " + titleGif);
        return 1;
    }
    std::set<uint32_t> title;
    const SavedImage& image = gif->SavedImages[0];
    const size_t pixels = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
    for (size_t p = 0; p < pixels; ++p) {
        const GifColorType c = gif->SColorMap->Colors[image.RasterBits[p]];
        const uint32_t rgb = Rgb(host::WidenLevel(c.Red >> 2), host::WidenLevel(c.Green >> 2),
                                 host::WidenLevel(c.Blue >> 2));
        if (rgb != 0) title.insert(rgb);
    }
    DGifCloseFile(gif, &error);
    // The screen's box as the window backend places it; black around it, and inside it only
    // colours the intro shows: nothing blended by a smoothing scaler.
    const view::Rect box =
        scale::Area(scale::Mode::SHARP, static_cast<int>(png.width), static_cast<int>(png.height));
    std::set<uint32_t> intro = title;
    intro.insert(0);
    for (uint8_t l = 10; l <= 45; ++l) intro.insert(Rgb(host::WidenLevel(l), 0, 0));
    size_t outside = 0, blended = 0;
    for (uint32_t y = 0; y < png.height; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            const uint8_t* p = &png.rows[y][x * channels];
            const uint32_t rgb = Rgb(p[0], p[1], p[2]);
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            // A pixel's leeway at the box's edges, where the page may round the other way.
            const bool in =
                xi > box.x && xi + 1 < box.x + box.w && yi > box.y && yi + 1 < box.y + box.h;
            const bool out =
                xi + 1 < box.x || xi > box.x + box.w || yi + 1 < box.y || yi > box.y + box.h;
            if (out && rgb != 0) ++outside;
            if (in && intro.count(rgb) == 0) ++blended;
        }
    }
    std::printf("screen box %dx%d at %d,%d: %zu lit pixels outside, %zu of other colours inside\n",
                box.w, box.h, box.x, box.y, outside, blended);
    if (outside != 0) Fail("pixels lit outside the 4:3 box");
    if (blended != 0) Fail("colours inside the box that the intro never shows");

    size_t shown = 0;
    for (uint32_t rgb : title) shown += seen.count(rgb);
    std::printf("%zu of the title's %zu colours on the screenshot\n", shown, title.size());
    if (shown * 2 < title.size()) Fail("fewer than half of the title's colours are shown");

    // The shape: one solid colour, the most frequent after black, pure red of a pulse level.
    uint32_t top = 0;
    size_t topCount = 0;
    for (const auto& [rgb, count] : seen) {
        if (rgb != 0 && count > topCount) {
            top = rgb;
            topCount = count;
        }
    }
    const uint8_t red = static_cast<uint8_t>(top >> 16);
    bool pulse = (top & 0xFFFF) == 0;
    bool level = false;
    for (uint8_t l = 10; l <= 45; ++l) level = level || host::WidenLevel(l) == red;
    std::printf("commonest colour after black: #%06X on %zu pixels\n", top, topCount);
    if (!pulse || !level || topCount < 1000) Fail("no shape in the pulse colour");
    return failures == 0 ? 0 : 1;
}

// Channels of an RGB or RGBA screenshot, 0 (and a finding) for anything else.
int ShotChannels(const std::string& shot, const Png& png) {
    const int channels = png.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : png.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                                                    : 0;
    if (channels == 0) Fail(shot + " is not an RGB screenshot");
    return channels;
}

int CheckShown(const std::string& shot, const std::string& framePng) {
    Png png, frame;
    if (!ReadPng(shot, &png) || !ReadPng(framePng, &frame)) return 1;
    const int channels = ShotChannels(shot, png);
    if (channels == 0) return 1;
    if (frame.width != 320 || frame.height != 200 || frame.colourType != PNG_COLOR_TYPE_PALETTE) {
        Fail(framePng + " is not a 320 x 200 palette image");
        return 1;
    }
    // The frame as the window shows it at the screenshot's size.
    uint32_t colours[256] = {};
    for (size_t k = 0; k < frame.palette.size() && k < 256; ++k) {
        colours[k] = Rgb(frame.palette[k].red, frame.palette[k].green, frame.palette[k].blue);
    }
    std::vector<uint8_t> indices;
    for (const auto& row : frame.rows)
        indices.insert(indices.end(), row.begin(), row.begin() + 320);
    const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
    const view::Rect area = scale::Area(scale::Mode::SHARP, w, h);
    static scale::Plan plan;
    scale::MakePlan(area.w, area.h, plan);
    std::vector<uint32_t> want(static_cast<size_t>(area.w) * static_cast<size_t>(area.h));
    scale::Picture(indices.data(), colours, plan, want.data(), area.w);
    size_t differing = 0, lit = 0;
    std::string first;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &png.rows[y][x * channels];
            const uint32_t got = Rgb(p[0], p[1], p[2]);
            const bool in =
                x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
            if (!in) {
                lit += got != 0;
                continue;
            }
            const uint32_t expected =
                want[static_cast<size_t>(y - area.y) * area.w + (x - area.x)] & 0xFFFFFF;
            if (got != expected && differing++ == 0) {
                char where[96];
                std::snprintf(where, sizeof where, "x %d y %d: #%06X, not #%06X", x, y, got,
                              expected);
                first = where;
            }
        }
    }
    std::printf("%dx%d: the 4:3 area %dx%d at %d,%d, %zu pixels differ, %zu lit around it\n", w, h,
                area.w, area.h, area.x, area.y, differing, lit);
    if (differing != 0) {
        Fail(std::to_string(differing) + " pixels differ from the scaled " + framePng +
             ", the first at " + first);
    }
    if (lit != 0) Fail(std::to_string(lit) + " pixels lit around the 4:3 area");
    return failures == 0 ? 0 : 1;
}

// The exit box sits at the top left of the text screen: rows 1 to 4 between columns 3 and 55,
// a frame of full blocks at both sides, upper halves along the top, lower halves along the
// bottom. Every pixel of the lit parts, across the joins between cells, is the text colour.
int CheckBlocks(const std::string& shot) {
    Png png;
    if (!ReadPng(shot, &png)) return 1;
    const int channels = ShotChannels(shot, png);
    if (channels == 0) return 1;
    const view::Rect box =
        scale::Area(scale::Mode::SHARP, static_cast<int>(png.width), static_cast<int>(png.height));
    // A cell's edges may lie either side of a fraction of a pixel; one pixel in from each edge
    // of a lit band is surely inside it.
    const auto X = [&](double column) { return box.x + static_cast<int>(column * box.w / 80); };
    const auto Y = [&](double row) { return box.y + static_cast<int>(row * box.h / 25); };
    const uint32_t ink = Rgb(host::WidenLevel(42), host::WidenLevel(42), host::WidenLevel(42));
    struct Band {
        const char* what;
        double left, top, right, bottom;  // in cells
    };
    const Band bands[] = {
        {"the left side (full blocks, rows 1 to 4)", 3, 1, 4, 5},
        {"the right side (full blocks, rows 1 to 4)", 55, 1, 56, 5},
        {"the top (upper halves, columns 3 to 55)", 3, 1, 56, 1.5},
        {"the bottom (lower halves, columns 3 to 55)", 3, 4.5, 56, 5},
    };
    for (const Band& b : bands) {
        size_t other = 0;
        std::string first;
        for (int y = Y(b.top) + 1; y < Y(b.bottom) - 1; ++y) {
            for (int x = X(b.left) + 1; x < X(b.right) - 1; ++x) {
                const uint8_t* p = &png.rows[y][x * channels];
                const uint32_t got = Rgb(p[0], p[1], p[2]);
                if (got != ink && other++ == 0) {
                    char where[64];
                    std::snprintf(where, sizeof where, "x %d y %d: #%06X", x, y, got);
                    first = where;
                }
            }
        }
        std::printf("%s: %zu pixels not #%06X\n", b.what, other, ink);
        if (other != 0) Fail(std::string(b.what) + " has gaps, the first at " + first);
    }
    return failures == 0 ? 0 : 1;
}

int CheckNoPicture(int count, char** dumps) {
    int lastLevel = -1;
    bool moved = false;
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> capture;
        if (!ReadCapture(dumps[k], &capture)) return 1;
        size_t shape = 0, other = 0;
        for (size_t p = 0; p < VIDEO_BYTES; ++p) {
            if (capture[p] == PULSE_COLOUR)
                ++shape;
            else if (capture[p] != 0)
                ++other;
        }
        const uint8_t* dac = &capture[VIDEO_BYTES];
        size_t lit = 0;
        for (size_t c = 0; c < 256; ++c) {
            if (c != PULSE_COLOUR && (dac[c * 3] | dac[c * 3 + 1] | dac[c * 3 + 2]) != 0) ++lit;
        }
        const uint8_t* pulse = &dac[PULSE_COLOUR * 3];
        std::printf("%s: %zu pixels of the shape, level %u\n", dumps[k], shape, pulse[0]);
        if (shape < 500) Fail(std::string(dumps[k]) + ": no shape");
        if (other != 0) Fail(std::string(dumps[k]) + ": the picture is not black");
        if (lit != 0) Fail(std::string(dumps[k]) + ": colours other than the shape's are lit");
        if (pulse[0] < 10 || pulse[0] > 45 || pulse[1] != 0 || pulse[2] != 0) {
            Fail(std::string(dumps[k]) + ": the shape is not pure red of a pulse level");
        }
        if (lastLevel >= 0 && lastLevel != pulse[0]) moved = true;
        lastLevel = pulse[0];
    }
    if (count > 1 && !moved) Fail("the shape's red level does not pulse");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "frame" && argc == 4) return CheckFrame(argv[2], argv[3]);
    if (what == "picture" && argc == 4) return CheckPicture(argv[2], argv[3]);
    if (what == "nopicture" && argc >= 3) return CheckNoPicture(argc - 2, argv + 2);
    if (what == "shown" && argc == 4) return CheckShown(argv[2], argv[3]);
    if (what == "blocks" && argc == 3) return CheckBlocks(argv[2]);
    std::fprintf(stderr,
                 "usage: web_check frame DUMP PNG | picture SHOT TITLE.gif | nopicture DUMP... |\n"
                 "                 shown SHOT FRAME.png | blocks SHOT\n");
    return 2;
}
