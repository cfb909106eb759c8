// Interrupt 8 and 9 routines. Both run with interrupts disabled from entry to return, touch
// only their own state, the two flags and the ports, and never call into the rest of the intro.
#include "driver/interrupt_services.h"

static constexpr uint8_t CLOCK_VECTOR = 0x08;
static constexpr uint8_t KEYBOARD_VECTOR = 0x09;
static constexpr uint8_t TIMER_MODE_RATE_GENERATOR = 0x34;  // channel 0, low then high, mode 2
static constexpr uint8_t ESC_PRESSED = 0x01;
static constexpr int32_t CLOCK_PERIOD = 65536;  // input periods per tick of the system clock
static constexpr int16_t PULSE_DELAY_BOUND = 100;

SharedFlag FrameReady{0};
SharedFlag QuitRequested{0};

uint8_t TickCountdown = 0;
uint8_t PulseLevel = 0;
int8_t PulseStep = 0;
int16_t PulseDelay = 0;
int32_t TimerDivisor = 0;
int32_t ClockAccumulator = 0;
InterruptVector SavedTimerVector = {nullptr};
InterruptVector SavedKeyboardVector = {nullptr};

void InstallKeyboardService() {
    SavedKeyboardVector = GetInterruptVector(KEYBOARD_VECTOR);
    SetInterruptVector(KEYBOARD_VECTOR, {KeyboardService});
}

void RemoveKeyboardService() {
    SetInterruptVector(KEYBOARD_VECTOR, SavedKeyboardVector);
}

void InstallTimerService(InterruptRoutine handler, uint16_t rate) {
    ClockAccumulator = 0;
    TimerDivisor = static_cast<int32_t>(DIVISOR_CLOCK_HZ / rate);
    SavedTimerVector = GetInterruptVector(CLOCK_VECTOR);
    // The new handler goes in before the rate changes: a tick in between is just a tick.
    SetInterruptVector(CLOCK_VECTOR, {handler});
    PortOut(TIMER_CONTROL_PORT, TIMER_MODE_RATE_GENERATOR);
    PortOut(TIMER_DATA_PORT, static_cast<uint8_t>(TimerDivisor & 0xFF));
    PortOut(TIMER_DATA_PORT, static_cast<uint8_t>((TimerDivisor >> 8) & 0xFF));
}

void RemoveTimerService() {
    // A divisor of 0 counts 65,536: the default 18.2 ticks a second.
    PortOut(TIMER_CONTROL_PORT, TIMER_MODE_RATE_GENERATOR);
    PortOut(TIMER_DATA_PORT, 0);
    PortOut(TIMER_DATA_PORT, 0);
    SetInterruptVector(CLOCK_VECTOR, SavedTimerVector);
}

void TimerService() {
    // The level written is the one the previous tick left.
    PortOut(DAC_WRITE_INDEX_PORT, PULSE_COLOUR);
    PortOut(DAC_DATA_PORT, PulseLevel);
    PortOut(DAC_DATA_PORT, 0);
    PortOut(DAC_DATA_PORT, 0);

    if (TickCountdown == 0) {
        TickCountdown = COUNTDOWN_RELOAD;
        FrameReady = 1;
    } else {
        TickCountdown = static_cast<uint8_t>(TickCountdown - 1);
    }

    if (PulseLevel == PULSE_HIGH) PulseStep = -1;
    if (PulseLevel == PULSE_LOW) PulseStep = +1;

    if (PulseDelay > PULSE_DELAY_BOUND) {
        PulseLevel = static_cast<uint8_t>(PulseLevel + static_cast<uint8_t>(PulseStep));
        PulseDelay = 1;
    } else {
        PulseDelay = static_cast<int16_t>(PulseDelay + 1);
    }

    // Hand ticks on at the clock's own average rate; its handler acknowledges the
    // interrupt controller itself.
    ClockAccumulator += TimerDivisor;
    if (ClockAccumulator >= CLOCK_PERIOD) {
        ClockAccumulator -= CLOCK_PERIOD;
        CallInterruptHandler(SavedTimerVector);
    } else {
        PortOut(PIC_COMMAND_PORT, END_OF_INTERRUPT);
    }
}

void KeyboardService() {
    // Every event counts: only the press of Esc sets the flag, anything after it clears it.
    uint8_t scanCode = PortIn(KEYBOARD_DATA_PORT);
    QuitRequested = scanCode == ESC_PRESSED ? 1 : 0;
    PortOut(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

bool TimerServiceInstalled() {
    return GetInterruptVector(CLOCK_VECTOR).routine == TimerService;
}

bool KeyboardServiceInstalled() {
    return GetInterruptVector(KEYBOARD_VECTOR).routine == KeyboardService;
}
