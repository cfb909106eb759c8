// The window backend's own pieces that run without a display: whether the window can be seen,
// and the one line a lost display ends the process with.
#include "platform/sdl/window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/sdl/display_errors.h"

// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>

namespace {

// ---- Visibility -------------------------------------------------------------------------------

TEST(Visibility, SeenOnlyWhenShownAndNotMinimised) {
    window::Visibility v;
    EXPECT_FALSE(v.Visible());  // the window is made hidden
    v.Shown();
    EXPECT_TRUE(v.Visible());
    v.Minimised();
    EXPECT_FALSE(v.Visible());
    v.Shown();  // a minimised window that is mapped again is still minimised
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_TRUE(v.Visible());
    v.Hidden();
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_FALSE(v.Visible());
    v.Shown();
    EXPECT_TRUE(v.Visible());
}

// ---- A lost display ---------------------------------------------------------------------------

// SDL talks to the X server over two connections, the event thread on one and the program's
// thread (waking the event thread) on the other, so a dying server is reported to Xlib's
// I/O error handler by both at once. Here several threads enter the handler kulvo installs at
// the same moment, in a child whose standard error is a pipe; what comes out, and the code.
struct Ending {
    std::string err;
    int status = -1;
};

Ending LoseDisplayOnThreads(int threads) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        display_errors::Catch();
        const XIOErrorHandler handler = XSetIOErrorHandler(nullptr);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::thread each[16];
        for (int i = 0; i < threads; ++i) {
            each[i] = std::thread([&] {
                ++ready;
                while (!go) {
                }
                handler(nullptr);
            });
        }
        while (ready < threads) {
        }
        go = true;
        handler(nullptr);
        _exit(99);  // not reached: the handler ends the process
    }
    close(out[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ending.err.append(buffer, n);
    close(out[0]);
    waitpid(child, &ending.status, 0);
    return ending;
}

TEST(DisplayGone, OneLineHoweverManyThreadsFindOut) {
    for (int round = 0; round < 50; ++round) {
        const Ending ending = LoseDisplayOnThreads(8);
        ASSERT_TRUE(WIFEXITED(ending.status)) << "round " << round;
        EXPECT_EQ(WEXITSTATUS(ending.status), 1) << "round " << round;
        ASSERT_EQ(ending.err, "kulvo: the display went away\n") << "round " << round;
    }
}

}  // namespace
