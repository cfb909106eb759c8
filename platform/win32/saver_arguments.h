// The command line Windows gives a screen saver (kulvo.scr), as a pure function with no
// Windows types, so that it is tested on any host. Windows starts a saver with /s to run it,
// /p HWND to draw into the preview of its Screen Saver dialog, /c:HWND for its settings over
// the dialog, and with no argument (or /c alone) from a double-click or Explorer's Configure;
// the letter in either case, the handle after a colon or a space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32_saver {

enum class Kind : uint8_t { Settings, Show, Preview, Bad };

struct Request {
    Kind kind = Kind::Settings;
    // The window handle given: the preview window for Preview, the owner of the settings box
    // for Settings (0 when none was given).
    uint64_t window = 0;
};

// Reads argv[1] on. For Bad, message holds one line saying what is wrong.
Request ReadArguments(int argc, const char* const* argv, char* message, size_t size);

}  // namespace win32_saver
