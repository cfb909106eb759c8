// Screenshots of the Win32 window: the sharp scaler's picture at the size of the window's
// picture area in 24-bit colour, and beside it the frame itself, the 320 x 200 indexed image
// with its colour table and a pHYs chunk giving its pixels their 5:6 shape
// (platform/view/screenshot_files.h). Each is written whole under a temporary name, flushed,
// then moved to a name that does not exist yet (os::WriteNewFile).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"
#include "platform/view/screenshot_files.h"
#include "platform/win32/window.h"

namespace win32_window {
namespace {

using windows_text::Utf8;
using windows_text::Wide;

// Writes the picture and the frame into dir; false with what went wrong in *why.
bool SaveIn(const std::wstring& dir, const std::tm& when, const uint8_t* video,
            const uint8_t* levels, int width, int height, std::string* saved, std::string* why) {
    const std::string shown = Utf8(dir.c_str(), static_cast<int>(dir.size()));
    const view::ScreenshotFiles files =
        view::SaveScreenshotFiles(shown, when, video, levels, width, height);
    if (files.result != os::NewFile::Written) {
        *why = files.picture;
        return false;
    }
    *saved = view::SavedLine(files);
    return true;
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
                             int width, int height, char* path, size_t size) {
    std::string saved;
    std::string here;
    const std::wstring current = CurrentDirectory();
    if (SaveIn(current, when, video, levels, width, height, &saved, &here)) {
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
    if (SaveIn(pictures, when, video, levels, width, height, &saved, &there)) {
        std::snprintf(path, size, "%s", saved.c_str());
        return true;
    }
    std::snprintf(path, size, "%s; %s", here.c_str(), there.c_str());
    return false;
}

}  // namespace win32_window
