// Quit signals on POSIX: SIGINT, SIGTERM and SIGHUP ask the program to end; the first look at
// each tells whether it was ignored at start (nohup, a background job) and must stay so.
#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/os/os.h"

namespace {

// When the first quit signal came, in CLOCK_MONOTONIC nanoseconds; 0 before it.
std::atomic<int64_t> firstSignalAt{0};
std::atomic<void (*)()> quitHandler{nullptr};
std::atomic<void (*)()> forcedEndRoutine{nullptr};
constexpr int64_t SIGNAL_REPEAT_NS = 1'000'000'000;

int64_t MonotonicNs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void OnSignal(int signal) {
    const int64_t now = MonotonicNs();
    int64_t first = 0;
    if (firstSignalAt.compare_exchange_strong(first, now)) {
        if (void (*const onQuit)() = quitHandler.load()) onQuit();
        return;
    }
    // A signal repeated a second or more later ends the process the ordinary way, in case the
    // program is stuck. One that follows at once is the same request sent twice (coreutils'
    // timeout sends it to the process and then to its group) and must not cut the exit short.
    if (now - first >= SIGNAL_REPEAT_NS) {
        if (void (*const putBack)() = forcedEndRoutine.load()) putBack();
        std::signal(signal, SIG_DFL);
        raise(signal);
    }
}

}  // namespace

namespace os {

void InstallQuitSignals(void (*onQuit)()) {
    quitHandler = onQuit;
    // A signal that was ignored when the process started (nohup, a background job) was meant
    // to be ignored, and stays so; what the first look found holds for every later run.
    static constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};
    static const auto ignoredAtStart = [] {
        std::array<bool, 3> ignored{};
        for (int k = 0; k < 3; ++k) {
            struct sigaction current {};
            ignored[k] =
                sigaction(SIGNALS[k], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        }
        return ignored;
    }();
    for (int k = 0; k < 3; ++k) {
        if (!ignoredAtStart[k]) std::signal(SIGNALS[k], OnSignal);
    }
}

void ForgetQuitSignals() {
    firstSignalAt = 0;
}

void SetForcedEndRoutine(void (*routine)()) {
    forcedEndRoutine = routine;
}

}  // namespace os
