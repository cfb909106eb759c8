// Screenshots of the window: the picture on screen as the 320 x 200 indexed image it is, with
// its colour table, and a pHYs chunk that gives its pixels their 5:6 shape (6 pixels per unit
// across, 5 down), so that viewers which honour it show it at 4:3 as the window does.
// A screenshot never replaces a file: it is written whole under a temporary name and then
// given a name that does not exist yet (os::WriteNewFile).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/sdl/window.h"
#include "platform/view/screenshot_name.h"
#include "platform/vpc/backend.h"
#include "tools/png_writer.h"

namespace window {
namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr int MAX_ATTEMPTS = 1000;

// The picture through the project's own PNG writer, 6 pixels per unit across to 5 down.
bool WritePng(int fd, const uint8_t* video, const uint8_t* levels) {
    uint8_t palette[768];
    for (int k = 0; k < 768; ++k) palette[k] = host::WidenLevel(levels[k]);
    std::string why;
    return WriteIndexedPng(fd, WIDTH, HEIGHT, video, palette, &why, 6, 5);
}

void Describe(char* out, size_t size, const char* what, const char* where) {
    std::snprintf(out, size, "%s %s: %s", what, where, std::strerror(errno));
}

}  // namespace

bool SaveScreenshot(const char* dir, const std::tm& when, const uint8_t* video,
                    const uint8_t* levels, char* path, size_t size) {
    // The longest name it can be given, with "-1000", still fits.
    if (std::strlen(dir) + 32 >= std::min<size_t>(size, 4096)) {
        std::snprintf(path, size, "the directory name is too long");
        return false;
    }
    std::string saved;
    std::string why;
    const os::NewFile result = os::WriteNewFile(
        dir, ".kulvo-screenshot", MAX_ATTEMPTS,
        [&when](int attempt) { return view::ScreenshotName(when, attempt); },
        [video, levels](int fd, std::string*) { return WritePng(fd, video, levels); }, &saved,
        &why);
    switch (result) {
        case os::NewFile::Written: std::snprintf(path, size, "%s", saved.c_str()); return true;
        case os::NewFile::Failed: std::snprintf(path, size, "%s", why.c_str()); return false;
        case os::NewFile::AllTaken: break;
    }
    std::snprintf(path, size, "too many screenshots this second");
    return false;
}

bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             char* path, size_t size) {
    std::string current;
    const char* here = os::CurrentDirectory(&current) ? current.c_str() : ".";
    if (SaveScreenshot(here, when, video, levels, path, size)) return true;
    // Every place tried goes into the one line that says why nothing was saved.
    char tried[8192];
    std::snprintf(tried, sizeof tried, "%s", path);
    std::string named;
    if (!os::PicturesDirectory(&named)) {
        std::snprintf(path, size, "%s; no pictures directory (HOME is not set)", tried);
        return false;
    }
    const char* pictures = named.c_str();
    if (std::strcmp(pictures, here) == 0) {
        std::snprintf(path, size, "%s", tried);
        return false;
    }
    if (!os::MakeDirectories(pictures)) {
        char why[4096 + 64];
        Describe(why, sizeof why, "cannot create directory", pictures);
        std::snprintf(path, size, "%s; %s", tried, why);
        return false;
    }
    if (SaveScreenshot(pictures, when, video, levels, path, size)) return true;
    char why[4096 + 64];
    std::snprintf(why, sizeof why, "%s", path);
    std::snprintf(path, size, "%s; %s", tried, why);
    return false;
}

}  // namespace window
