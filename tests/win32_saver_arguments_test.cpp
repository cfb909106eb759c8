// kulvo.scr's command line: the forms Windows and Explorer start a screen saver with, and
// what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/saver_arguments.h"

namespace {

using win32_saver::Kind;

// The message is held as a string because the buffer it is copied from ends with ReadOf.
struct Read {
    win32_saver::Request request;
    std::string message;
};

Read ReadOf(std::vector<const char*> args) {
    // Taken by value so the program's name can go in front: a case lists only what follows it, and
    // {} becomes an argc of 1.
    args.insert(args.begin(), "kulvo.scr");
    // Starts as an empty string, so a call that writes no message still leaves text that can be
    // copied below.
    char message[256] = "";
    Read r;
    r.request = win32_saver::ReadArguments(static_cast<int>(args.size()), args.data(), message,
                                           sizeof message);
    r.message = message;
    return r;
}

TEST(SaverArguments, TheFormsWindowsUses) {
    const struct {
        std::vector<const char*> args;
        Kind kind;
        // 0 stands for no window given, as with a bare /s or /c.
        uint64_t window;
    } cases[] = {
        {{}, Kind::Settings, 0},
        {{"/s"}, Kind::Show, 0},
        {{"/S"}, Kind::Show, 0},
        {{"-s"}, Kind::Show, 0},
        {{"/p", "1234"}, Kind::Preview, 1234},
        {{"/P", "1234"}, Kind::Preview, 1234},
        {{"/p:1234"}, Kind::Preview, 1234},
        {{"/p1234"}, Kind::Preview, 1234},
        {{"/p", "0x1A2b"}, Kind::Preview, 0x1A2B},
        {{"/c"}, Kind::Settings, 0},
        {{"/C"}, Kind::Settings, 0},
        {{"/c:65552"}, Kind::Settings, 65552},
        {{"/c", "65552"}, Kind::Settings, 65552},
        {{"/p", "18446744073709551615"}, Kind::Preview, UINT64_MAX},
    };
    for (const auto& c : cases) {
        const Read r = ReadOf(c.args);
        // The first case has no arguments, so args[0] may not be read for it.
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.request.kind, c.kind) << what << ": " << r.message;
        EXPECT_EQ(r.request.window, c.window) << what;
    }
}

// Each refusal must give Kind::Bad and exactly this text. The quoted part is what was taken as the
// handle: "/p:" leaves '' and "/c:x" leaves 'x'. 18446744073709551616 is UINT64_MAX + 1, one past
// the largest handle accepted above, so it must be refused rather than wrap to 0.
TEST(SaverArguments, RefusedInOneLine) {
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"/x"}, "unknown argument '/x' (a screen saver takes /s, /p HWND or /c)"},
        {{"s"}, "unknown argument 's' (a screen saver takes /s, /p HWND or /c)"},
        {{"--help"}, "unknown argument '--help' (a screen saver takes /s, /p HWND or /c)"},
        {{"/p"}, "/p wants the preview's window handle"},
        {{"/p:"}, "/p wants a window handle, not ''"},
        {{"/p", "0"}, "/p wants a window handle, not '0'"},
        {{"/p", "12ab"}, "/p wants a window handle, not '12ab'"},
        {{"/p", "-5"}, "/p wants a window handle, not '-5'"},
        {{"/p", "18446744073709551616"}, "/p wants a window handle, not '18446744073709551616'"},
        {{"/c:x"}, "/c wants a window handle, not 'x'"},
        {{"/s", "12"}, "/s takes no window handle, not '12'"},
        {{"/s:12"}, "/s takes no window handle, not '12'"},
        {{"/p", "12", "more"}, "unexpected argument 'more' after /p"},
        {{"/c:12", "more"}, "unexpected argument 'more' after /c:12"},
    };
    for (const auto& c : cases) {
        const Read r = ReadOf(c.args);
        // Every row here has at least one argument, so args[0] exists without the check the test
        // above needs.
        EXPECT_EQ(r.request.kind, Kind::Bad) << c.args[0];
        EXPECT_EQ(r.message, c.message) << c.args[0];
    }
}

}  // namespace
