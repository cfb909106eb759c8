// The intro driver: the trapezoid's movement and bounces, the frame loop's pacing, the
// start-up and shutdown orders as the machine sees them, and run-time errors.
#include "driver/intro.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "mesh/mesh.h"
#include "platform/vpc/host.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1'000 * MS;

void StartTrapezoid() {
    const int16_t start[6] = {100, 200, 20, 140, 60, 170};
    for (int k = 0; k < 6; ++k) {
        Trapezoid.coordinate[k] = start[k];
        Trapezoid.direction[k] = +1;
    }
    BounceSpeed = 5;
}

TEST(Trapezoid, FirstFrameAndFirstBounces) {
    StartTrapezoid();
    struct Bounce {
        int side;
        int frame;
        int16_t at;
        int8_t direction;
    };
    const Bounce bounces[] = {
        {END_TOP, 36, 204, -5},     {END_BOTTOM, 56, 2, +5},    {START_TOP, 91, 202, -5},
        {END_COLUMN, 121, 321, -5}, {START_BOTTOM, 136, 4, +5}, {START_COLUMN, 221, 321, -5},
    };
    int firstBounce[6] = {0, 0, 0, 0, 0, 0};
    int16_t bounceValue[6] = {};
    int8_t bounceDirection[6] = {};
    for (int frame = 1; frame <= 240; ++frame) {
        int8_t before[6];
        std::copy(Trapezoid.direction, Trapezoid.direction + 6, before);
        MoveTrapezoid();
        if (frame == 1) {
            const int16_t first[6] = {101, 201, 22, 139, 64, 167};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(Trapezoid.coordinate[k], first[k]) << k;
        }
        for (int k = 0; k < 6; ++k) {
            if (firstBounce[k] == 0 && Trapezoid.direction[k] != before[k]) {
                firstBounce[k] = frame;
                bounceValue[k] = Trapezoid.coordinate[k];
                bounceDirection[k] = Trapezoid.direction[k];
            }
        }
        if (frame == 138) {
            EXPECT_EQ(Trapezoid.coordinate[START_COLUMN], 238);
            EXPECT_EQ(Trapezoid.coordinate[END_COLUMN], 236);
        }
        if (frame == 235) {
            EXPECT_EQ(Trapezoid.coordinate[START_COLUMN], 251);
            EXPECT_EQ(Trapezoid.coordinate[END_COLUMN], 251);
        }
    }
    for (const Bounce& b : bounces) {
        EXPECT_EQ(firstBounce[b.side], b.frame) << "side " << b.side;
        EXPECT_EQ(bounceValue[b.side], b.at) << "side " << b.side;
        EXPECT_EQ(bounceDirection[b.side], b.direction) << "side " << b.side;
    }
}

TEST(Trapezoid, RangesOverALongRun) {
    StartTrapezoid();
    int16_t low[6], high[6];
    std::fill(low, low + 6, INT16_MAX);
    std::fill(high, high + 6, INT16_MIN);
    for (int frame = 0; frame < 100000; ++frame) {
        MoveTrapezoid();
        for (int k = 0; k < 6; ++k) {
            low[k] = std::min(low[k], Trapezoid.coordinate[k]);
            high[k] = std::max(high[k], Trapezoid.coordinate[k]);
        }
    }
    const int16_t expectLow[6] = {1, 1, 2, -2, 4, 2};
    const int16_t expectHigh[6] = {321, 321, 206, 203, 204, 201};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(low[k], expectLow[k]) << k;
        EXPECT_EQ(high[k], expectHigh[k]) << k;
    }
}

TEST(Trapezoid, LimitsAreStrict) {
    const struct {
        int side;
        int16_t value;  // before the move
        int8_t direction;
        int16_t moved;
        int8_t after;
    } cases[] = {
        // Landing exactly on 320, 200 or 5 keeps the direction; one past turns it.
        {START_COLUMN, 319, +1, 320, +1},
        {START_COLUMN, 320, +1, 321, -5},
        {START_TOP, 198, +1, 200, +1},
        {START_TOP, 199, +1, 201, -5},
        {END_COLUMN, 10, -5, 5, -5},
        {END_COLUMN, 9, -5, 4, +5},
        {START_BOTTOM, 12, -5, 5, -5},
        {END_BOTTOM, 10, -5, 1, +5},
        // The direction is assigned, not negated: a coordinate still beyond the limit after
        // turning keeps its new direction.
        {END_TOP, 250, -5, 248, -5},
    };
    for (const auto& c : cases) {
        StartTrapezoid();
        Trapezoid.coordinate[c.side] = c.value;
        Trapezoid.direction[c.side] = c.direction;
        MoveTrapezoid();
        EXPECT_EQ(Trapezoid.coordinate[c.side], c.moved) << c.side << " from " << c.value;
        EXPECT_EQ(Trapezoid.direction[c.side], c.after) << c.side << " from " << c.value;
    }
}

// A whole run of the intro on the headless machine, in virtual time.
struct RunResult {
    int code = -1;
    std::string console;
    std::vector<std::array<int16_t, 6>> trapezoids;  // as each frame was presented
    std::vector<uint64_t> frameHashes;               // each presented frame and its colours
    uint64_t presents = 0;
    uint32_t divisorAfter = 0;
    bool timerVectorRestored = false;
    bool keyboardVectorRestored = false;
    std::vector<uint16_t> biosKeys;
    uint8_t modeAfter = 0;
};

RunResult RunIntroWith(std::vector<host::KeyAt> keys, uint32_t heapLimit = 600 * 1024) {
    static RunResult* current = nullptr;
    RunResult result;
    current = &result;
    host::Options options;
    options.keys = std::move(keys);
    options.console = &result.console;
    options.heapLimit = heapLimit;
    options.onPresent = [](uint64_t, const uint8_t* vram, const uint8_t* palette) {
        std::array<int16_t, 6> t;
        std::copy(Trapezoid.coordinate, Trapezoid.coordinate + 6, t.begin());
        current->trapezoids.push_back(t);
        // FNV-1a over the 64,000 pixels and the 768 colour bytes.
        uint64_t h = 14695981039346656037u;
        const auto fold = [&h](const uint8_t* p, size_t n) {
            for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
        };
        fold(vram, SCREEN_BYTES);
        fold(palette, 768);
        current->frameHashes.push_back(h);
    };
    host::Reset(options);
    // Each run stands for a new process, whose flags start at zero.
    FrameReady = 0;
    QuitRequested = 0;
    result.code = host::Run(ProgramEntry);
    result.presents = host::Presents();
    result.divisorAfter = host::TimerDivisor();
    result.timerVectorRestored = !TimerServiceInstalled() && GetInterruptVector(8).routine;
    result.keyboardVectorRestored = !KeyboardServiceInstalled() && GetInterruptVector(9).routine;
    result.biosKeys = host::BiosKeys();
    result.modeAfter = host::VideoMode();
    current = nullptr;
    return result;
}

std::string ExpectedBox() {
    std::string box = "\n";
    box += "   █" + [] {
        std::string s;
        for (int k = 0; k < 51; ++k) s += "▀";
        return s;
    }() + "█\n";
    box += "   █  ■ Elektronicky obcasnik: Kulvo #2 / Unor--1996 ■ █\n";
    box += "   █  | Kontakt: PalmokBBS:ID-Kulvo(kulvo2@bbs.test) | █\n";
    box += "   █" + [] {
        std::string s;
        for (int k = 0; k < 51; ++k) s += "▄";
        return s;
    }() + "█\n";
    box += std::string(38, ' ') + "█>code:DaLun<█\n";
    return box;
}

TEST(Intro, RunsFromStartToEscAndGivesTheMachineBack) {
    const RunResult r = RunIntroWith({{3 * SECOND, 0x1E}, {3 * SECOND + MS, 0x01}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, ExpectedBox());
    // About 39.25 frames a second, each on its own raise of FrameReady.
    EXPECT_GE(r.presents, 116u);
    EXPECT_LE(r.presents, 119u);
    ASSERT_FALSE(r.trapezoids.empty());
    const std::array<int16_t, 6> first = {101, 201, 22, 139, 64, 167};
    EXPECT_EQ(r.trapezoids[0], first);
    EXPECT_EQ(r.divisorAfter, 65536u);
    EXPECT_TRUE(r.timerVectorRestored);
    EXPECT_TRUE(r.keyboardVectorRestored);
    EXPECT_TRUE(r.biosKeys.empty()) << "a key of the intro reached the system";
    EXPECT_EQ(r.modeAfter, 0x03);
}

TEST(Intro, SameFramesOnEveryRun) {
    const RunResult a = RunIntroWith({{2 * SECOND, 0x01}});
    const RunResult b = RunIntroWith({{2 * SECOND, 0x01}});
    EXPECT_GE(a.presents, 77u);
    EXPECT_EQ(a.presents, b.presents);
    EXPECT_EQ(a.trapezoids, b.trapezoids);
    ASSERT_EQ(a.frameHashes.size(), a.presents);
    EXPECT_EQ(a.frameHashes, b.frameHashes);
    // The frames are not all alike: the test would not see a frame that stood still.
    EXPECT_NE(a.frameHashes.front(), a.frameHashes.back());
}

TEST(Intro, KeysDuringStartUp) {
    const struct {
        const char* what;
        std::vector<host::KeyAt> keys;
        bool framesDrawn;
    } cases[] = {
        // Start-up waits for one retrace while uploading the palette: a key at 1 ms lands there.
        {"Esc held when start-up ends", {{MS, 0x01}}, false},
        {"Esc pressed and released", {{MS, 0x01}, {2 * MS, 0x81}, {SECOND, 0x01}}, true},
        {"Esc then another key", {{MS, 0x01}, {2 * MS, 0x2A}, {SECOND, 0x01}}, true},
    };
    for (const auto& c : cases) {
        const RunResult r = RunIntroWith(c.keys);
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.console, ExpectedBox()) << c.what;
        EXPECT_EQ(r.presents > 0, c.framesDrawn) << c.what;
        if (c.framesDrawn) {
            EXPECT_GE(r.presents, 38u) << c.what;
        }
    }
}

TEST(FrameLoop, ARaiseDuringTheRetraceWaitSurvives) {
    // A raise that falls during the drawing is wiped out by the clear before the retrace
    // wait; one that falls in the wait starts the next frame.
    const struct {
        bool timerInstalled;
        uint8_t expectAfter;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        host::Reset({});
        WorkScreen = AllocateWorkScreen();
        PictureBuffer = static_cast<uint8_t*>(AllocateBlock(PICTURE_BUFFER_BYTES));
        LoadBuiltInMesh();
        BuildAngleTables(ANGLE_TABLE_BITS);
        StartTrapezoid();
        TickCountdown = 0;  // the very next tick raises
        PulseStep = 1;
        PulseLevel = 20;
        if (c.timerInstalled) InstallTimerService(TimerService, 2000);
        FrameReady = 1;
        DrawFrame();
        EXPECT_EQ(FrameReady, c.expectAfter);
        if (c.timerInstalled) RemoveTimerService();
        FrameReady = 0;
    }
}

// A jump after frame 1 leaves the trapezoid where the frames between would have moved it, the
// mesh angle one step short of the frame asked for, and returns on a raise of FrameReady.
TEST(Motion, AJumpGoesOnAsTheFramesBetweenWould) {
    const struct {
        uint32_t frame, angleFrame;
    } cases[] = {{2, 2}, {3, 2}, {700, 700}, {700, 5000}, {4100, 3}, {4500161, 3}};
    for (const auto& c : cases) {
        host::Reset({});
        BuildAngleTables(ANGLE_TABLE_BITS);
        // What frame c.frame finds: the moves of every frame before it.
        SetStartingMotion();
        for (uint32_t k = 1; k < c.frame; ++k) MoveTrapezoid();
        const TrapezoidRecord expected = Trapezoid;
        // And the angle the frame loop advances to frame c.angleFrame's.
        for (uint32_t k = 2; k < c.angleFrame; ++k) AdvanceMeshAngle();
        const int16_t expectedAngle = AngleZ;

        SetStartingMotion();
        MoveTrapezoid();  // frame 1
        TickCountdown = 50;
        InstallTimerService(TimerService, 2000);
        JumpMotion(c.frame, c.angleFrame);
        EXPECT_EQ(FrameReady, 1) << c.frame;
        RemoveTimerService();
        FrameReady = 0;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(Trapezoid.coordinate[k], expected.coordinate[k]) << c.frame << " " << k;
            EXPECT_EQ(Trapezoid.direction[k], expected.direction[k]) << c.frame << " " << k;
        }
        EXPECT_EQ(AngleZ, expectedAngle) << c.angleFrame;
    }
}

TEST(RunTimeError, OutOfMemoryAtStartUpRemovesTheServices) {
    // Room for the angle tables and little else: the work screen block does not fit.
    testing::internal::CaptureStdout();
    const RunResult r = RunIntroWith({}, 32 * 1024);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, 203);
    ASSERT_EQ(out.size(), std::string("Runtime error 203 at 0000:0000.\n").size()) << out;
    EXPECT_EQ(out.substr(0, 21), "Runtime error 203 at ");
    EXPECT_EQ(out[25], ':');
    EXPECT_EQ(out.substr(30), ".\n");
    EXPECT_TRUE(r.keyboardVectorRestored);
    EXPECT_TRUE(r.console.empty());
    EXPECT_EQ(r.presents, 0u);
}

TEST(RunTimeError, WithBothServicesInstalled) {
    host::Reset({});
    testing::internal::CaptureStdout();
    const int code = host::Run([] {
        SetExitProcedure([] {
            if (TimerServiceInstalled()) RemoveTimerService();
            if (KeyboardServiceInstalled()) RemoveKeyboardService();
        });
        InstallKeyboardService();
        InstallTimerService(TimerService, 2000);
        RunError(100);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 100);
    EXPECT_EQ(out.substr(0, 21), "Runtime error 100 at ");
    EXPECT_EQ(host::TimerDivisor(), 65536u);
    EXPECT_FALSE(TimerServiceInstalled());
    EXPECT_FALSE(KeyboardServiceInstalled());
}

void RunIntroOnAFullDisk() {
    setsid();  // no controlling terminal: the console is standard output
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    host::Options options;
    options.keys = {{SECOND, 0x01}};
    host::Reset(options);
    _exit(host::Run(ProgramEntry));
}

TEST(RunTimeError, FailedConsoleWrite) {
    // /dev/full refuses every write, so the first line end of the exit box fails.
    EXPECT_EXIT(RunIntroOnAFullDisk(), testing::ExitedWithCode(101), "");
}

}  // namespace
