// Screenshots of the Win32 window: the picture on screen as the 320 x 200 indexed image it is,
// with its colour table and a pHYs chunk giving its pixels their 5:6 shape. Written whole under
// a temporary name, flushed, then moved to a name that does not exist yet (os::WriteNewFile).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"
#include "platform/view/screenshot_name.h"
#include "platform/vpc/backend.h"
#include "platform/win32/window.h"
#include "tools/png_writer.h"

namespace win32_window {
namespace {

constexpr int MAX_ATTEMPTS = 1000;

using windows_text::Utf8;
using windows_text::Wide;

// Writes the picture into dir; false with what went wrong in *why.
bool SaveIn(const std::wstring& dir, const std::tm& when, const uint8_t* video,
            const uint8_t* levels, std::string* saved, std::string* why) {
    const std::string shown = Utf8(dir.c_str(), static_cast<int>(dir.size()));
    uint8_t palette[768];
    for (int k = 0; k < 768; ++k) palette[k] = host::WidenLevel(levels[k]);
    const os::NewFile result = os::WriteNewFile(
        shown, ".kulvo-screenshot", MAX_ATTEMPTS,
        [&when](int attempt) { return view::ScreenshotName(when, attempt); },
        // 6 pixels per unit across, 5 down: each pixel 5 wide to 6 tall, as a 4:3 screen shows
        // it.
        [video, &palette](int fd, std::string* failure) {
            return WriteIndexedPng(fd, 320, 200, video, palette, failure, 6, 5);
        },
        saved, why);
    if (result == os::NewFile::AllTaken) {
        *why = "cannot write in " + shown + ": too many screenshots this second";
    }
    return result == os::NewFile::Written;
}

std::wstring CurrentDirectory() {
    wchar_t buffer[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buffer);
    std::wstring dir = n > 0 && n < 32768 ? std::wstring(buffer, n) : L".";
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return dir;
}

}  // namespace

bool SaveScreenshotSomewhere(const std::tm& when, const uint8_t* video, const uint8_t* levels,
                             char* path, size_t size) {
    std::string saved;
    std::string here;
    const std::wstring current = CurrentDirectory();
    if (SaveIn(current, when, video, levels, &saved, &here)) {
        std::snprintf(path, size, "%s", saved.c_str());
        return true;
    }
    std::string named;
    const std::wstring pictures = os::PicturesDirectory(&named) ? Wide(named) : std::wstring();
    if (pictures.empty()) {
        std::snprintf(path, size, "%s; no Pictures folder", here.c_str());
        return false;
    }
    if (CompareStringOrdinal(pictures.c_str(), -1, current.c_str(), -1, TRUE) == CSTR_EQUAL) {
        std::snprintf(path, size, "%s", here.c_str());
        return false;
    }
    std::string there;
    if (SaveIn(pictures, when, video, levels, &saved, &there)) {
        std::snprintf(path, size, "%s", saved.c_str());
        return true;
    }
    std::snprintf(path, size, "%s; %s", here.c_str(), there.c_str());
    return false;
}

}  // namespace win32_window
