// The intro: start-up, the paced frame loop, the bouncing trapezoid, shutdown and the exit box.
#pragma once

#include <cstdint>

#include "display/pixels.h"

// The six trapezoid coordinates, in the order they move and bounce.
enum TrapezoidSide : uint8_t {
    START_COLUMN = 0,
    END_COLUMN = 1,
    START_TOP = 2,
    START_BOTTOM = 3,
    END_TOP = 4,
    END_BOTTOM = 5,
};
constexpr uint8_t TRAPEZOID_COORDINATES = 6;

struct TrapezoidRecord {
    int16_t coordinate[TRAPEZOID_COORDINATES];
    int8_t direction[TRAPEZOID_COORDINATES];
};

constexpr uint16_t PICTURE_ROW_LENGTH = 90;
constexpr uint16_t PICTURE_ROW_COUNT = 290;

extern TrapezoidRecord Trapezoid;
extern uint8_t BounceSpeed;
extern PictureBytes PictureBuffer;

[[noreturn]] void RunIntro();
void StartUp();
// The trapezoid's corners and directions, its speed and the mesh's angles as the first frame
// finds them: the mesh turned START_ANGLE_Y about its vertical axis, the others at 0.
constexpr int16_t START_ANGLE_Y = 530;
void SetStartingMotion();
// For a run that measures a stretch far into the motion, called once frame 1 has been
// presented: the trapezoid moved on to where it stands before frame `frame` and the mesh angle
// one step short of where it stands before frame `angleFrame` (the frame loop advances it
// after the present), then a wait for the next raise of FrameReady, so that the next frame
// starts on a raise of its own as every other frame does. Both frames are 2 or more.
void JumpMotion(uint32_t frame, uint32_t angleFrame);
// The frame loop ends after the frame being drawn, as it does on Esc.
void StopAfterFrame();
void RunFrameLoop();
void DrawFrame();
void MoveTrapezoid();
void ShutDown();
void PrintExitBox();
// The row hook: copies one decoded picture row into the picture buffer.
void DeliverRow(const uint8_t* row, int16_t index, int16_t width);
// The title picture: the picture buffer taken from the heap (run-time error 203 when it cannot
// be) and cleared, so whatever the picture leaves undelivered shows black on every run; then
// the GIF stream at offset of the program's own file decoded into it, its rows handed to sink.
// Returns the loader's status (PICTURE_DECODED and the others of picture/picture.h).
int16_t LoadTitlePicture(int32_t offset, void (*sink)(const uint8_t* row, int16_t index,
                                                      int16_t width) = DeliverRow);

// The exit box as code page 437 text: five lines after one empty line.
constexpr uint8_t EXIT_BOX_LINES = 5;
struct ExitBoxLine {
    const uint8_t* text;
    uint16_t length;
};
ExitBoxLine ExitBoxText(uint8_t line);
