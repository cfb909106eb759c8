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
// video memory and the colour table after that frame, and the text screen at the end.
void CaptureStart();
void CaptureAfterPresent();
void CaptureAtExit();
#endif
