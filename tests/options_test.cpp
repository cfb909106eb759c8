// The kulvo program's command line and help, for a build of each kind: with the window and the
// terminal (Linux), and with the window alone (Windows).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/program/program.h"

namespace {

// The second argument of ScreensNamed is the length of the name array, so a name added here needs
// its count changed below too.
const char* const BOTH_NAMES[] = {"window", "terminal"};
const char* const WINDOW_NAMES[] = {"window"};
const program::Screens BOTH = program::ScreensNamed(BOTH_NAMES, 2);
const program::Screens WINDOW = program::ScreensNamed(WINDOW_NAMES, 1);

// The name of the screen asked for; "" for the window or the fallback.
std::string ScreenName(const program::Settings& s) {
    // A null screen means that the arguments chose none, which the tests must tell apart from an
    // explicit --window.
    return s.screen == nullptr ? "" : s.screen->name;
}

// Parses "kulvo" and args for a build with screens; what is said for a refusal in message.
program::Command Parse(program::Screens screens, const std::vector<const char*>& args,
                       program::Settings* s, char (&message)[256]) {
    // Slot 0 holds the program's name, as in main, so "--window 640x480" arrives with a count of
    // 3. No null pointer closes the list, so the parser has to go by the count.
    std::vector<const char*> argv{"kulvo"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The message parameter is a reference to an array, so sizeof gives 256; with a plain pointer
    // it would give the pointer's size.
    return program::ParseArguments(static_cast<int>(argv.size()), argv.data(), screens, s, message,
                                   sizeof message);
}

// ---- Command line -----------------------------------------------------------------------------

struct ArgCase {
    std::vector<const char*> args;
    program::Command command;
    // This and the fields below are compared only when the command is Run; in the Help, Version
    // and Bad rows they are fillers.
    bool fullscreen;
    int width, height;
    program::Scale scale;
};

// Each row is parsed on its own for the build with both screens. The rows cover a value given
// after a space or an equals sign, option names that must match whole (--windowed is refused), and
// the smallest window, 320x200, with 319 and 199 just below it. A width of 0 and a height of 0
// stand for no size given.
TEST(Arguments, OptionsAndMistakes) {
    using program::Command;
    using program::Scale;
    // --window takes its size optionally: followed by --fullscreen it leaves that word to be read
    // as an option, but followed by "640" it takes it as a malformed size and refuses it. The
    // twenty-digit width checks that a number too large for an int is refused and not wrapped into
    // range.
    const ArgCase cases[] = {
        {{}, Command::Run, false, 0, 0, Scale::Sharp},
        {{"--fullscreen"}, Command::Run, true, 0, 0, Scale::Sharp},
        {{"--window", "640x480"}, Command::Run, false, 640, 480, Scale::Sharp},
        {{"--window=1280x960", "--scale", "integer"},
         Command::Run,
         false,
         1280,
         960,
         Scale::Integer},
        {{"--scale=sharp", "--window", "320x200"}, Command::Run, false, 320, 200, Scale::Sharp},
        {{"--help"}, Command::Help, false, 0, 0, Scale::Sharp},
        {{"-h"}, Command::Help, false, 0, 0, Scale::Sharp},
        {{"--version"}, Command::Version, false, 0, 0, Scale::Sharp},
        {{"--fullscreen", "--version"}, Command::Version, false, 0, 0, Scale::Sharp},
        {{"--window"}, Command::Run, false, 0, 0, Scale::Sharp},  // a window, its size chosen
        {{"--window", "--fullscreen"}, Command::Run, true, 0, 0, Scale::Sharp},
        {{"--window", "640"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640x"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640x480x2"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "319x240"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "320x199"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "16385x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "99999999999999999999x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "-640x480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--window", "640X480"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--scale", "blurry"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--scale"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--fullscreenx"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"--windowed"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"-x"}, Command::Bad, false, 0, 0, Scale::Sharp},
        {{"picture.gif"}, Command::Bad, false, 0, 0, Scale::Sharp},
    };
    for (const ArgCase& c : cases) {
        // The arguments joined by spaces label each failure, since the rows have no names.
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        // Settings are made anew for each row, so the defaults are what an option left out must
        // yield and nothing carries over from the row before.
        program::Settings s;
        // Starting empty lets the check below prove that the parser itself wrote the message.
        char message[256] = "";
        const program::Command got = Parse(BOTH, c.args, &s, message);
        EXPECT_EQ(got, c.command) << joined;
        if (got == Command::Bad) {
            // One line that says what was wrong.
            EXPECT_NE(message[0], '\0') << joined;
            EXPECT_EQ(std::strchr(message, '\n'), nullptr) << joined;
        }
        if (got != Command::Run) continue;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << joined;
        EXPECT_EQ(s.width, c.width) << joined;
        EXPECT_EQ(s.height, c.height) << joined;
        EXPECT_EQ(s.scale, c.scale) << joined;
    }
}

// Where the intro goes: the window, the terminal, or either (the terminal without a display).
// A build with a window only (the Windows program) refuses --terminal in one line; everything
// else reads as on the build with the terminal.
TEST(Arguments, Backend) {
    using program::Command;
    // Matches what ScreenName returns for a null screen, so a Run row with Either demands that the
    // parser left the choice open.
    const char* const Either = "";
    const char* const Window = "window";
    const char* const Terminal = "terminal";
    const struct {
        program::Screens screens;
        std::vector<const char*> args;
        Command command;
        const char* screen;
        // Rows that leave this out expect Choose, so only those that name a kind of pixels, or
        // repeat --terminal after naming one, need to give it. The row with --terminal=kitty and
        // then a bare --terminal shows that the second does not reset the first.
        program::TerminalPixels pixels = program::TerminalPixels::Choose;
    } cases[] = {
        {BOTH, {}, Command::Run, Either},
        {BOTH, {"--fullscreen"}, Command::Run, Window},
        {BOTH, {"--scale", "sharp"}, Command::Run, Window},
        {BOTH, {"--window"}, Command::Run, Window},
        {BOTH, {"--window=640x480"}, Command::Run, Window},
        {BOTH, {"--terminal"}, Command::Run, Terminal},
        {BOTH, {"--terminal", "--window"}, Command::Bad, Either},
        {BOTH, {"--window", "640x480", "--terminal"}, Command::Bad, Either},
        {BOTH, {"--terminal", "--scale", "integer"}, Command::Bad, Either},
        {BOTH, {"--terminal", "--fullscreen"}, Command::Bad, Either},
        {BOTH, {"--terminal=yes"}, Command::Bad, Either},
        {BOTH, {"--terminal=blocks"}, Command::Run, Terminal, program::TerminalPixels::Blocks},
        {BOTH, {"--terminal=sixel"}, Command::Run, Terminal, program::TerminalPixels::Sixel},
        {BOTH, {"--terminal=kitty"}, Command::Run, Terminal, program::TerminalPixels::Kitty},
        {BOTH,
         {"--terminal=kitty", "--terminal"},
         Command::Run,
         Terminal,
         program::TerminalPixels::Kitty},
        {BOTH, {"--terminal="}, Command::Bad, Either},
        {BOTH, {"--terminal=sixel", "--window"}, Command::Bad, Either},
        {WINDOW, {"--terminal=sixel"}, Command::Bad, Either},
        {WINDOW, {}, Command::Run, Either},
        {WINDOW, {"--window", "640x480"}, Command::Run, Window},
        {WINDOW, {"--fullscreen"}, Command::Run, Window},
        {WINDOW, {"--terminal"}, Command::Bad, Either},
        {WINDOW, {"--terminal", "--fullscreen"}, Command::Bad, Either},
        {WINDOW, {"--terminal", "--help"}, Command::Help, Either},
        {WINDOW, {"--terminal", "--version"}, Command::Version, Either},
    };
    for (const auto& c : cases) {
        // The same arguments appear for both builds with different outcomes, so the label has to
        // say which build failed.
        std::string joined = c.screens == BOTH ? "window and terminal:" : "window only:";
        for (const char* a : c.args) joined += std::string(" ") + a;
        program::Settings s;
        char message[256] = "";
        const Command got = Parse(c.screens, c.args, &s, message);
        EXPECT_EQ(got, c.command) << joined;
        // Screen and pixels count only for Run. Options that belong to the window, such as
        // --scale, must select it by themselves, which is why {"--scale", "sharp"} expects Window
        // and not Either.
        if (got == Command::Run) {
            EXPECT_EQ(ScreenName(s), c.screen) << joined;
            EXPECT_EQ(s.pixels, c.pixels) << joined;
        }
        // Every refused row here has --terminal among its arguments, either clashing with a window
        // option or absent from the build, so one search string serves them all.
        if (got == Command::Bad) {
            // One line that names the option.
            EXPECT_NE(std::strstr(message, "--terminal"), nullptr) << joined << ": " << message;
            EXPECT_EQ(std::strchr(message, '\n'), nullptr) << joined << ": " << message;
        }
    }
}

// Returns the help text for a build as a string, by letting PrintUsage write to a stream held in
// memory.
std::string Usage(program::Screens screens) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    program::PrintUsage(out, screens);
    // The stream's buffer and size are only sure to be up to date after a flush or close, so the
    // close must come before the copy.
    std::fclose(out);
    std::string usage(text, size);
    // open_memstream allocates the buffer and leaves it to the caller to free, once the string has
    // its own copy.
    std::free(text);
    return usage;
}

// Each build's help lists what it takes: the terminal only where there is one.
TEST(Arguments, Usage) {
    const std::string both = Usage(BOTH);
    const std::string window = Usage(WINDOW);
    // The leading spaces and the one after match the option's own entry in the list, not a mention
    // of it inside a sentence.
    EXPECT_NE(both.find("  --terminal "), std::string::npos) << both;
    EXPECT_NE(both.find("in a window or a terminal.\n"), std::string::npos) << both;
    // Stricter than looking for the option: the word may not occur anywhere in the window-only
    // help.
    EXPECT_EQ(window.find("terminal"), std::string::npos) << window;
    EXPECT_NE(window.find("in a window.\n"), std::string::npos) << window;
    for (const std::string& usage : {both, window}) {
        // F12 is a key and not an option, but the help has to mention it as well.
        for (const char* option :
             {"--fullscreen", "--window [WIDTHxHEIGHT]", "--scale", "--help", "--version", "F12"}) {
            EXPECT_NE(usage.find(option), std::string::npos) << option << " in\n" << usage;
        }
        // Lines fit an 80-column console.
        size_t start = 0;
        // Each pass measures one line without its newline and moves start just past it. For "ab\n"
        // the line is 2 long, start becomes 3, and the next search finds nothing and ends the
        // loop.
        for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        }
        // Start equals the size only if the last newline was the last character; text after it
        // would leave start short of the end.
        EXPECT_EQ(start, usage.size()) << "the text ends with a newline";
    }
}

// The screensaver's options (the Linux build): --root and --window-id ask for it, the id wins
// over XSCREENSAVER_WINDOW, --loop goes with them alone; a build without it (the Windows
// program) refuses each in one line naming it.
TEST(Arguments, Screensaver) {
    using program::Command;
    // The third name is what sets this build apart from BOTH; the rows below give both the same
    // options and expect different answers.
    const char* const SAVER_NAMES[] = {"window", "terminal", "saver"};
    const program::Screens LINUX = program::ScreensNamed(SAVER_NAMES, 3);
    // The ids show that hexadecimal is read with either case of prefix and digits, and decimal
    // too: 0x2a00007 and 44040199 are the same number. 0x20000000 is refused; it has bit 29 set,
    // and X resource ids keep their top three bits clear. For --loop, 86400, a day in seconds, is
    // the last value taken and 86401 is refused.
    const struct {
        program::Screens screens;
        std::vector<const char*> args;
        Command command;
        // 0 means that no id was given, which is unambiguous because --window-id 0 is itself
        // refused.
        uint32_t windowId;
        // 0 stands both for no --loop and for --loop=0, which is accepted and leaves the same
        // setting.
        uint32_t loopSeconds;
        const char* named;  // in the message of a Bad
    } cases[] = {
        {LINUX, {"--root"}, Command::Run, 0, 0, ""},
        {LINUX, {"--root", "--window-id", "0x2a00007"}, Command::Run, 0x2a00007, 0, ""},
        {LINUX, {"--window-id=0X2A00007", "--root"}, Command::Run, 0x2a00007, 0, ""},
        {LINUX, {"--window-id", "44040199"}, Command::Run, 44040199, 0, ""},
        {LINUX, {"--root", "--loop", "60"}, Command::Run, 0, 60, ""},
        {LINUX, {"--loop=0", "--window-id", "7"}, Command::Run, 7, 0, ""},
        {LINUX, {"--root", "--loop", "86400"}, Command::Run, 0, 86400, ""},
        {LINUX, {"--root", "--loop", "86401"}, Command::Bad, 0, 0, "--loop"},
        {LINUX, {"--root", "--loop", "-5"}, Command::Bad, 0, 0, "--loop"},
        {LINUX, {"--root", "--loop", "1.5"}, Command::Bad, 0, 0, "--loop"},
        {LINUX, {"--root", "--loop"}, Command::Bad, 0, 0, "--loop"},
        {LINUX, {"--loop", "60"}, Command::Bad, 0, 0, "--loop"},
        {LINUX, {"--window-id", "0x"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--window-id", "0"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--window-id", "0x2g"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--window-id", "0x20000000"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--window-id", "99999999999999999999"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--window-id"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--root", "--terminal"}, Command::Bad, 0, 0, "--terminal"},
        {LINUX, {"--window-id", "7", "--fullscreen"}, Command::Bad, 0, 0, "--window-id"},
        {LINUX, {"--root", "--window", "640x480"}, Command::Bad, 0, 0, "--root"},
        {BOTH, {"--root"}, Command::Bad, 0, 0, "--root"},
        {BOTH, {"--window-id", "0x2a00007"}, Command::Bad, 0, 0, "--window-id"},
        {BOTH, {"--loop", "60"}, Command::Bad, 0, 0, "--loop"},
        {WINDOW, {"--root", "--loop", "60"}, Command::Bad, 0, 0, "not in this build"},
    };
    for (const auto& c : cases) {
        // BOTH and WINDOW share the second label, as neither has the saver screen.
        std::string joined = c.screens == LINUX ? "with the screensaver:" : "without it:";
        for (const char* a : c.args) joined += std::string(" ") + a;
        program::Settings s;
        char message[256] = "";
        const Command got = Parse(c.screens, c.args, &s, message);
        EXPECT_EQ(got, c.command) << joined;
        if (got == Command::Run) {
            // --root and --window-id lead to the same screen; only the id in the settings tells
            // them apart.
            EXPECT_EQ(ScreenName(s), "saver") << joined;
            EXPECT_EQ(s.windowId, c.windowId) << joined;
            EXPECT_EQ(s.loopSeconds, c.loopSeconds) << joined;
        }
        if (got == Command::Bad) {
            // The text sought is usually the option at fault, and where two options clash it fixes
            // which one is named: --root with --terminal must name --terminal, but --root with
            // --window must name --root. The window-only row looks for the reason instead of an
            // option.
            EXPECT_NE(std::strstr(message, c.named), nullptr) << joined << ": " << message;
            EXPECT_EQ(std::strchr(message, '\n'), nullptr) << joined << ": " << message;
        }
    }
    // Its help lines only where it is, and the first line names no screensaver.
    const std::string linux = Usage(LINUX);
    // The spaces around each entry make the search match the option's own help line, with its
    // placeholder, and keep "--window" from passing for "--window-id".
    for (const char* option : {"  --root ", "  --window-id ID ", "  --loop SECONDS "}) {
        EXPECT_NE(linux.find(option), std::string::npos) << option << " in\n" << linux;
        EXPECT_EQ(Usage(BOTH).find(option), std::string::npos) << option;
    }
    EXPECT_NE(linux.find("in a window or a terminal.\n"), std::string::npos) << linux;
}

}  // namespace
