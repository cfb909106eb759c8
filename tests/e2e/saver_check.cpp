// What kulvo as a screensaver shows, held: the frame on show kept by stopping the process
// (SIGSTOP) and the window read back. The bars around the 4:3 area must be black, and the
// area, pixel for pixel, the sharp scaler's output of one of the intro's own frames, recorded
// here from the same program on the virtual PC in virtual time.
//   saver_check window KULVO OUT ERR   makes an X window, runs KULVO --window-id in it (its
//                                      standard output and error into OUT and ERR), and checks
//                                      it at each size of a table as its owner resizes it, as a
//                                      preview's is; then SIGTERM must end it with status 0,
//                                      nothing written
//   saver_check root PID               the root window as the process PID shows it (under
//                                      XScreenSaver, through its window over the screen)
// DISPLAY names the X server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/interrupt_services.h"
#include "platform/pc.h"
#include "platform/view/scale.h"
#include "platform/vpc/backend.h"

namespace {

constexpr uint8_t ESC = 0x01;
// How far into the intro the held frame is looked for: far past the seconds this runs.
constexpr uint64_t LAST_FRAME = 4000;

Display* display = nullptr;
int failures = 0;

void Fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    ++failures;
}

// What the window shows, as 0x00RRGGBB.
std::vector<uint32_t> Shown(Window window, int w, int h) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(p & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// The intro's frame whose sharp scaling at the area's size is exactly what the area shows;
// 0 when none of the first LAST_FRAME is. The colour table's pulse is moved by the timer's
// ticks, which in real time fall a little differently around a frame than in virtual time, so
// the colours are the ones the window shows: each read where an output pixel is one source
// pixel unblended, the rest from the table of the frame or of one of the frames around it;
// with them the whole area scaled must be what is shown. *changed counts the colours that
// differ from the frame's own table.
uint64_t MatchingFrame(const std::vector<uint32_t>& shown, int w, const view::Rect& area,
                       int* changed) {
    static scale::Plan plan;
    scale::MakePlan(area.w, area.h, plan);
    std::vector<uint32_t> scaled(static_cast<size_t>(area.w) * static_cast<size_t>(area.h));
    // The last frames, the one looked at in the middle.
    constexpr int AROUND = 8;
    constexpr int KEPT = 2 * AROUND + 1;
    struct Kept {
        uint8_t video[host::SCREEN_BYTES];
        uint8_t levels[host::COLOUR_LEVELS];
    };
    static Kept kept[KEPT];
    uint64_t found = 0;
    bool escPressed = false;
    const auto matches = [&](const Kept& frame, const Kept& other, int* differ) {
        uint32_t colours[256];
        bool seen[256] = {};
        for (int y = 0; y < area.h; ++y) {
            if (plan.rows[y].weight != 0) continue;
            const uint32_t* row = shown.data() + static_cast<size_t>(area.y + y) * w + area.x;
            for (int x = 0; x < area.w; ++x) {
                if (plan.columns[x].weight != 0) continue;
                const uint8_t k = frame.video[plan.rows[y].from * 320 + plan.columns[x].from];
                if (seen[k] && colours[k] != row[x]) return false;
                colours[k] = row[x];
                seen[k] = true;
            }
        }
        *differ = 0;
        for (int k = 0; k < 256; ++k) {
            if (!seen[k]) colours[k] = host::WideColour(other.levels, k);
            *differ += colours[k] != host::WideColour(frame.levels, k) ? 1 : 0;
        }
        scale::Picture(frame.video, colours, plan, scaled.data(), area.w);
        for (int y = 0; y < area.h; ++y) {
            const uint32_t* row = shown.data() + static_cast<size_t>(area.y + y) * w + area.x;
            if (std::memcmp(row, scaled.data() + static_cast<size_t>(y) * area.w,
                            static_cast<size_t>(area.w) * 4) != 0) {
                return false;
            }
        }
        return true;
    };
    host::Options options;
    std::string console;
    options.console = &console;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* levels) {
        if (escPressed) return;
        Kept& now = kept[frame % KEPT];
        std::memcpy(now.video, video, sizeof now.video);
        std::memcpy(now.levels, levels, sizeof now.levels);
        if (frame > 2 * AROUND) {
            const Kept& middle = kept[(frame - AROUND) % KEPT];
            for (int k = 0; k < KEPT && found == 0; ++k) {
                if (matches(middle, kept[k], changed)) found = frame - AROUND;
            }
        }
        if (found != 0 || frame >= LAST_FRAME) {
            escPressed = true;
            host::PressKey(ESC);
        }
    };
    host::Reset(options);
    FrameReady = 0;  // as in a fresh process
    QuitRequested = 0;
    host::Run(ProgramEntry);
    return found;
}

// Whether every pixel outside the area is black.
bool BarsBlack(const std::vector<uint32_t>& shown, int w, int h, const view::Rect& area) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside =
                x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
            if (!inside && shown[static_cast<size_t>(y) * w + x] != 0) return false;
        }
    }
    return true;
}

pid_t Start(const char* kulvo, Window window, const char* out, const char* err, const char* loop) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        if (loop != nullptr) {
            execl(kulvo, kulvo, "--window-id", id, "--loop", loop, static_cast<char*>(nullptr));
        } else {
            execl(kulvo, kulvo, "--window-id", id, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return pid;
}

long FileSize(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Holds the frame PID shows in window (w x h) by stopping the process, and checks it: black
// bars, and one of the intro's frames scaled sharp to the 4:3 area. "what" names the case.
uint64_t CheckHeld(pid_t pid, Window window, int w, int h, const char* what) {
    kill(pid, SIGSTOP);
    usleep(200'000);  // a frame being put when the signal came is in by now
    XSync(display, False);
    const std::vector<uint32_t> shown = Shown(window, w, h);
    kill(pid, SIGCONT);
    if (shown.empty()) {
        std::printf("FAIL: %s: the window cannot be read\n", what);
        ++failures;
        return 0;
    }
    const view::Rect area = scale::Area(scale::Mode::SHARP, w, h);
    if (!BarsBlack(shown, w, h, area)) {
        std::printf("FAIL: %s: the bars are not black\n", what);
        ++failures;
    }
    int changed = 0;
    const uint64_t frame = MatchingFrame(shown, w, area, &changed);
    if (frame == 0) {
        std::printf("FAIL: %s: the window shows none of the intro's frames scaled sharp\n", what);
        ++failures;
    } else {
        std::printf("%s: frame %llu, sharp-scaled to %dx%d at (%d,%d), %d colours moved on\n", what,
                    static_cast<unsigned long long>(frame), area.w, area.h, area.x, area.y,
                    changed);
    }
    return frame;
}

// SIGTERM must end it with status 0, nothing written.
void End(pid_t pid, const char* out, const char* err, const char* what) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("FAIL: %s: SIGTERM did not end it with status 0\n", what);
        ++failures;
    }
    if (FileSize(out) != 0 || FileSize(err) != 0) {
        std::printf("FAIL: %s: it wrote something\n", what);
        ++failures;
    }
}

// kulvo --window-id into a window made here, at each size of a table, then SIGTERM; then
// with --loop.
void CheckOwnWindow(const char* kulvo, const char* out, const char* err) {
    // Sizes the preview might have: taller than 4:3, wider, exactly 4:3 at twice the mode.
    const struct { int w, h; } sizes[] = {{500, 560}, {700, 400}, {640, 480}};
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(sizes[0].w),
                                              static_cast<unsigned>(sizes[0].h), 0, 0, 0xFFFFFF);
    XMapWindow(display, window);
    XSync(display, False);
    const pid_t pid = Start(kulvo, window, out, err, nullptr);
    for (const auto& size : sizes) {
        XResizeWindow(display, window, static_cast<unsigned>(size.w),
                      static_cast<unsigned>(size.h));
        XSync(display, False);
        sleep(2);  // frames at the new size
        char what[64];
        std::snprintf(what, sizeof what, "--window-id at %dx%d", size.w, size.h);
        CheckHeld(pid, window, size.w, size.h, what);
    }
    End(pid, out, err, "--window-id");
    // --loop 3: after 3 s the intro is at its first frames again; 2 s later it is two seconds
    // in (about 80 frames with its start), where without it it would be at five (about 200).
    const pid_t looping = Start(kulvo, window, out, err, "3");
    sleep(5);
    const uint64_t frame = CheckHeld(looping, window, 640, 480, "--loop 3 after 5 s");
    if (frame > 120) Fail("--loop 3 after 5 s: the intro did not start again");
    End(looping, out, err, "--loop");
}

}  // namespace

int main(int argc, char** argv) {
    const bool own = argc == 5 && std::strcmp(argv[1], "window") == 0;
    const bool root = argc == 3 && std::strcmp(argv[1], "root") == 0;
    if (!own && !root) {
        std::fprintf(stderr, "usage: saver_check window KULVO OUT ERR | root PID\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "saver_check: cannot open the display\n");
        return 1;
    }
    if (own) {
        CheckOwnWindow(argv[2], argv[3], argv[4]);
    } else {
        const Screen* screen = DefaultScreenOfDisplay(display);
        CheckHeld(static_cast<pid_t>(std::atoi(argv[2])), RootWindowOfScreen(screen),
                  WidthOfScreen(screen), HeightOfScreen(screen), "the root window");
    }
    XCloseDisplay(display);
    return failures == 0 ? 0 : 1;
}
