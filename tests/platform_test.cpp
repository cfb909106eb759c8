// The virtual PC's devices and interrupt path: the timer's schedule, the interrupt
// controller's ordering, the keyboard controller, the colour table, and a real-time run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/host.h"

namespace {

constexpr uint64_t SECOND = 1'000'000'000;

uint64_t Ticks = 0;
void CountingClock() {
    ++Ticks;
    PortOut(0x20, 0x20);
}

TEST(IntervalTimer, KeepsItsRateWithoutDrift) {
    const struct {
        uint16_t divisor;  // as programmed; 0 counts 65,536
        uint64_t seconds;
        uint64_t ticks;  // floor(seconds * 1,193,182 / divisor)
    } cases[] = {
        {0, 3600, 65543},
        {596, 60, 120118},
        {1193, 10, 10001},
        {18, 1, 66287},
    };
    for (const auto& c : cases) {
        host::Reset({});
        SetInterruptVector(8, {CountingClock});
        PortOut(0x43, 0x34);
        PortOut(0x40, static_cast<uint8_t>(c.divisor & 0xFF));
        PortOut(0x40, static_cast<uint8_t>(c.divisor >> 8));
        Ticks = 0;
        host::Advance(c.seconds * SECOND);
        EXPECT_EQ(Ticks, c.ticks) << c.divisor;
    }
}

TEST(IntervalTimer, SystemClockRunsAt18Point2PerSecond) {
    host::Reset({});
    host::Advance(100 * SECOND);
    EXPECT_EQ(host::BiosTicks(), 1820u);  // 100 * 1,193,182 / 65,536 = 1820.6
}

// Records the order in which handlers start and end.
std::string Trace;
void TimerRecordingKeyPress() {
    Trace += "T(";
    host::PressKey(0x1E);  // a key interrupt while the timer's is being served
    Trace += ")";
    PortOut(0x20, 0x20);
}
void KeyboardRecording() {
    Trace += "K(" + std::to_string(PortIn(0x60)) + ")";
    PortOut(0x20, 0x20);
}
void TimerWithoutEoi() {
    Trace += "t";
}

TEST(InterruptController, HandlersNeverNest) {
    host::Reset({});
    SetInterruptVector(8, {TimerRecordingKeyPress});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    host::Advance(SECOND / 18);  // one tick at the default rate
    EXPECT_EQ(Trace, "T()K(30)");
}

TEST(InterruptController, ALineWaitsForTheEndOfItsInterrupt) {
    host::Reset({});
    SetInterruptVector(8, {TimerWithoutEoi});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    host::Advance(SECOND);  // 18 ticks, but without an end of interrupt only one is served
    host::PressKey(0x10);   // and the keyboard, of lower priority, is held off too
    EXPECT_EQ(Trace, "t");
    // Once it ends, the tick that waited comes first, then the keyboard's event.
    SetInterruptVector(8, {CountingClock});
    Ticks = 0;
    PortOut(0x20, 0x20);
    host::PressKey(0x11);
    EXPECT_EQ(Ticks, 1u);
    EXPECT_EQ(Trace, "tK(16)K(17)");
}

TEST(KeyboardController, DeliversCodesInOrderOneInterruptEach) {
    host::Reset({});
    SetInterruptVector(9, {KeyboardRecording});
    Trace.clear();
    for (uint8_t code : {0xE0, 0x48, 0xE0, 0xC8, 0x01}) host::PressKey(code);
    EXPECT_EQ(Trace, "K(224)K(72)K(224)K(200)K(1)");
    EXPECT_EQ(host::EndOfInterrupts(), 5u);
}

TEST(ColourTable, IndexAdvancesAfterEveryThirdByte) {
    host::Reset({});
    PortOut(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 0x7F, 8, 9}) PortOut(0x3C9, v);
    const uint8_t* dac = host::DacLevels();
    EXPECT_EQ(dac[254 * 3 + 0], 1);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
    // The index wraps from 255 to 0, and levels keep their low six bits.
    EXPECT_EQ(dac[0], 0x3F);
    EXPECT_EQ(dac[2], 9);
}

TEST(Heap, RefusesBlocksBeyondItsLimit) {
    host::Options options;
    options.heapLimit = 100000;
    host::Reset(options);
    void* a = AllocateBlock(64016);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(AllocateBlock(64000), nullptr);
    ReleaseBlock(a, 64016);
    EXPECT_NE(AllocateBlock(64000), nullptr);
    EXPECT_EQ(host::HeapInUse(), 64000u);
}

TEST(Heap, ATableOfBlocksThatFillsUpIsAHeapThatCannotSupply) {
    host::Options options;
    options.heapLimit = 600u * 1024u;
    host::Reset(options);
    std::vector<void*> taken;
    for (void* block; (block = AllocateBlock(1)) != nullptr;) taken.push_back(block);
    ASSERT_FALSE(taken.empty());
    EXPECT_LT(host::HeapInUse(), options.heapLimit);  // refused by the table, not the limit
    // A block given back makes room for the next one; any order of release is fine.
    ReleaseBlock(taken.front(), 1);
    EXPECT_NE(AllocateBlock(1), nullptr);
    for (size_t k = taken.size(); k-- > 1;) ReleaseBlock(taken[k], 1);
    EXPECT_EQ(host::HeapInUse(), 1u);
}

TEST(Process, HostOutOfMemoryIsRunTimeError203) {
    host::Reset({});
    static int calls = 0;
    calls = 0;
    ::testing::internal::CaptureStdout();
    const int code = host::Run([] {
        SetExitProcedure([] { ++calls; });
        throw std::bad_alloc();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 203);
    EXPECT_EQ(calls, 1);  // the machine is given back first, as for every run-time error
    EXPECT_EQ(out.rfind("Runtime error 203 at ", 0), 0u) << out;
}

TEST(Process, ExitRunsTheExitProcedureOnce) {
    host::Reset({});
    static int calls = 0;
    calls = 0;
    const int code = host::Run([] {
        SetExitProcedure([] {
            ++calls;
            ExitProcess(9);  // an exit inside the exit procedure does not come back to it
        });
        ExitProcess(3);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 9);
}

// Runs a program with standard output and standard error redirected to the given files, and
// gives back its exit code and what reached each.
struct Outputs {
    int code;
    std::string out, err;
};
Outputs RunRedirected(void (*program)(), const char* stdoutPath) {
    char errPath[] = "/tmp/kulvo-platform-test-XXXXXX";
    const int errFd = mkstemp(errPath);
    const int outFd = open(stdoutPath, O_WRONLY);
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    host::Reset({});
    Outputs result{host::Run(program), "", ""};
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(outFd);
    auto slurp = [](const char* path) {
        std::string text;
        if (FILE* f = std::fopen(path, "r")) {
            char buffer[256];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    result.err = slurp(errPath);
    if (std::string(stdoutPath) != "/dev/full") result.out = slurp(stdoutPath);
    close(errFd);
    unlink(errPath);
    return result;
}

bool IsReport(const std::string& text, const char* code) {
    const std::string start = std::string("Runtime error ") + code + " at ";
    return text.rfind(start, 0) == 0 && text.size() == start.size() + 11 && text.back() == '\n';
}

TEST(Process, AReportThatStandardOutputRefusesGoesToStandardError) {
    const Outputs run = RunRedirected([] { RunError(203); }, "/dev/full");
    EXPECT_EQ(run.code, 203);
    EXPECT_TRUE(IsReport(run.err, "203")) << run.err;
}

TEST(Process, TheHostRunningOutOfMemoryIsAHeapOverflow) {
    char outPath[] = "/tmp/kulvo-platform-test-XXXXXX";
    close(mkstemp(outPath));
    const Outputs run = RunRedirected([] { throw std::bad_alloc(); }, outPath);
    unlink(outPath);
    EXPECT_EQ(run.code, 203);
    EXPECT_TRUE(IsReport(run.out, "203")) << run.out;
    EXPECT_EQ(run.err, "");
}

// ---- DOS files ----------------------------------------------------------------------------

class DosFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kulvo-dos-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        host::Reset({});
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

// Only regular files open, as on DOS; a FIFO without a writer must not hold the open up (the
// alarm ends the test program if it does).
TEST_F(DosFiles, OnlyRegularFilesOpen) {
    const std::string file = dir + "/PIC.GIF";
    const std::string fifo = dir + "/FIFO.GIF";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("GIF87a", f);
    std::fclose(f);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), (dir + "/LINK.GIF").c_str()), 0);
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {file, true},
        {dir + "/LINK.GIF", true},
        {dir, false},
        {fifo, false},
        {"/dev/null", false},
        {"/dev/zero", false},
        {dir + "/NONE.GIF", false},
    };
    alarm(10);
    for (const auto& c : cases) {
        DosFile handle{-1};
        EXPECT_EQ(OpenFile(c.path.c_str(), &handle), c.opens) << c.path;
        if (!c.opens) continue;
        char bytes[6];
        EXPECT_EQ(ReadFile(handle, bytes, 6), 6u);
        EXPECT_EQ(std::string(bytes, 6), "GIF87a");
        CloseFile(handle);
    }
    alarm(0);
}

TEST_F(DosFiles, AHandleThatIsNotOpenIsAHostFailure) {
    for (int32_t handle : {-1, 3, 16, 100000}) {
        EXPECT_EXIT(SeekFile(DosFile{handle}, 0), ::testing::ExitedWithCode(70), "not open")
            << handle;
    }
}

// The program side of a real-time run: the timer at 2,000 ticks a second, halting between
// interrupts until a key ends it.
std::atomic<int> RealtimeTicks{0};
SharedFlag RealtimeQuit{0};
void RealtimeTimer() {
    ++RealtimeTicks;
    PortOut(0x20, 0x20);
}
void RealtimeKeyboard() {
    RealtimeQuit = PortIn(0x60) == 0x01 ? 1 : 0;
    PortOut(0x20, 0x20);
}
void RealtimeProgram() {
    SetInterruptVector(9, {RealtimeKeyboard});
    SetInterruptVector(8, {RealtimeTimer});
    PortOut(0x43, 0x34);
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    while (RealtimeQuit == 0) WaitForInterrupt();
    PortOut(0x43, 0x34);
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, SignalsEndTheProgramAsEscDoes) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        host::Options options;
        options.realtime = true;
        host::Reset(options);
        RealtimeTicks = 0;
        RealtimeQuit = 0;
        std::thread sender([signal] {
            while (RealtimeTicks < 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Sent twice at once, as coreutils' timeout does: still one orderly end.
            std::raise(signal);
            std::raise(signal);
        });
        EXPECT_EQ(host::Run(RealtimeProgram), 0);
        sender.join();
        EXPECT_GE(RealtimeTicks, 200);
        EXPECT_EQ(host::TimerDivisor(), 65536u);
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

// A real-time run long enough for the timer thread to learn when ticks show something (a flag
// raised every 51st tick, a colour table change every 102nd) and to sleep between them: every
// tick is still served in order and none before its time, and a key is served only after the
// ticks that fell due before it.
constexpr uint64_t TICK_NS_FLOOR = 596 * SECOND / 1193182;  // a tick at divisor 596, rounded down
std::vector<uint64_t> ServedAt;
uint64_t LoadedBefore = 0;  // a moment no later than the divisor's load
uint64_t TicksBeforeKey = 0;
SharedFlag Raised{0};
SharedFlag KeySeen{0};
void ShowingTimer() {
    ServedAt.push_back(host::Now());
    if (ServedAt.size() % 51 == 0) Raised = 1;
    if (ServedAt.size() % 102 == 0) {
        PortOut(0x3C8, 250);
        PortOut(0x3C9, static_cast<uint8_t>(ServedAt.size() / 102 % 64));
    }
    PortOut(0x20, 0x20);
}
void CountingKeyboard() {
    if (PortIn(0x60) == 0x01) {
        TicksBeforeKey = ServedAt.size();
        KeySeen = 1;
    }
    PortOut(0x20, 0x20);
}
void ShowingProgram() {
    SetInterruptVector(9, {CountingKeyboard});
    SetInterruptVector(8, {ShowingTimer});
    PortOut(0x43, 0x34);
    LoadedBefore = host::Now();
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    while (KeySeen == 0) {
        Raised = 0;
        WaitForInterrupt();
    }
    PortOut(0x43, 0x34);
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, TicksInOrderNoneEarlyAndBeforeALaterKey) {
    host::Options options;
    options.realtime = true;
    host::Reset(options);
    ServedAt.clear();
    ServedAt.reserve(8000);
    KeySeen = 0;
    uint64_t pressedAt = 0;
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        pressedAt = host::Now();
        host::PressKey(0x01);
    });
    EXPECT_EQ(host::Run(ShowingProgram), 0);
    presser.join();
    host::Reset(host::Options{});  // the timer thread stops: its handler is still installed
    ASSERT_GT(ServedAt.size(), 1000u);
    for (size_t k = 0; k < ServedAt.size(); ++k) {
        // Tick k + 1 falls due no earlier than (k + 1) tick periods after the load.
        ASSERT_GE(ServedAt[k], LoadedBefore + (k + 1) * TICK_NS_FLOOR) << "tick " << k + 1;
        if (k > 0) {
            ASSERT_GE(ServedAt[k], ServedAt[k - 1]) << "tick " << k + 1;
        }
    }
    // Every tick due by the press, measured from a moment after the load, came before the key.
    const uint64_t loadedAfter = LoadedBefore + SECOND / 1000;
    if (pressedAt > loadedAfter) {
        EXPECT_GE(TicksBeforeKey, (pressedAt - loadedAfter) / (TICK_NS_FLOOR + 1));
    }
}

// A program that looks at a flag only now and then, between stretches of work that neither
// halt nor look: each look comes after every tick that fell due before it, and the ticks due at
// 2,000 a second are all served at that rate before the divisor changes.
std::atomic<uint64_t> BusyTicks{0};
void BusyTimer() {
    ++BusyTicks;
    PortOut(0x20, 0x20);
}
SharedFlag BusyFlag{0};
struct BusyLook {
    uint64_t at;     // a moment before the look
    uint64_t ticks;  // served by the look
};
std::vector<BusyLook> BusyLooks;
uint64_t BusyLoadedAfter = 0;  // a moment no earlier than the divisor's load
BusyLook BeforeChange{};
void Work(uint64_t ns) {
    const uint64_t until = host::Now() + ns;
    while (host::Now() < until) {
    }
}
void BusyProgram() {
    SetInterruptVector(8, {BusyTimer});
    PortOut(0x43, 0x34);
    PortOut(0x40, 0x54);
    PortOut(0x40, 0x02);
    BusyLoadedAfter = host::Now();
    for (int k = 0; k < 20; ++k) {
        Work(3 * SECOND / 1000);
        const uint64_t at = host::Now();
        const uint8_t seen = BusyFlag;
        (void)seen;
        BusyLooks.push_back({at, BusyTicks});
    }
    Work(3 * SECOND / 1000);
    BeforeChange.at = host::Now();
    PortOut(0x43, 0x34);
    BeforeChange.ticks = BusyTicks;
    PortOut(0x40, 0);
    PortOut(0x40, 0);
    ExitProcess(0);
}

TEST(Realtime, ALookAtAFlagOrANewDivisorComesAfterEveryTickDueBeforeIt) {
    host::Options options;
    options.realtime = true;
    host::Reset(options);
    BusyTicks = 0;
    BusyLooks.clear();
    BusyLooks.reserve(20);
    EXPECT_EQ(host::Run(BusyProgram), 0);
    host::Reset(host::Options{});  // the timer thread stops: its handler is still installed
    ASSERT_EQ(BusyLooks.size(), 20u);
    const auto due = [](uint64_t at) { return (at - BusyLoadedAfter) / (TICK_NS_FLOOR + 1); };
    for (size_t k = 0; k < BusyLooks.size(); ++k) {
        EXPECT_GE(BusyLooks[k].ticks, due(BusyLooks[k].at)) << "look " << k;
    }
    EXPECT_GE(BeforeChange.ticks, due(BeforeChange.at));
    EXPECT_EQ(host::TimerDivisor(), 65536u);
}

}  // namespace
