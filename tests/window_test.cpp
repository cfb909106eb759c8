// The window backend's own pieces that run without a display: whether the window can be seen,
// and the one line a lost display ends the process with.
#include "platform/sdl/window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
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

// What a child that loses its display says on standard error (a pipe here), and how it ends.
struct Ending {
    std::string err;
    int status = -1;
};

Ending RunChild(void (*child)()) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        child();
        _exit(99);  // not reached: the child ends by what it provokes
    }
    close(out[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ending.err.append(buffer, n);
    close(out[0]);
    waitpid(pid, &ending.status, 0);
    return ending;
}

// SDL talks to the X server over two connections, the event thread on one and the program's
// thread (waking the event thread) on the other, so a dying server is reported to Xlib's I/O
// error handler by both at once. Here eight threads enter the handler kulvo installs at the
// same moment.
void LoseDisplayOnThreads() {
    display_errors::Catch();
    const XIOErrorHandler handler = XSetIOErrorHandler(nullptr);
    constexpr int THREADS = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::thread each[THREADS];
    for (std::thread& t : each) {
        t = std::thread([&] {
            ++ready;
            while (!go) {
            }
            handler(nullptr);
        });
    }
    while (ready < THREADS) {
    }
    go = true;
    handler(nullptr);
}

TEST(DisplayGone, OneLineHoweverManyThreadsFindOut) {
    for (int round = 0; round < 50; ++round) {
        const Ending ending = RunChild(LoseDisplayOnThreads);
        ASSERT_TRUE(WIFEXITED(ending.status)) << "round " << round;
        EXPECT_EQ(WEXITSTATUS(ending.status), 1) << "round " << round;
        ASSERT_EQ(ending.err, "kulvo: the display went away\n") << "round " << round;
    }
}

// A write by Xlib after the server has gone raises SIGPIPE. A socket pair stands for the
// connection: its other end closed is a server that went away. A pipe broken elsewhere (standard
// output read by a program that ended) still ends the process by SIGPIPE, as it did.
void WriteToEndedConnection() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    close(pair[1]);
    display_errors::WatchConnection(pair[0]);
    (void)!write(pair[0], "x", 1);
}

void WriteToBrokenPipe() {
    int pair[2];
    int broken[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 || pipe(broken) != 0) return;
    close(broken[0]);
    display_errors::WatchConnection(pair[0]);
    (void)!write(broken[1], "x", 1);
}

TEST(DisplayGone, BrokenPipeToTheServerIsTheLostDisplay) {
    const Ending gone = RunChild(WriteToEndedConnection);
    ASSERT_TRUE(WIFEXITED(gone.status));
    EXPECT_EQ(WEXITSTATUS(gone.status), 1);
    EXPECT_EQ(gone.err, "kulvo: the display went away\n");

    const Ending elsewhere = RunChild(WriteToBrokenPipe);
    ASSERT_TRUE(WIFSIGNALED(elsewhere.status));
    EXPECT_EQ(WTERMSIG(elsewhere.status), SIGPIPE);
    EXPECT_EQ(elsewhere.err, "");
}

}  // namespace
