// How long the intro takes to show its first frame and to end on Esc, as a user sees it: the
// program is started under the X server in DISPLAY, the clock runs from just before it is
// started until the first picture shows in its window (a pixel other than black), then from
// the press of Esc until the process has ended. Several rounds; min and median are printed.
// Usage: start_time KULVO [ROUNDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Pause(long us) {
    timespec t{0, us * 1000};
    nanosleep(&t, nullptr);
}

// True when some pixel of the window is not black.
bool ShowsPicture(Display* display, Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int y = 0; y < a.height && !lit; y += 2) {
        for (int x = 0; x < a.width && !lit; x += 2) lit = XGetPixel(image, x, y) != 0;
    }
    XDestroyImage(image);
    return lit;
}

struct Round {
    double firstFrame = -1;
    double exit = -1;
};

// Runs the program once: the first top-level window it maps is the one watched.
Round RunOnce(Display* display, const char* program) {
    Round round;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        freopen("/dev/null", "w", stdout);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Window window = 0;
    while (window == 0 && Now() - start < 5000) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) window = event.xmap.window;
        }
        if (window == 0) Pause(200);
    }
    while (window != 0 && Now() - start < 5000) {
        if (ShowsPicture(display, window)) {
            round.firstFrame = Now() - start;
            break;
        }
        Pause(500);
    }
    Pause(300000);  // let it run a while before it is asked to end
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Pause(50000);
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = window;
    key.xkey.root = root;
    key.xkey.same_screen = True;
    key.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    // Only the press: a release right behind it would cancel the request before the program
    // sees it, as a key let go at once does on the PC.
    const double pressed = Now();
    XSendEvent(display, window, True, KeyPressMask, &key);
    XFlush(display);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            round.exit = Now() - pressed;
            break;
        }
        if (Now() - pressed > 5000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        Pause(200);
    }
    XSelectInput(display, root, NoEventMask);
    return round;
}

void Report(const char* what, std::vector<double> values, double goal) {
    std::sort(values.begin(), values.end());
    if (values.empty() || values.front() < 0) {
        std::printf("%-12s failed in some round\n", what);
        return;
    }
    std::printf("%-12s min %6.1f ms   median %6.1f ms   (goal at most %.0f ms)\n", what,
                values.front(), values[values.size() / 2], goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: start_time KULVO [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "start_time: cannot open the display\n");
        return 1;
    }
    std::vector<double> first;
    std::vector<double> exits;
    for (int k = 0; k < rounds; ++k) {
        const Round r = RunOnce(display, argv[1]);
        first.push_back(r.firstFrame);
        exits.push_back(r.exit);
    }
    Report("first frame", first, 100);
    Report("Esc to exit", exits, 30);
    XCloseDisplay(display);
    return 0;
}
