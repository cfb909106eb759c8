// Holds one frame of the intro still in a real terminal in sixel, as the backend draws it, for
// a screenshot: the intro is run headless in virtual time to frame FRAME, the terminal is asked
// what it shows as the backend asks it, and the frame is drawn by the backend's sixel picture.
// EXPECTED (PNG) is then the screen's pixels as they should be, worked out here from the sharp
// scaler's plan (each output pixel the source pixel it shows most of) between black. A key
// ends it, the terminal put back.
// Usage: term_show FRAME EXPECTED.png   (standard input and output the terminal)
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/term/pixels.h"
#include "platform/view/scale.h"
#include "platform/vpc/backend.h"
#include "tools/png_writer.h"

namespace {

uint8_t video[64000];
uint32_t colours[256];

void Write(const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const ssize_t n = write(STDOUT_FILENO, s.data() + at, s.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: term_show FRAME EXPECTED.png\n", stderr);
        return 2;
    }
    const uint64_t wanted = std::strtoull(argv[1], nullptr, 10);
    host::Options options;
    std::string console;
    options.console = &console;
    bool have = false;
    options.onPresent = [&](uint64_t frame, const uint8_t* v, const uint8_t* dac) {
        if (have || frame != wanted) return;
        std::memcpy(video, v, sizeof video);
        for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(dac, k);
        have = true;
        host::PressKey(0x01);  // Esc: the headless run ends
    };
    host::Reset(options);
    host::Run(ProgramEntry);
    if (!have) {
        std::fputs("term_show: the intro ended before that frame\n", stderr);
        return 1;
    }

    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    Write(term::QUESTIONS);
    term::AnswerFilter filter;
    for (int k = 0; k < 20 && !filter.Got().attributes; ++k) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        uint8_t bytes[256];
        uint8_t keys[256];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) filter.Feed(bytes, static_cast<size_t>(n), keys);
    }
    winsize size{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    const term::Answers& got = filter.Got();
    const term::CellGrid grid =
        term::MakeGrid(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel, got);
    term::Sixel sixel;
    sixel.Resize(grid, got.maxWidth, got.maxHeight, got.registers);
    const view::Rect a = sixel.Area();
    std::string out = "\x1B[?1049h\x1B[?25l\x1B[?7l\x1B[0;40m\x1B[2J\x1B[?80l";
    sixel.Frame(video, colours, out);
    Write(out);

    // The screen as it should be.
    const int w = grid.columns * grid.cellWidth;
    const int h = grid.rows * grid.cellHeight;
    int code = 0;
    if (!got.sixel || a.w <= 0 || w <= 0 || h <= 0) {
        code = 1;
    } else {
        auto plan = std::make_unique<scale::Plan>();
        scale::MakePlan(a.w, a.h, *plan);
        std::vector<uint32_t> screen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        for (int y = 0; y < a.h; ++y) {
            for (int x = 0; x < a.w; ++x) {
                const scale::Tap& tx = plan->columns[x];
                const scale::Tap& ty = plan->rows[y];
                const int sx = tx.weight >= 128 ? tx.from + 1 : tx.from;
                const int sy = ty.weight >= 128 ? ty.from + 1 : ty.from;
                screen[static_cast<size_t>(a.y + y) * w + a.x + x] = colours[video[sy * 320 + sx]];
            }
        }
        std::string error;
        if (!WriteRgbPngFile(argv[2], true, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                             screen.data(), &error)) {
            code = 1;
        }
    }
    // Held until a key comes.
    uint8_t key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0) {
    }
    Write("\x1B[0m\x1B[2J\x1B[?7h\x1B[?25h\x1B[?1049l");
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "area %d %d %d %d screen %d %d\n", a.x, a.y, a.w, a.h, w, h);
    return code;
}
