// The kulvo executable: starts the program on the virtual PC in a real window. Without
// arguments it is the intro and nothing more; the options only change how it is shown.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/pc.h"
#include "platform/sdl/window.h"
#include "platform/term/terminal.h"
#include "platform/vpc/backend.h"

namespace {

// This program shows the intro in a window or in the terminal.
constexpr window::Screens SCREENS = window::Screens::WindowAndTerminal;

// Descriptors 0, 1 and 2 that the parent left closed are opened onto the null device, before
// anything else opens a file: otherwise the display connection could become standard output,
// and the exit box would be written into it.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            // A lower one is still closed; it gets its own turn of the loop.
            dup2(opened, fd);
            close(opened);
        }
    }
}

// In the window, or in the terminal when asked or when there is no display to open.
int Show(const window::Settings& settings) {
    char why[512];
    if (settings.backend == window::Backend::Terminal) {
        if (term::WhyNot(why, sizeof why)) {
            std::fprintf(stderr, "kulvo: --terminal: %s\n", why);
            return 1;
        }
        return term::RunInTerminal(ProgramEntry);
    }
    if (settings.backend == window::Backend::Window || !term::HaveTerminal()) {
        return window::RunInWindow(ProgramEntry, settings);
    }
    char none[1024];
    const int code = window::RunInWindow(ProgramEntry, settings, none, sizeof none);
    if (code != window::NO_DISPLAY) return code;
    if (term::WhyNot(why, sizeof why)) {
        std::fprintf(stderr, "kulvo: %s, and %s\n", none, why);
        return 1;
    }
    std::fprintf(stderr, "kulvo: %s: showing the intro in the terminal\n", none);
    return term::RunInTerminal(ProgramEntry);
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    // The console's character set is settled while this is the only thread.
    host::SettleLocale();
    window::Settings settings;
    char message[512];
    switch (window::ParseArguments(argc, argv, SCREENS, &settings, message, sizeof message)) {
        case window::Command::Help: window::PrintUsage(stdout, SCREENS); return 0;
        case window::Command::Version: std::puts("kulvo " KULVO_VERSION); return 0;
        case window::Command::Bad: std::fprintf(stderr, "kulvo: %s\n", message); return 2;
        case window::Command::Run: break;
    }
    try {
        return Show(settings);
    } catch (const std::bad_alloc&) {
        // The host's own memory ran out before the program could start.
        return machine::ReportRunError(RUN_ERROR_HEAP_OVERFLOW, nullptr);
    }
}
