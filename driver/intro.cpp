// RunIntro and its sequences. Start-up brings the parts up in a fixed order, the frame loop
// draws one frame for every raise of FrameReady it sees, and shutdown gives the clock, the
// screen and the keyboard back in the reverse order.
#include "driver/intro.h"

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "mesh/mesh.h"
#include "picture/picture.h"
#include "platform/pc.h"

TrapezoidRecord Trapezoid = {};
uint8_t BounceSpeed = 0;
PictureBytes PictureBuffer = nullptr;

static constexpr int16_t TRAPEZOID_START[TRAPEZOID_COORDINATES] = {100, 200, 20, 140, 60, 170};
static constexpr int16_t TRAPEZOID_EXTRA[TRAPEZOID_COORDINATES] = {0, 0, +1, -2, +3, -4};
static constexpr int16_t TRAPEZOID_LIMIT[TRAPEZOID_COORDINATES] = {320, 320, 200, 200, 200, 200};

// Runs on every end of the process. A run-time error can stop the intro with its services
// still in place; they must not outlive it.
static void GiveMachineBack() {
    if (TimerServiceInstalled()) RemoveTimerService();
    if (KeyboardServiceInstalled()) RemoveKeyboardService();
}

void RunIntro() {
    SetExitProcedure(GiveMachineBack);
    StartUp();
    RunFrameLoop();
    ShutDown();
    PrintExitBox();
    ExitProcess(0);
}

void StartUp() {
    TickCountdown = 50;
    InstallKeyboardService();
    LoadBuiltInMesh();
    PulseStep = +1;
    PulseLevel = 20;
    PulseDelay = 0;
    WorkScreen = AllocateWorkScreen();
    AngleX = 0;
    AngleY = 0;
    AngleZ = 0;
    BuildAngleTables(ANGLE_TABLE_BITS);
    // The intro runs whatever the loader managed: its status is not looked at.
    (void)LoadTitlePicture(PICTURE_OFFSET);
    SetVideoMode(1);
    UploadPalette(Palette, 256, 0);
    SetStartingMotion();
    InstallTimerService(TimerService, TIMER_RATE);
}

void SetStartingMotion() {
    for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k) {
        Trapezoid.coordinate[k] = TRAPEZOID_START[k];
        Trapezoid.direction[k] = +1;
    }
    BounceSpeed = 5;
    AngleY = START_ANGLE_Y;
    AngleX = 0;
    AngleZ = 0;
}

// One coordinate's move of a frame. The coordinate keeps the value that crossed the limit and
// turns back in the next frame.
static void MoveCoordinate(uint8_t k, int8_t speed) {
    Trapezoid.coordinate[k] =
        static_cast<int16_t>(Trapezoid.coordinate[k] + Trapezoid.direction[k] + TRAPEZOID_EXTRA[k]);
    if (Trapezoid.coordinate[k] > TRAPEZOID_LIMIT[k]) Trapezoid.direction[k] = -speed;
    if (Trapezoid.coordinate[k] < speed) Trapezoid.direction[k] = speed;
}

// The moves a coordinate makes one by one before its cycle is looked for: by then it has turned
// at both ends (limits up to 320, at least 1 a frame) and runs in the cycle.
static constexpr uint32_t SETTLING_MOVES = 1024;

void JumpMotion(uint32_t frame, uint32_t angleFrame) {
    // Each coordinate moves on its own, and once it is back where it was (and heading the same
    // way) it repeats: whole rounds of that cycle are left out. Millions of frames then take a
    // few thousand moves, which matters on a slow machine.
    const int8_t speed = static_cast<int8_t>(BounceSpeed);
    const uint32_t moves = frame - 2;
    for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k) {
        uint32_t done = 0;
        for (; done < moves && done < SETTLING_MOVES; ++done) MoveCoordinate(k, speed);
        const int16_t coordinate = Trapezoid.coordinate[k];
        const int8_t direction = Trapezoid.direction[k];
        uint32_t cycle = 0;
        while (done < moves) {
            MoveCoordinate(k, speed);
            ++done;
            ++cycle;
            if (Trapezoid.coordinate[k] == coordinate && Trapezoid.direction[k] == direction) break;
        }
        for (uint32_t left = done < moves ? (moves - done) % cycle : 0; left > 0; --left) {
            MoveCoordinate(k, speed);
        }
    }
    AngleZ = static_cast<int16_t>((angleFrame - 2) * ANGLE_STEP & AngleMask);
    FrameReady = 0;
    while (FrameReady == 0) WaitForInterrupt();
}

void StopAfterFrame() {
    QuitRequested = 1;
}

void RunFrameLoop() {
    for (;;) {
        if (FrameReady != 0) DrawFrame();
        if (QuitRequested != 0) return;
        // Both flags change only in interrupts: sleep until the next one instead of spinning.
        if (FrameReady == 0) WaitForInterrupt();
    }
}

void DrawFrame() {
    // Only the warp and the fill draw into the work screen, so clearing what they drew in the
    // frame before leaves it as ClearScreen would.
    ClearDrawnArea(WorkScreen);
    MoveTrapezoid();
    const int16_t* c = Trapezoid.coordinate;
    DrawPictureWarp(c[START_COLUMN], c[START_TOP], c[START_BOTTOM], c[END_COLUMN], c[END_TOP],
                    c[END_BOTTOM], PICTURE_ROW_LENGTH, PICTURE_ROW_COUNT, PictureBuffer,
                    WorkScreen);
    RenderMesh();
    // A raise that came while drawing is wiped out here; one during the wait below survives.
    FrameReady = 0;
    WaitRetrace();
    PresentScreen(WorkScreen);
    AdvanceMeshAngle();
}

void MoveTrapezoid() {
    const int8_t speed = static_cast<int8_t>(BounceSpeed);
    for (uint8_t k = 0; k < TRAPEZOID_COORDINATES; ++k) MoveCoordinate(k, speed);
}

void ShutDown() {
    RemoveTimerService();
    SetVideoMode(0);
    RemoveKeyboardService();
}

void PrintExitBox() {
    // The console is checked after every line end.
    for (uint8_t line = 0; line <= EXIT_BOX_LINES; ++line) {
        ExitBoxLine text = line == 0 ? ExitBoxLine{nullptr, 0} : ExitBoxText(line);
        uint16_t error = ConsoleWriteLine(text.text, text.length);
        if (error != 0) RunError(error);
    }
}

int16_t LoadTitlePicture(int32_t offset,
                         void (*sink)(const uint8_t* row, int16_t index, int16_t width)) {
    PictureBuffer = static_cast<PictureBytes>(AllocateBlock(PICTURE_BUFFER_BYTES));
    if (PictureBuffer == nullptr) RunError(RUN_ERROR_HEAP_OVERFLOW);
    ClearPicture(PictureBuffer);
    RowSink = sink;
    return LoadAttachedPicture(ProgramPath(), offset);
}

void DeliverRow(const uint8_t* row, int16_t index, int16_t width) {
    const uint16_t w = static_cast<uint16_t>(width);
    const uint32_t offset = static_cast<uint32_t>(static_cast<uint16_t>(index)) * w;
    // A row the stream names beyond the buffer (surplus rows of a stream that has more pixels
    // than its descriptor declares, or an interlace pass starting past a short picture's end)
    // is dropped rather than written over anything.
    if (offset + w > PICTURE_BUFFER_BYTES) return;
    CopyIntoPicture(PictureBuffer, static_cast<uint16_t>(offset), row, w);
}

void ProgramEntry() {
    RunIntro();
}
