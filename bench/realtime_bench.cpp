// The intro in real time on the headless display: frames presented per second (the intro's
// rate is 39.25), raises of FrameReady lost, the system clock's ticks per second (18.2), the
// processor time the whole virtual PC takes, as a share of one core, and how often its threads
// (the program's and the timer's) go to sleep and wake again.
// Usage: realtime_bench [SECONDS]   (10 by default)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver/interrupt_services.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

namespace {

double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times a thread gave up the processor of its own accord: each is a sleep and a wake.
long Sleeps(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// The timer routine's countdown, seen from the timer's own interrupt: the bench puts a routine
// of its own in front of the intro's (once the intro has installed it) that runs the intro's
// and then notes the ticks it has served and the countdown they left, packed in one word so
// that the frame hook reads both at one moment. Reading the countdown from the frame hook
// directly would race with the timer thread that writes it.
InterruptVector IntroTimer{nullptr};
uint64_t TicksSeen = 0;  // only in the interrupt
std::atomic<uint64_t> TickState{0};

void TimerWatch() {
    CallInterruptHandler(IntroTimer);
    ++TicksSeen;
    TickState.store(TicksSeen << 8 | TickCountdown, std::memory_order_release);
}

std::atomic<uint64_t> Frames{0};
std::atomic<uint64_t> FirstFrame{0};
std::atomic<uint64_t> FirstFrameTicks{0};
std::atomic<uint64_t> LastFrameTicks{0};
using Clock = std::chrono::steady_clock;
Clock::time_point FirstFrameAt;
Clock::time_point LastFrameAt;
// When frames were presented, as against when the raises that started them fell. Counted from
// the frame a second in, after the start-up's slower first frames.
constexpr uint64_t FIRST_TIMED_PRESENT = 40;
Clock::time_point FirstPresentAt;
Clock::time_point LastPresentAt;

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    host::Options options;
    options.realtime = true;
    std::string console;
    options.console = &console;
    options.onPresent = [](uint64_t frame, const uint8_t*, const uint8_t*) {
        if (frame == 1) {
            // The intro's timer routine is in place by its first frame.
            IntroTimer = GetInterruptVector(8);
            SetInterruptVector(8, {TimerWatch});
            return;
        }
        // The tick on which the raise that started this frame fell: the countdown has run
        // down from 50 since then.
        const uint64_t state = TickState.load(std::memory_order_acquire);
        const uint64_t sinceRaise = 50u - (state & 0xFF);
        if ((state >> 8) <= sinceRaise) return;  // that raise fell before the watch went in
        const uint64_t raiseTick = (state >> 8) - sinceRaise;
        // When that raise fell, at the programmed rate: frames are timed from their raises,
        // not from the retrace they were presented at.
        const Clock::time_point raiseAt =
            Clock::now() - std::chrono::nanoseconds(sinceRaise * 596'000'000'000ull / 1193182);
        const Clock::time_point presentedAt = Clock::now();
        if (FirstFrameTicks == 0) {
            FirstFrame = frame;
            FirstFrameAt = raiseAt;
            FirstFrameTicks = raiseTick;
        }
        LastFrameAt = raiseAt;
        if (frame == FIRST_TIMED_PRESENT) FirstPresentAt = presentedAt;
        LastPresentAt = presentedAt;
        LastFrameTicks = raiseTick;
        Frames = frame;
    };
    const long programSleepsStart = Sleeps(RUSAGE_THREAD);  // the program runs on this thread
    const long sleepsStart = Sleeps(RUSAGE_SELF);
    host::Reset(options);
    const double cpuStart = CpuSeconds();
    const auto wallStart = Clock::now();
    // The system clock ticks only 18.2 times a second, so counting them between two instants
    // is off by up to one tick; instead note when each tick is first seen (looking every
    // 10 ms) and time the first and last of them. This thread's own processor time is left out
    // of the intro's.
    double monitorCpu = 0;
    long monitorSleeps = 0;
    uint64_t clockTicks = 0;
    double clockSeconds = 0;
    std::thread stopper([&] {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        uint32_t last = host::BiosTicks();
        Clock::time_point firstChange{}, lastChange{};
        uint64_t changes = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const uint32_t now = host::BiosTicks();
            if (now == last || Frames == 0) continue;
            if (changes == 0) firstChange = Clock::now();
            changes += changes == 0 ? 1 : now - last;
            lastChange = Clock::now();
            last = now;
        }
        clockTicks = changes > 0 ? changes - 1 : 0;
        clockSeconds = std::chrono::duration<double>(lastChange - firstChange).count();
        monitorCpu = CpuSeconds(RUSAGE_THREAD);
        monitorSleeps = Sleeps(RUSAGE_THREAD);
        host::RequestQuit();
    });
    const int code = host::Run(ProgramEntry);
    const long programSleeps = Sleeps(RUSAGE_THREAD) - programSleepsStart;
    stopper.join();
    // Whatever else slept is the timer thread's, now ended and counted in the process's.
    const long timerSleeps = Sleeps(RUSAGE_SELF) - sleepsStart - programSleeps - monitorSleeps;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart - monitorCpu;
    // From the raise that started the first frame to the one that started the last.
    const double running = std::chrono::duration<double>(LastFrameAt - FirstFrameAt).count();
    const uint64_t ticks = LastFrameTicks - FirstFrameTicks;
    const uint64_t frames = Frames - FirstFrame;  // after the first timed one
    // Raises between the first timed frame's and the last frame's.
    const uint64_t raises = (ticks + 25) / 51;
    std::printf("exit code            %d\n", code);
    // The intro's whole work includes warping its title: a bench without it would flatter.
    std::printf("picture              %u x %u\n", LastImageInfo.Width, LastImageInfo.Height);
    std::printf("frames per second    %.3f   (target 39.25 +- 0.1)\n",
                static_cast<double>(frames) / running);
    std::printf("presented per second %.3f\n",
                static_cast<double>(Frames - FIRST_TIMED_PRESENT) /
                    std::chrono::duration<double>(LastPresentAt - FirstPresentAt).count());
    std::printf("raises lost          %lld   of %llu\n",
                static_cast<long long>(raises) - static_cast<long long>(frames),
                static_cast<unsigned long long>(raises));
    std::printf("system clock ticks/s %.3f   (target 18.2 +- 0.05)\n",
                static_cast<double>(clockTicks) / clockSeconds);
    std::printf("timer ticks/s        %.1f\n", static_cast<double>(ticks) / running);
    std::printf("cpu                  %.2f %% of one core   (target under 2 %%)\n",
                100.0 * cpu / wall);
    std::printf("wakes per second     program %.1f, timer thread %.1f\n",
                static_cast<double>(programSleeps) / wall, static_cast<double>(timerSleeps) / wall);
    return code;
}
