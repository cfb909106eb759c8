// What the DOS platform's own files share: a pointer as the segment and offset that DOS and
// the BIOS take, and the hooks of the program's variants.
#pragma once

#include <cstdint>

#include "pc_target.h"

// Run-time error: a stack ran past its bottom.
constexpr uint16_t RUN_ERROR_STACK_OVERFLOW = 202;

// The PSP's paragraph, kept by start.asm.
extern "C" uint16_t PspSegment;

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};
// The pointer's place as a segment and an offset: any pointer of the program, data or heap
// block (pc_target.h).
inline FarAddress FarOf(const void* pointer) {
    return {SegmentOf(pointer), OffsetOf(pointer)};
}

// ---- The run's hooks --------------------------------------------------------------------------
// Where a variant of the program adds steps of its own to the run. Each program links one
// file that defines them all: KULVO.EXE no_hooks.cpp, which adds nothing; KCAPTURE.EXE
// capture.cpp, which saves a chosen frame and the text screen and times the frames.
// Before the intro starts.
void HookStart();
// After a frame has been copied to video memory.
void HookPresented();
// At the end of the process, after the exit procedure: the exit code to end with.
uint8_t HookExitCode(uint8_t code);
// The routine to enter on the timer's interrupt when the intro installs the given one, and
// the intro's routine again given the one entered.
uint32_t HookTimerRoutine(uint32_t routine);
uint32_t HookTimerOwner(uint32_t entered);
// On every read of the input status port (the frame loop's retrace wait).
void HookRetracePoll();
