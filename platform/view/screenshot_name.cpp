/*
 * Builds the names in fixed buffers, the frame's by cutting the extension off the picture's
 * finished name, so that both share time and attempt suffix.
 */
#include "platform/view/screenshot_name.h"

#include <cstdio>
#include <cstring>

namespace view {

bool ScreenshotName(const std::tm& when, int attempt, char* out, size_t size) {
    char suffix[16] = "";
    if (attempt > 1) std::snprintf(suffix, sizeof suffix, "-%d", attempt);
    const int n = std::snprintf(out, size, "kulvo-%04d%02d%02d-%02d%02d%02d%s.png",
                                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                                when.tm_min, when.tm_sec, suffix);
    // snprintf returns the length it needed without the terminator, so n equal to size already
    // means a cut name.
    return n > 0 && static_cast<size_t>(n) < size;
}

std::string ScreenshotName(const std::tm& when, int attempt) {
    char name[64];
    ScreenshotName(when, attempt, name, sizeof name);
    return name;
}

std::string RawScreenshotName(const std::tm& when, int attempt, int rawAttempt) {
    char name[64];
    ScreenshotName(when, attempt, name, sizeof name);
    // Needs the name whole: "kulvo-20261221-010203-2.png" loses its last four characters before
    // "-raw" is added.
    name[std::strlen(name) - 4] = '\0';  // ".png"
    char suffix[16] = "";
    if (rawAttempt > 1) std::snprintf(suffix, sizeof suffix, "-%d", rawAttempt);
    char raw[96];
    std::snprintf(raw, sizeof raw, "%s-raw%s.png", name, suffix);
    return raw;
}

}  // namespace view
