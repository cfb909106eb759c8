#include "platform/view/screenshot_name.h"

#include <cstdio>

namespace view {

bool ScreenshotName(const std::tm& when, int attempt, char* out, size_t size) {
    char suffix[16] = "";
    if (attempt > 1) std::snprintf(suffix, sizeof suffix, "-%d", attempt);
    const int n = std::snprintf(out, size, "kulvo-%04d%02d%02d-%02d%02d%02d%s.png",
                                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                                when.tm_min, when.tm_sec, suffix);
    return n > 0 && static_cast<size_t>(n) < size;
}

std::string ScreenshotName(const std::tm& when, int attempt) {
    char name[64];
    ScreenshotName(when, attempt, name, sizeof name);
    return name;
}

std::string RawScreenshotName(const std::tm& when, int attempt, int rawAttempt) {
    std::string name = ScreenshotName(when, attempt);
    std::string raw = "-raw";
    if (rawAttempt > 1) raw += "-" + std::to_string(rawAttempt);
    return name.insert(name.size() - 4, raw);
}

}  // namespace view
