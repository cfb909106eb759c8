// Reads what `tmux capture-pane -p -e` printed of a pane showing the intro in half blocks (or
// spaces) and says what is there: the colour forms used (24-bit, 256, the 8 basic colours and
// their bright forms), the picture's extent and how many of its pixels are flame yellow and the
// shape's red. With --png FILE it also draws the pane as a picture,
// each cell 8 x 16 pixels, its two halves in their colours.
// Usage: pane_pixels [--png FILE] < capture
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/term/colours.h"
#include "tools/png_writer.h"

namespace {

constexpr uint32_t DEFAULT_FG = 0xC0C0C0;
constexpr uint32_t DEFAULT_BG = 0x000000;

struct Pane {
    std::vector<std::vector<uint32_t>> upper, lower;  // per row, per column
    int sgr24 = 0;
    int sgr256 = 0;
    int sgr8 = 0;   // 30-37, 40-47
    int sgr16 = 0;  // 90-97, 100-107
};

// The 16 system colours as xterm's defaults.
uint32_t Basic(int n) {
    return term::ColourBasic(static_cast<uint8_t>(n));
}

uint32_t Indexed(int n) {
    return n < 16 ? Basic(n) : term::Colour256(static_cast<uint8_t>(n));
}

Pane Read(const std::string& text) {
    Pane pane;
    uint32_t fg = DEFAULT_FG, bg = DEFAULT_BG;
    bool reverse = false;
    pane.upper.emplace_back();
    pane.lower.emplace_back();
    const auto put = [&](bool upperFg, bool lowerFg) {
        const uint32_t f = reverse ? bg : fg, b = reverse ? fg : bg;
        pane.upper.back().push_back(upperFg ? f : b);
        pane.lower.back().push_back(lowerFg ? f : b);
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            std::vector<int> p;
            int v = -1;
            for (; j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';'); ++j) {
                if (text[j] == ';') {
                    p.push_back(v < 0 ? 0 : v);
                    v = -1;
                } else {
                    v = (v < 0 ? 0 : v * 10) + (text[j] - '0');
                }
            }
            if (v >= 0) p.push_back(v);
            if (j < text.size() && text[j] == 'm') {
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    const int n = p[k];
                    if (n == 0) {
                        fg = DEFAULT_FG;
                        bg = DEFAULT_BG;
                        reverse = false;
                    } else if (n == 7) {
                        reverse = true;
                    } else if (n == 39) {
                        fg = DEFAULT_FG;
                    } else if (n == 49) {
                        bg = DEFAULT_BG;
                    } else if ((n == 38 || n == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
                        (n == 38 ? fg : bg) =
                            static_cast<uint32_t>((p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4]);
                        ++pane.sgr24;
                        k += 4;
                    } else if ((n == 38 || n == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (n == 38 ? fg : bg) = Indexed(p[k + 2]);
                        ++pane.sgr256;
                        k += 2;
                    } else if (n >= 30 && n <= 37) {
                        fg = Basic(n - 30);
                        ++pane.sgr8;
                    } else if (n >= 40 && n <= 47) {
                        bg = Basic(n - 40);
                        ++pane.sgr8;
                    } else if (n >= 90 && n <= 97) {
                        fg = Basic(n - 90 + 8);
                        ++pane.sgr16;
                    } else if (n >= 100 && n <= 107) {
                        bg = Basic(n - 100 + 8);
                        ++pane.sgr16;
                    }
                }
            }
            i = j + 1;
        } else if (c == '\n') {
            pane.upper.emplace_back();
            pane.lower.emplace_back();
            ++i;
        } else if (text.compare(i, 3, "\xE2\x96\x80") == 0) {
            put(true, false);
            i += 3;
        } else if (text.compare(i, 3, "\xE2\x96\x84") == 0) {
            put(false, true);
            i += 3;
        } else if (text.compare(i, 3, "\xE2\x96\x88") == 0) {
            put(true, true);
            i += 3;
        } else if (c < 0x80) {
            put(false, false);  // a space, or text: its background
            ++i;
        } else {
            // Any other character: its background, and its bytes skipped.
            put(false, false);
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    while (!pane.upper.empty() && pane.upper.back().empty()) {
        pane.upper.pop_back();
        pane.lower.pop_back();
    }
    return pane;
}

bool Yellow(uint32_t c) {
    const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    return r >= 200 && g >= 150 && b <= 120 && r - b >= 100;
}

bool Red(uint32_t c) {
    const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    return r >= 140 && g <= 60 && b <= 60;
}

}  // namespace

int main(int argc, char** argv) {
    const char* png = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--png") == 0) {
        png = argv[2];
    } else if (argc != 1) {
        std::fputs("usage: pane_pixels [--png FILE] < capture\n", stderr);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
    const Pane pane = Read(text);
    int columns = 0;
    for (const auto& row : pane.upper) columns = std::max(columns, static_cast<int>(row.size()));
    const int rows = static_cast<int>(pane.upper.size());
    // The picture's extent: the columns and half rows that are not black.
    int left = columns, right = -1, top = 2 * rows, bottom = -1, yellow = 0, red = 0;
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < static_cast<int>(pane.upper[r].size()); ++x) {
            const uint32_t halves[2] = {pane.upper[r][x], pane.lower[r][x]};
            for (int h = 0; h < 2; ++h) {
                const uint32_t c = halves[h];
                yellow += Yellow(c);
                red += Red(c);
                if (c == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, 2 * r + h);
                bottom = std::max(bottom, 2 * r + h);
            }
        }
    }
    std::printf(
        "cells %dx%d sgr24 %d sgr256 %d yellow %d red %d picture %d %d %d %d sgr8 %d "
        "sgr16 %d\n",
        columns, rows, pane.sgr24, pane.sgr256, yellow, red, left, top, right - left + 1,
        bottom - top + 1, pane.sgr8, pane.sgr16);
    if (png != nullptr) {
        constexpr int CW = 8, CH = 16;
        const int w = columns * CW, h = rows * CH;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < static_cast<int>(pane.upper[r].size()); ++x) {
                for (int y = 0; y < CH; ++y) {
                    const uint32_t c = y < CH / 2 ? pane.upper[r][x] : pane.lower[r][x];
                    for (int k = 0; k < CW; ++k) {
                        pixels[(r * CH + y) * w + x * CW + k] = c;
                    }
                }
            }
        }
        std::string error;
        if (!WriteRgbPngFile(png, true, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                             pixels.data(), &error)) {
            std::fprintf(stderr, "pane_pixels: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
