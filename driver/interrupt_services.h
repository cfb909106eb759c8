// The intro's own timer and keyboard interrupt routines: frame pacing, the pulse of the mesh
// colour, the system clock kept at its pace, and Esc caught before the system sees any key.
#pragma once

#include <cstdint>

#include "display/pixels.h"
#include "platform/pc.h"

constexpr uint16_t TIMER_RATE = 2000;
// The timer's input clock in Hz as the divisor is computed from it: TimerDivisor is its integer
// quotient by the rate (596 for 2,000).
constexpr uint32_t DIVISOR_CLOCK_HZ = 1193181;
// FrameReady rises when the countdown, reloaded with this, has run out: every 51st tick.
constexpr uint8_t COUNTDOWN_RELOAD = 50;
// A frame's length in timer input clocks at TIMER_RATE: 51 ticks of 596 (25.5 ms).
constexpr uint32_t FRAME_INPUT_CLOCKS = (COUNTDOWN_RELOAD + 1u) * (DIVISOR_CLOCK_HZ / TIMER_RATE);
// The red level of the pulse colour turns back at these.
constexpr uint8_t PULSE_LOW = 10;
constexpr uint8_t PULSE_HIGH = 45;

extern SharedFlag FrameReady;
extern SharedFlag QuitRequested;

extern uint8_t TickCountdown;
extern uint8_t PulseLevel;
extern int8_t PulseStep;
extern int16_t PulseDelay;
extern int32_t TimerDivisor;
extern int32_t ClockAccumulator;
extern InterruptVector SavedTimerVector;
extern InterruptVector SavedKeyboardVector;

void InstallKeyboardService();
void InstallTimerService(InterruptRoutine handler, uint16_t rate);
void RemoveTimerService();
void RemoveKeyboardService();
void TimerService();
void KeyboardService();

// Whether vector 8 or vector 9 holds the intro's own routine right now.
bool TimerServiceInstalled();
bool KeyboardServiceInstalled();
