// The kulvo executable, on every system with a window for it: starts the program on the virtual
// PC on one of the screens this build has (program::ThisBuild). Without arguments it is the
// intro in the window and nothing more; the options only change how it is shown.
#include <cstdio>
#include <new>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/program/program.h"
#include "platform/vpc/backend.h"

namespace {

// The screen asked for, or the window; where the window finds no display to open, the first
// other screen that is present here as the fallback.
int Show(const program::Settings& settings, program::Screens screens) {
    char why[512];
    if (settings.screen != nullptr && settings.screen != &program::SCREENS[0]) {
        const program::Provider& chosen = *program::ProviderOf(*settings.screen);
        if (chosen.whyNot != nullptr && chosen.whyNot(why, sizeof why)) {
            std::fprintf(stderr, "kulvo: %s: %s\n", settings.screen->option, why);
            return 1;
        }
        return chosen.run(ProgramEntry, settings, nullptr, 0);
    }
    const program::Provider& window = *program::ProviderOf(program::SCREENS[0]);
    const program::Screen* fallback = nullptr;
    if (settings.screen == nullptr) {
        for (size_t k = 1; k < program::SCREEN_COUNT && fallback == nullptr; ++k) {
            const program::Provider* other = program::ProviderOf(program::SCREENS[k]);
            if ((screens >> k & 1) != 0 && program::SCREENS[k].fallback != nullptr &&
                (other->present == nullptr || other->present())) {
                fallback = &program::SCREENS[k];
            }
        }
    }
    if (fallback == nullptr) return window.run(ProgramEntry, settings, nullptr, 0);
    char none[1024];
    const int code = window.run(ProgramEntry, settings, none, sizeof none);
    if (code != program::UNAVAILABLE) return code;
    const program::Provider& other = *program::ProviderOf(*fallback);
    if (other.whyNot != nullptr && other.whyNot(why, sizeof why)) {
        std::fprintf(stderr, "kulvo: %s, and %s\n", none, why);
        return 1;
    }
    std::fprintf(stderr, "kulvo: %s: showing the intro in %s\n", none, fallback->fallback);
    return other.run(ProgramEntry, settings, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    os::OpenStandardStreams();
    // The console's character set is settled while this is the only thread.
    host::SettleLocale();
    const program::Screens screens = program::ThisBuild();
    program::Settings settings;
    char message[512];
    switch (program::ParseArguments(argc, argv, screens, &settings, message, sizeof message)) {
        case program::Command::Help: program::PrintUsage(stdout, screens); return 0;
        case program::Command::Version: std::puts("kulvo " KULVO_VERSION); return 0;
        case program::Command::Bad: std::fprintf(stderr, "kulvo: %s\n", message); return 2;
        case program::Command::Run: break;
    }
    try {
        return Show(settings, screens);
    } catch (const std::bad_alloc&) {
        // The host's own memory ran out before the program could start.
        return host::ReportRunError(RUN_ERROR_HEAP_OVERFLOW, nullptr);
    }
}
