// Screenshots of the window: the picture on screen as the 320 x 200 indexed image it is, with
// its colour table, and a pHYs chunk that gives its pixels their 5:6 shape (6 pixels per unit
// across, 5 down), so that viewers which honour it show it at 4:3 as the window does.
// A screenshot never replaces a file: it is written whole under a temporary name and then
// linked to a name that does not exist yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
bool WritePng(FILE* file, const uint8_t* video, const uint8_t* levels) {
    uint8_t palette[768];
    for (int k = 0; k < 768; ++k) palette[k] = host::WidenLevel(levels[k]);
    if (std::fflush(file) != 0) return false;
    std::string why;
    return WriteIndexedPng(fileno(file), WIDTH, HEIGHT, video, palette, &why, 6, 5);
}

void Describe(char* out, size_t size, const char* what, const char* where) {
    std::snprintf(out, size, "%s %s: %s", what, where, std::strerror(errno));
}

// The finished temporary file under a name that did not exist: a hard link, or where the file
// system has none, a rename that refuses to replace.
int Publish(const char* temporary, const char* target) {
    if (link(temporary, target) == 0) return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    return renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE);
}

// Makes directory path and whatever of its parents is missing, each readable by its owner
// alone, as the XDG directories are made. False with errno set when it cannot be had.
bool MakeDirectories(const char* path) {
    char p[4096];
    if (std::snprintf(p, sizeof p, "%s", path) >= static_cast<int>(sizeof p)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (char* slash = std::strchr(p + 1, '/');; slash = std::strchr(slash + 1, '/')) {
        if (slash != nullptr) *slash = '\0';
        if (mkdir(p, 0700) != 0 && errno != EEXIST) return false;
        if (slash == nullptr) break;
        *slash = '/';
    }
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

bool SaveScreenshot(const char* dir, const std::tm& when, const uint8_t* video,
                    const uint8_t* levels, char* path, size_t size) {
    char temporary[4096];
    if (std::snprintf(temporary, sizeof temporary, "%s/.kulvo-screenshot-XXXXXX", dir) >=
        static_cast<int>(sizeof temporary)) {
        std::snprintf(path, size, "the directory name is too long");
        return false;
    }
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        Describe(path, size, "cannot write in", dir);
        return false;
    }
    fchmod(fd, 0644);  // what a file made with the usual umask would have
    FILE* file = fdopen(fd, "wb");
    bool ok = file != nullptr && WritePng(file, video, levels) && std::fflush(file) == 0 &&
              fsync(fd) == 0;
    if (!ok) Describe(path, size, "cannot write in", dir);
    if (file != nullptr) {
        if (std::fclose(file) != 0 && ok) {
            Describe(path, size, "cannot write in", dir);
            ok = false;
        }
    } else {
        close(fd);
    }
    bool published = false;
    for (int attempt = 1; ok && !published && attempt <= MAX_ATTEMPTS; ++attempt) {
        char name[64];
        view::ScreenshotName(when, attempt, name, sizeof name);
        if (std::snprintf(path, size, "%s/%s", dir, name) >= static_cast<int>(size)) {
            std::snprintf(path, size, "the directory name is too long");
            ok = false;
        } else if (Publish(temporary, path) == 0) {
            published = true;
        } else if (errno != EEXIST) {
            Describe(path, size, "cannot write in", dir);
            ok = false;
        }
    }
    if (ok && !published) std::snprintf(path, size, "too many screenshots this second");
    // After a hard link the temporary name goes; after a rename it is gone already.
    unlink(temporary);
    return ok && published;
}

bool PicturesDirectory(char* out, size_t size) {
    const char* set = std::getenv("XDG_PICTURES_DIR");
    if (set != nullptr && set[0] == '/') {
        std::snprintf(out, size, "%s", set);
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    // user-dirs.dirs holds lines such as XDG_PICTURES_DIR="$HOME/Pictures".
    char config[4096];
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        std::snprintf(config, sizeof config, "%s/user-dirs.dirs", configHome);
    } else {
        std::snprintf(config, sizeof config, "%s/.config/user-dirs.dirs", home);
    }
    bool found = false;
    if (FILE* file = std::fopen(config, "r")) {
        char line[4096];
        while (!found && std::fgets(line, sizeof line, file) != nullptr) {
            const char* key = "XDG_PICTURES_DIR=\"";
            if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
            char* value = line + std::strlen(key);
            char* end = std::strchr(value, '"');
            if (end == nullptr) continue;
            *end = '\0';
            if (std::strncmp(value, "$HOME", 5) == 0) {
                std::snprintf(out, size, "%s%s", home, value + 5);
            } else {
                std::snprintf(out, size, "%s", value);
            }
            found = out[0] == '/';
        }
        std::fclose(file);
    }
    if (!found) std::snprintf(out, size, "%s/Pictures", home);
    return true;
}

bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             char* path, size_t size) {
    char cwd[4096];
    const char* here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    if (SaveScreenshot(here, when, video, levels, path, size)) return true;
    // Every place tried goes into the one line that says why nothing was saved.
    char tried[8192];
    std::snprintf(tried, sizeof tried, "%s", path);
    char pictures[4096];
    if (!PicturesDirectory(pictures, sizeof pictures)) {
        std::snprintf(path, size, "%s; no pictures directory (HOME is not set)", tried);
        return false;
    }
    if (std::strcmp(pictures, here) == 0) {
        std::snprintf(path, size, "%s", tried);
        return false;
    }
    if (!MakeDirectories(pictures)) {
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
