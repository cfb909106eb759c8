// KULVO.EXE's hooks into the run (platform/dos/dos.h): the plain intro adds nothing at any of
// them. KCAPTURE.EXE links kcapture.cpp in place of this file.
#include "platform/dos/dos.h"

void HookStart() {}

void HookPresented() {}

uint8_t HookExitCode(uint8_t code) {
    return code;
}

uint32_t HookTimerRoutine(uint32_t routine) {
    return routine;
}

uint32_t HookTimerOwner(uint32_t entered) {
    return entered;
}

void HookRetracePoll() {}

void HookTimerData(uint8_t value) {
    (void)value;
}
