// The kulvo program's command line. Without arguments it is the intro and nothing else; the
// options only change how the host shows it.
#include <cstdio>
#include <cstring>

#include "platform/sdl/window.h"

namespace window {
namespace {

// ParseSize enforces these limits, and the --window message in ParseArguments spells the same
// numbers out as text, so the two have to change together.
constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 200;
constexpr int MAX_SIDE = 16384;

// "WIDTHxHEIGHT" in decimal, each within the limits.
bool ParseSize(const char* text, int* width, int* height) {
    // Both numbers are kept here until the whole text has passed, so a refused size leaves *width
    // and *height untouched.
    int values[2] = {0, 0};
    const char* p = text;
    for (int k = 0; k < 2; ++k) {
        // Each number needs at least one digit, which refuses a sign, a leading space, "960x" and
        // the "" that OptionValue gives for a missing value.
        if (*p < '0' || *p > '9') return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Tested after every digit, so v never gets past 163849 (16384 * 10 + 9) and a long
            // run of digits cannot overflow it.
            if (v > MAX_SIDE) return false;
        }
        values[k] = static_cast<int>(v);
        // Only the first pass steps over a separator. For "960x720" the second pass therefore
        // leaves p on the terminating zero, which the next check relies on.
        if (k == 0 && *p++ != 'x') return false;
    }
    // Text left over, as in "960x720p", is refused. The minimums have to wait until here because a
    // number still being read is small: 960 starts as 9.
    if (*p != '\0' || values[0] < MIN_WIDTH || values[1] < MIN_HEIGHT) return false;
    *width = values[0];
    *height = values[1];
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE", or nullptr when the
// argument is not that option. A missing value gives "".
const char* OptionValue(const char* name, int argc, const char* const* argv, int* k) {
    const size_t n = std::strlen(name);
    const char* arg = argv[*k];
    if (std::strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    // A longer word that merely starts with the name, such as "--scaled" for "--scale", is not
    // this option.
    if (arg[n] != '\0') return nullptr;
    if (*k + 1 >= argc) return "";
    // Moving *k onto the value makes the caller's loop skip it. The value is taken even when it
    // starts with '-', so "--scale --help" is refused as a bad scale instead of showing the help.
    return argv[++*k];
}

// The help text, a part at a time: most parts for every build, some only for the one that
// has the terminal and some only for the one that has not.
struct UsagePart {
    bool withTerminal;
    bool withoutTerminal;
    const char* text;
};
// Parts are printed in this order and may join in mid-line: the first ends without a full stop so
// that " or a terminal" can follow it.
constexpr UsagePart USAGE[] = {
    {true, true,
     "Usage: kulvo [OPTION]...\n"
     "The title intro of the disk magazine Kulvo #2 (1996) in a window"},
    {true, false, " or a terminal"},
    {true, true,
     ".\n"
     "Esc ends it.\n"
     "\n"
     "  --fullscreen            start on the whole screen (Alt+Enter switches)\n"},
    {true, false,
     "  --window [WIDTHxHEIGHT] only in a window, never the terminal; its first\n"
     "                          size, such as 960x720 (made smaller where it does\n"
     "                          not fit the desktop)\n"
     "  --terminal              in this terminal, in colour half blocks (also the\n"
     "                          choice without a display)\n"},
    {false, true,
     "  --window [WIDTHxHEIGHT] the window's first size, such as 960x720 (made\n"
     "                          smaller where it does not fit the desktop)\n"},
    {true, true,
     "  --scale sharp|integer   even pixels fitted to 4:3 (the default), or whole\n"
     "                          multiples only, with square pixels\n"
     "  --help                  show this and end\n"
     "  --version               show the version and end\n"
     "\n"
     "F12 or Print Screen saves the picture on screen as a PNG file in the current\n"
     "directory (or the pictures directory when the current one is not writable).\n"},
};

}  // namespace

void PrintUsage(std::FILE* out, Screens screens) {
    const bool terminal = screens == Screens::WindowAndTerminal;
    for (const UsagePart& part : USAGE) {
        if (terminal ? part.withTerminal : part.withoutTerminal) std::fputs(part.text, out);
    }
}

// Arguments are read left to right and the first --help, --version or error decides the result, so
// "--bogus --help" is an error. The message is written only for Command::Bad.
Command ParseArguments(int argc, const char* const* argv, Screens screens, Settings* settings,
                       char* message, size_t size) {
    // Filled in privately and copied to *settings only on success; every other result leaves the
    // caller's settings alone.
    Settings s;
    bool terminal = false;
    bool windowOnly = false;
    bool scaleGiven = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        const char* value = nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return Command::Help;
        if (std::strcmp(arg, "--version") == 0) return Command::Version;
        if (std::strcmp(arg, "--fullscreen") == 0) {
            s.fullscreen = true;
        } else if (std::strcmp(arg, "--terminal") == 0) {
            // Only noted here: conflicts are judged after the loop, so the order of the options
            // does not matter.
            terminal = true;
        } else if (std::strcmp(arg, "--window") == 0 && (k + 1 == argc || argv[k + 1][0] == '-')) {
            // This case has to come before the OptionValue one, which would take the
            // "--fullscreen" in "--window --fullscreen" as a size. A size given earlier is kept.
            windowOnly = true;  // a window or nothing, never the terminal
        } else if ((value = OptionValue("--window", argc, argv, &k)) != nullptr) {
            windowOnly = true;
            if (!ParseSize(value, &s.width, &s.height)) {
                std::snprintf(message, size,
                              "--window wants WIDTHxHEIGHT from 320x200 to 16384x16384, such as "
                              "960x720, not '%s'",
                              value);
                return Command::Bad;
            }
        } else if ((value = OptionValue("--scale", argc, argv, &k)) != nullptr) {
            // Noted separately because s.scale alone cannot show whether "--scale sharp", the
            // default, was asked for.
            scaleGiven = true;
            if (std::strcmp(value, "sharp") == 0) {
                s.scale = Scale::Sharp;
            } else if (std::strcmp(value, "integer") == 0) {
                s.scale = Scale::Integer;
            } else {
                std::snprintf(message, size, "--scale wants sharp or integer, not '%s'", value);
                return Command::Bad;
            }
        } else if (arg[0] == '-') {
            std::snprintf(message, size, "unknown option '%s' (kulvo --help lists them)", arg);
            return Command::Bad;
        } else {
            std::snprintf(message, size, "unexpected argument '%s' (kulvo takes options only)",
                          arg);
            return Command::Bad;
        }
    }
    // Tested before the conflict below, so a build without the terminal says so even when window
    // options are given too.
    if (terminal && screens == Screens::WindowOnly) {
        std::snprintf(message, size,
                      "--terminal is not in this build: it shows the intro in a window only");
        return Command::Bad;
    }
    // The window's own options ask for the window.
    windowOnly = windowOnly || s.fullscreen || scaleGiven;
    // By now windowOnly also covers --fullscreen and --scale, so "--terminal --scale sharp" ends
    // here.
    if (terminal && windowOnly) {
        std::snprintf(message, size, "--terminal takes none of the window's options");
        return Command::Bad;
    }
    // With neither choice made, Either lets the caller try the window first and fall back to the
    // terminal.
    s.backend = terminal ? Backend::Terminal : (windowOnly ? Backend::Window : Backend::Either);
    *settings = s;
    return Command::Run;
}

}  // namespace window
