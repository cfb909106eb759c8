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

// ---- Run-time errors --------------------------------------------------------------------------
// The codes a run stops with, as "Runtime error NNN at SSSS:OOOO." and as its exit code.
constexpr uint16_t RUN_ERROR_READ_PAST_END = 100;  // a read of a file ended before the count
constexpr uint16_t RUN_ERROR_HEAP_OVERFLOW = 203;  // the heap could not supply a block
