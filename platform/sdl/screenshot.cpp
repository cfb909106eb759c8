// Screenshots of the window: the picture as the window shows it, the sharp scaler's output at
// the size of the window's picture area in 24-bit colour, so that any viewer shows it at 4:3;
// and beside it the frame itself, the 320 x 200 indexed image with its colour table and a pHYs
// chunk that gives its pixels their 5:6 shape (platform/view/screenshot_files.h). A screenshot
// never replaces a file: each is written whole under a temporary name and then given a name
// that does not exist yet (os::WriteNewFile).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/sdl/window.h"
#include "platform/view/screenshot_files.h"

namespace window {
namespace {

void Describe(char* out, size_t size, const char* what, const char* where) {
    std::snprintf(out, size, "%s %s: %s", what, where, std::strerror(errno));
}

}  // namespace

bool SaveScreenshot(const char* dir, const std::tm& when, const uint8_t* video,
                    const uint8_t* levels, int width, int height, char* path, size_t size) {
    // The longest name it can be given, with "-1000", still fits.
    if (std::strlen(dir) + 40 >= std::min<size_t>(size, 4096)) {
        std::snprintf(path, size, "the directory name is too long");
        return false;
    }
    const view::ScreenshotFiles files =
        view::SaveScreenshotFiles(dir, when, video, levels, width, height);
    const bool saved = files.result == os::NewFile::Written;
    std::snprintf(path, size, "%s", saved ? view::SavedLine(files).c_str() : files.picture.c_str());
    return saved;
}

bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             int width, int height, char* path, size_t size) {
    std::string current;
    const char* here = os::CurrentDirectory(&current) ? current.c_str() : ".";
    if (SaveScreenshot(here, when, video, levels, width, height, path, size)) return true;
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
    if (SaveScreenshot(pictures, when, video, levels, width, height, path, size)) return true;
    char why[4096 + 64];
    std::snprintf(why, sizeof why, "%s", path);
    std::snprintf(path, size, "%s; %s", tried, why);
    return false;
}

}  // namespace window
