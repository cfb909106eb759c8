// The kulvo program's command line and help. Without arguments it is the intro and nothing
// else; the options only change how the host shows it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/program/program.h"

namespace program {
namespace {

// The smallest size is the 320 x 200 frame itself. MAX_SIDE also stops ParseSize while it is still
// reading digits, which keeps its running value small.
constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 200;
constexpr int MAX_SIDE = 16384;
constexpr uint32_t MAX_LOOP_SECONDS = 86400;

// k has to stay below 32, the number of bits in Screens.
bool Has(Screens screens, size_t k) {
    return (screens >> k & 1) != 0;
}

// "WIDTHxHEIGHT" in decimal, each within the limits.
bool ParseSize(const char* text, int* width, int* height) {
    // The values are gathered here first, so that width and height are written only when the whole
    // text is good. "960x720" gives 960, steps over the 'x', gives 720 and must then be at its
    // end; "960x720x" fails there.
    int values[2] = {0, 0};
    const char* p = text;
    for (int k = 0; k < 2; ++k) {
        if (*p < '0' || *p > '9') return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Checked after each digit, so v never passes 16384 * 10 + 9 and a long run of digits
            // cannot overflow it.
            if (v > MAX_SIDE) return false;
        }
        values[k] = static_cast<int>(v);
        if (k == 0 && *p++ != 'x') return false;
    }
    if (*p != '\0' || values[0] < MIN_WIDTH || values[1] < MIN_HEIGHT) return false;
    *width = values[0];
    *height = values[1];
    return true;
}

// A whole number within 0..limit, in decimal, or in hexadecimal after "0x" where hex.
bool ParseNumber(const char* text, bool hex, uint32_t limit, uint32_t* out) {
    uint32_t base = 10;
    if (hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Catches an empty value and also a bare "0x", whose prefix has just been skipped.
    if (*text == '\0') return false;
    uint64_t v = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        // 16 marks a character that is no digit in either base. The one test against base below
        // then refuses both that and a letter in a decimal number.
        uint32_t digit = 16;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        if (digit >= base) return false;
        // "0x2a" goes 2, then 2 * 16 + 10 = 42. Since v was within a 32-bit limit before this
        // step, 64 bits always hold the result.
        v = v * base + digit;
        if (v > limit) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// The screen that only a screensaver's options ask for (--window-id, --loop).
const Screen* SaverScreen() {
    for (size_t k = 1; k < SCREEN_COUNT; ++k) {
        if (std::strcmp(SCREENS[k].name, "saver") == 0) return &SCREENS[k];
    }
    return nullptr;
}

// The value of an option given as "--name VALUE" or "--name=VALUE", or nullptr when the
// argument is not that option. A missing value gives "".
const char* OptionValue(const char* name, int argc, const char* const* argv, int* k) {
    const size_t n = std::strlen(name);
    const char* arg = argv[*k];
    if (std::strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    // The name matched only as a prefix: "--window-id" asked about as "--window" stops here and is
    // left for its own branch.
    if (arg[n] != '\0') return nullptr;
    // The callers need no case of their own for this, as each of them refuses an empty value with
    // its usual message.
    if (*k + 1 >= argc) return "";
    // Moves the caller's loop index on, so the value is not read again as an option. The next
    // argument is taken whatever it looks like: "--scale --help" makes "--help" the value.
    return argv[++*k];
}

// The screen other than the window whose option arg is, or nullptr.
const Screen* ScreenOption(const char* arg) {
    for (size_t k = 1; k < SCREEN_COUNT; ++k) {
        if (std::strcmp(arg, SCREENS[k].option) == 0) return &SCREENS[k];
    }
    return nullptr;
}

// "a window or a terminal": the screens of this build, as the help's first line says them.
void Phrases(Screens screens, char* out, size_t size) {
    // snprintf returns the length the text needed, even when it was cut short, so used can pass
    // size. The loop condition then ends the loop before size - used could wrap round. With "a
    // window" in, used is 8 and the next phrase is preceded by " or ".
    size_t used = 0;
    out[0] = '\0';
    for (size_t k = 0; k < SCREEN_COUNT && used < size; ++k) {
        if (!Has(screens, k) || SCREENS[k].phrase == nullptr) continue;
        const int n = std::snprintf(out + used, size - used, "%s%s", used == 0 ? "" : " or ",
                                    SCREENS[k].phrase);
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
}

}  // namespace

void PrintUsage(std::FILE* out, Screens screens) {
    char phrases[256];
    Phrases(screens, phrases, sizeof phrases);
    std::fprintf(out,
                 "Usage: kulvo [OPTION]...\n"
                 "The title intro of the disk magazine Kulvo #2 (1996) in %s.\n"
                 "Esc ends it.\n"
                 "\n"
                 "  --fullscreen            start on the whole screen (Alt+Enter switches)\n",
                 phrases);
    // Only bit 0 is set: the window is the one screen of this build, so its line may have a
    // wording that mentions no others.
    const bool alone = screens == 1;
    for (size_t k = 0; k < SCREEN_COUNT; ++k) {
        if (!Has(screens, k)) continue;
        const Screen& screen = SCREENS[k];
        std::fputs(alone && screen.alone != nullptr ? screen.alone : screen.usage, out);
    }
    std::fputs(
        "  --scale sharp|integer   even pixels fitted to 4:3 (the default), or whole\n"
        "                          multiples only, with square pixels\n"
        "  --help                  show this and end\n"
        "  --version               show the version and end\n"
        "\n"
        "F12 or Print Screen saves the picture on screen as a PNG file in the current\n"
        "directory (or the pictures directory when the current one is not writable):\n"
        "the picture at the window's size, and the 320x200 frame beside it (-raw).\n"
        "Ctrl+F5 starts and ends a recording of what the window shows, a lossless .mkv\n"
        "in the videos directory (where this build has FFmpeg's libraries).\n",
        out);
}

// Reads the arguments once from left to right into a local Settings, refusing a malformed value on
// the spot. What depends on several options together is checked after the loop, so their order
// does not matter there. The caller's settings are written only for Run, and message only for Bad.
Command ParseArguments(int argc, const char* const* argv, Screens screens, Settings* settings,
                       char* message, size_t size) {
    Settings s;
    const Screen* chosen = nullptr;
    const char* chosenBy = nullptr;   // the option that chose it
    const char* lacking = nullptr;    // an option of a screen this build lacks
    const char* loopGiven = nullptr;  // --loop, which only a screensaver takes
    bool windowOnly = false;
    bool scaleGiven = false;
    // A screen asked for by option: false (message set) when another was asked for already.
    auto choose = [&](const Screen* screen, const char* option) {
        // A screen this build lacks is noted and reported after the loop. Asking twice for the
        // same screen is no conflict, so two options that lead to one screen can be combined.
        if (!Has(screens, static_cast<size_t>(screen - SCREENS))) {
            lacking = option;
        } else if (chosen != nullptr && chosen != screen) {
            std::snprintf(message, size, "%s and %s ask for different screens", chosenBy, option);
            return false;
        }
        chosen = screen;
        chosenBy = option;
        return true;
    };
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        const char* value = nullptr;
        const Screen* screen = nullptr;
        // Ends the reading at once, so later arguments go unchecked, while a bad one before it has
        // already returned Bad.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return Command::Help;
        if (std::strcmp(arg, "--version") == 0) return Command::Version;
        if (std::strcmp(arg, "--fullscreen") == 0) {
            s.fullscreen = true;
        } else if (std::strncmp(arg, "--terminal=", 11) == 0 &&
                   (screen = ScreenOption("--terminal")) != nullptr) {
            // 11 is the length of "--terminal=". Plain "--terminal" is matched by the next branch
            // and leaves pixels at Choose.
            const char* how = arg + 11;
            if (std::strcmp(how, "blocks") == 0) {
                s.pixels = TerminalPixels::Blocks;
            } else if (std::strcmp(how, "sixel") == 0) {
                s.pixels = TerminalPixels::Sixel;
            } else if (std::strcmp(how, "kitty") == 0) {
                s.pixels = TerminalPixels::Kitty;
            } else {
                std::snprintf(message, size, "--terminal wants blocks, sixel or kitty, not '%s'",
                              how);
                return Command::Bad;
            }
            if (!choose(screen, "--terminal")) return Command::Bad;
        } else if ((screen = ScreenOption(arg)) != nullptr) {
            if (!choose(screen, screen->option)) return Command::Bad;
        } else if (std::strcmp(arg, "--window") == 0 && (k + 1 == argc || argv[k + 1][0] == '-')) {
            // This branch has to come before the one with OptionValue, which would take the
            // following option as the size: in "--window --fullscreen" the second argument must
            // stay an option.
            windowOnly = true;  // a window or nothing, never another screen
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
            // Sharp is also the default, so s.scale alone cannot tell that the option was given,
            // and even "--scale sharp" has to count as a window option.
            scaleGiven = true;
            if (std::strcmp(value, "sharp") == 0) {
                s.scale = Scale::Sharp;
            } else if (std::strcmp(value, "integer") == 0) {
                s.scale = Scale::Integer;
            } else {
                std::snprintf(message, size, "--scale wants sharp or integer, not '%s'", value);
                return Command::Bad;
            }
        } else if ((value = OptionValue("--window-id", argc, argv, &k)) != nullptr) {
            // X's resource ids have 29 bits.
            if (!ParseNumber(value, true, 0x1FFFFFFFu, &s.windowId) || s.windowId == 0) {
                // 0 is refused like a malformed id, because a windowId of 0 in Settings means that
                // none was named.
                std::snprintf(message, size,
                              "--window-id wants an X window id such as 0x2a00007, not '%s'",
                              value);
                return Command::Bad;
            }
            if (!choose(SaverScreen(), "--window-id")) return Command::Bad;
        } else if ((value = OptionValue("--loop", argc, argv, &k)) != nullptr) {
            // 0 is accepted and means that the intro never starts again; hexadecimal is not.
            if (!ParseNumber(value, false, MAX_LOOP_SECONDS, &s.loopSeconds)) {
                std::snprintf(message, size, "--loop wants whole seconds from 0 to %u, not '%s'",
                              MAX_LOOP_SECONDS, value);
                return Command::Bad;
            }
            // --loop chooses no screen by itself. It is only remembered here, so that it may stand
            // before or after the option that does.
            loopGiven = "--loop";
            if (!Has(screens, static_cast<size_t>(SaverScreen() - SCREENS))) lacking = loopGiven;
        } else if (arg[0] == '-') {
            std::snprintf(message, size, "unknown option '%s' (kulvo --help lists them)", arg);
            return Command::Bad;
        } else {
            std::snprintf(message, size, "unexpected argument '%s' (kulvo takes options only)",
                          arg);
            return Command::Bad;
        }
    }
    // Comes before the checks below, so that an option of an absent screen is reported as such and
    // not as a wrong combination. If several were given, the last one noted is named.
    if (lacking != nullptr) {
        char phrases[256];
        Phrases(screens, phrases, sizeof phrases);
        std::snprintf(message, size, "%s is not in this build: it shows the intro in %s only",
                      lacking, phrases);
        return Command::Bad;
    }
    if (loopGiven != nullptr && chosen != SaverScreen()) {
        std::snprintf(message, size, "--loop is for --root and --window-id only");
        return Command::Bad;
    }
    // The window's own options ask for the window.
    windowOnly = windowOnly || s.fullscreen || scaleGiven;
    // "--terminal --fullscreen" ends here in either order, with --terminal named in the message.
    if (chosen != nullptr && windowOnly) {
        std::snprintf(message, size, "%s takes none of the window's options", chosenBy);
        return Command::Bad;
    }
    // Null and &SCREENS[0] both start with the window, but differ when it finds no display: null
    // lets the caller go on to a fallback screen, while &SCREENS[0] rules that out. So any window
    // option, even --scale, also turns the fallback off.
    s.screen = chosen != nullptr ? chosen : (windowOnly ? &SCREENS[0] : nullptr);
    *settings = s;
    return Command::Run;
}

}  // namespace program
