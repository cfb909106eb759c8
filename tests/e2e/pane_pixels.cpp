// Reads what `tmux capture-pane -p -e` printed of a pane showing the intro in half blocks (or
// spaces), through the tests' model of a terminal (tests/term_model.h), and says what is there: the
// colour forms used (24-bit, 256, the 8 basic colours and their bright forms), the picture's extent
// and how many of its pixels are flame yellow and the shape's red. With --png FILE it also draws
// the pane as a picture, each cell 8 x 16 pixels, its two halves in their colours. Usage:
// pane_pixels [--png FILE] < capture
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/term_model.h"
#include "tools/png_writer.h"

namespace {

// The pane as the tests' model of a terminal reads it, each pixel in its colour as xterm's
// defaults show it.
struct Pane {
    std::vector<std::vector<uint32_t>> upper, lower;  // per row, per column
    int sgr24, sgr256, sgr8, sgr16;
};

Pane Read(const std::string& text) {
    model::Terminal t(0, 0, false);
    t.Feed(text);
    Pane pane{{}, {}, t.sgr24, t.sgr256, t.sgr8, t.sgr16};
    for (size_t r = 0; r < t.upper.size(); ++r) {
        pane.upper.emplace_back();
        pane.lower.emplace_back();
        for (size_t x = 0; x < t.upper[r].size(); ++x) {
            pane.upper.back().push_back(model::Rgb(t.upper[r][x]));
            pane.lower.back().push_back(model::Rgb(t.lower[r][x]));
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

// What the backend wrote on the alternate screen (the first time it was there) of a terminal
// of columns x rows cells of cw x ch pixels, read by the strict model: the first fault, the
// sixel images, and the flame yellow and the shape's red of the pixels the last picture
// shows (the sixel images' or the kitty image's), half blocks counted too.
int Stream(const std::string& text, int columns, int rows, int cw, int ch) {
    const size_t enter = text.find("\x1B[?1049h");
    size_t leave = text.find("\x1B[?1049l", enter == std::string::npos ? 0 : enter);
    if (enter == std::string::npos) {
        std::puts("error never-on-the-alternate-screen");
        return 0;
    }
    // The last picture as it stood before the backend cleared it away on leaving.
    const size_t end = leave;
    for (const char* clearing :
         {"\x1B_Ga=d,d=I,i=1,q=2\x1B\\\x1B[0m\x1B[2J", "\x1B[0m\x1B[2J\x1B[0m\x1B[?7h"}) {
        const size_t at = text.rfind(clearing, end);
        if (at != std::string::npos && at > enter + 1) leave = std::min(leave, at);
    }
    model::Terminal t(columns, rows, true, cw, ch);
    t.Feed(text.substr(enter, leave == std::string::npos ? std::string::npos : leave - enter));
    int yellow = 0, red = 0, blocks = 0;
    for (const uint32_t c : t.pixels) {
        yellow += c != model::Terminal::NONE && Yellow(c);
        red += c != model::Terminal::NONE && Red(c);
    }
    for (const uint32_t c : t.kitty) {
        yellow += Yellow(c);
        red += Red(c);
    }
    for (size_t at = text.find("\xE2\x96"); at < leave; at = text.find("\xE2\x96", at + 1))
        ++blocks;
    std::string error = t.error.empty() ? "none" : t.error;
    for (char& c : error) c = c == ' ' ? '-' : c;
    std::printf("error %s images %d kitty %dx%d yellow %d red %d blocks %d\n", error.c_str(),
                t.images, t.kittyWidth, t.kittyHeight, yellow, red, blocks);
    return 0;
}

int main(int argc, char** argv) {
    const char* png = nullptr;
    const bool stream = argc == 6 && std::strcmp(argv[1], "--stream") == 0;
    if (argc == 3 && std::strcmp(argv[1], "--png") == 0) {
        png = argv[2];
    } else if (argc != 1 && !stream) {
        std::fputs(
            "usage: pane_pixels [--png FILE] < capture\n"
            "       pane_pixels --stream COLUMNS ROWS CELL-WIDTH CELL-HEIGHT < typescript\n",
            stderr);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
    if (stream) {
        return Stream(text, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                      std::atoi(argv[5]));
    }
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
