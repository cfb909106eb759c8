// What the DOS platform's own files share: splitting a pointer of the program's flat segment
// into the segment and offset that DOS and the BIOS take, and the capture variant's hooks.
#pragma once

#include <cstdint>

struct FarAddress {
    uint16_t segment;
    uint16_t offset;  // 0 to 15
};
// The pointer's place as a segment and an offset below 16: any pointer of the program.
FarAddress FarOf(const void* pointer);
// The pointer to the first byte of a paragraph.
void* NearOf(uint16_t segment);

#ifdef KULVO_DOS_CAPTURE
// The capture variant (KCAPTURE.EXE): reads its frame number before the intro starts, saves
// video memory and the colour table after that frame, and the text screen at the end; and it
// times the frames against the timer's ticks.
void CaptureStart();
void CaptureAfterPresent();
// Saves the text screen; returns the exit code to end with: the intro's own, or 1 when a file
// could not be written or the run ended before the frame wanted.
uint8_t CaptureAtExit(uint8_t code);
// Counts the ticks of the intro's timer routine: returns the routine to enter instead of the
// given one, which it calls in turn; CaptureUnwrapTimer gives the intro's routine back.
uint32_t CaptureWrapTimer(uint32_t routine);
uint32_t CaptureUnwrapTimer();
// The frame loop's first look at the retrace bit after a frame ends its drawing.
void CaptureRetracePoll();
#endif
