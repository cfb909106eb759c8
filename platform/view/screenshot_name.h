// The name a screenshot is saved under, as a pure function.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace view {

// "kulvo-YYYYMMDD-HHMMSS.png" for the given local time, "-2", "-3" ... before the dot for the
// second and later ones of the same second. Returns false when out is too small.
bool ScreenshotName(const std::tm& when, int attempt, char* out, size_t size);
// The same as a string.
std::string ScreenshotName(const std::tm& when, int attempt);
// The name of the 320 x 200 frame beside ScreenshotName(when, attempt): "-raw" before the dot
// ("kulvo-20261221-010203-2-raw.png"), and "-2", "-3" ... after it for the second and later
// tries (rawAttempt) where that name is taken.
std::string RawScreenshotName(const std::tm& when, int attempt, int rawAttempt);

}  // namespace view
