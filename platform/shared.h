// What every target agrees on: the PC's port numbers and the values written to them that more
// than one side knows, and the run-time error codes. The intro writes these ports, the virtual
// PC's devices answer them, and the DOS program reads them back for its captures.
#pragma once

#include <cstdint>

// ---- I/O ports --------------------------------------------------------------------------------
constexpr uint16_t PIC_COMMAND_PORT = 0x20;       // the interrupt controller's command register
constexpr uint8_t END_OF_INTERRUPT = 0x20;        // its non-specific end of interrupt
constexpr uint16_t TIMER_DATA_PORT = 0x40;        // timer channel 0
constexpr uint16_t TIMER_CONTROL_PORT = 0x43;     // the timer's mode register
constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;     // the keyboard controller's output buffer
constexpr uint16_t DAC_READ_INDEX_PORT = 0x3C7;   // the colour table: the entry to read next,
constexpr uint16_t DAC_WRITE_INDEX_PORT = 0x3C8;  // the entry to write next,
constexpr uint16_t DAC_DATA_PORT = 0x3C9;         // and its red, green and blue levels in turn
constexpr uint16_t INPUT_STATUS_PORT = 0x3DA;     // the video adapter's input status register
constexpr uint8_t RETRACE_BIT = 0x08;             // set there while the vertical retrace lasts

// ---- The timer --------------------------------------------------------------------------------
// Its input clock: 14.31818 MHz / 12 = 1,193,181.8 Hz, rounded. The virtual PC's timer counts
// at it, and the tools turn input clocks into time with it. (The intro computes its divisor
// from the figure 1,193,181 of its own, in interrupt_services.h: 596 for 2,000 ticks a second
// either way.)
constexpr uint32_t TIMER_INPUT_HZ = 1193182;

// ---- Run-time errors --------------------------------------------------------------------------
// The codes a run stops with, as "Runtime error NNN at SSSS:OOOO." and as its exit code.
constexpr uint16_t RUN_ERROR_READ_PAST_END = 100;  // a read of a file ended before the count
constexpr uint16_t RUN_ERROR_HEAP_OVERFLOW = 203;  // the heap could not supply a block

// The run-time error report, "Runtime error NNN at SSSS:OOOO.", as every target writes it: the
// code's last three decimal digits and the failing call's address as segment and offset. Fills
// the RUN_ERROR_REPORT_LENGTH characters of line, with no line end; written without a library,
// so that the real PC's program can use it too.
constexpr uint16_t RUN_ERROR_REPORT_LENGTH = 31;
inline void FormatRunErrorReport(uint16_t code, uint16_t segment, uint16_t offset, char* line) {
    static constexpr char text[] = "Runtime error 000 at 0000:0000.";
    static_assert(sizeof text == RUN_ERROR_REPORT_LENGTH + 1);
    for (uint16_t k = 0; k < RUN_ERROR_REPORT_LENGTH; ++k) line[k] = text[k];
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    for (uint8_t k = 0; k < 4; ++k) {
        const uint8_t s = static_cast<uint8_t>((segment >> (12 - 4 * k)) & 15);
        const uint8_t o = static_cast<uint8_t>((offset >> (12 - 4 * k)) & 15);
        line[21 + k] = static_cast<char>(s < 10 ? '0' + s : 'A' + s - 10);
        line[26 + k] = static_cast<char>(o < 10 ? '0' + o : 'A' + o - 10);
    }
}
