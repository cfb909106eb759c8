// The kulvo program, the same on every system that has a window for it: its command line, its
// help, and the table of screens it can show the intro on. The table (screens.cpp) names every
// screen some build has; each backend's folder provides the line it fills (program::Provide)
// from a file it adds to the kulvo executable, and a build offers only the lines provided.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace program {

// ---- The screens ------------------------------------------------------------------------------

// A line of the table: one way of showing the intro. The first line, the window, is in every
// build; its options (--window, --fullscreen, --scale) are the program's own.
struct Screen {
    const char* name;      // as the backend's folder provides it
    const char* option;    // the option that asks for this screen alone
    const char* phrase;    // in the help's first line: "a window"; nullptr: not named there
    const char* fallback;  // where the intro goes when the window has no display, or nullptr
    const char* usage;     // its option's lines in --help
    const char* alone;     // the same in a build with no other screen, or nullptr
};
extern const Screen SCREENS[];
extern const size_t SCREEN_COUNT;

// The lines a build has, bit k for SCREENS[k].
using Screens = uint32_t;
// The lines named (for the tests, which check builds of either kind).
Screens ScreensNamed(const char* const* names, size_t count);

// ---- The command line -------------------------------------------------------------------------

// How the picture is enlarged: evenly sized pixels fitted to 4:3, or whole multiples only
// (square pixels, letterboxed).
enum class Scale { Sharp, Integer };

// How the terminal draws the picture: chosen by what the terminal answers, or forced by
// --terminal=blocks|sixel|kitty.
enum class TerminalPixels { Choose, Blocks, Sixel, Kitty };

struct Settings {
    // The screen asked for; nullptr: the window, or the fallback when there is no display.
    const Screen* screen = nullptr;
    bool fullscreen = false;
    int width = 0;  // 0: the first window size is chosen from the desktop
    int height = 0;
    Scale scale = Scale::Sharp;
    TerminalPixels pixels = TerminalPixels::Choose;
    // The screensaver's screen (--root, --window-id): the X window to draw in, 0 for the one
    // XScreenSaver names (XSCREENSAVER_WINDOW) or else the root window; and after how many
    // seconds the intro starts again from its first frame (0: never).
    uint32_t windowId = 0;
    uint32_t loopSeconds = 0;
};

enum class Command { Run, Help, Version, Bad };
// Reads the options (argv[1] on) for a build that has screens. For Bad, message holds one line
// saying what is wrong; an option of a screen this build lacks is Bad too, never ignored.
Command ParseArguments(int argc, const char* const* argv, Screens screens, Settings* settings,
                       char* message, size_t size);
// The --help text of a build that has screens: it lists only what that build can do.
void PrintUsage(std::FILE* out, Screens screens);

// ---- What each backend provides ---------------------------------------------------------------

// Returned by run when the screen cannot be had here at all (no display to open), with
// unavailable given: the reason is then there, without "kulvo: ".
constexpr int UNAVAILABLE = -1;
struct Provider {
    // Whether this screen could be the fallback here (a terminal to show in); null: always.
    bool (*present)();
    // One line (without "kulvo: ") why it cannot show the intro here, or false when it can.
    // Null: it can always try.
    bool (*whyNot)(char* message, size_t size);
    // Runs entry as the program on this screen; returns the exit code. Without unavailable,
    // every failure is its own one line on standard error.
    int (*run)(void (*entry)(), const Settings& settings, char* unavailable, size_t size);
};
// Fills the table line called name in this build: for a static object of a backend's folder.
struct Provide {
    Provide(const char* name, const Provider& provider);
};
// The lines provided in this build, and each one's provider (null for a line not provided).
Screens ThisBuild();
const Provider* ProviderOf(const Screen& screen);

}  // namespace program
