// The PC as the intro sees it: I/O ports, the interrupt vector table, the BIOS video service,
// video memory, DOS files and console, the run-time library's heap and process end.
// The system code includes this header and nothing else of the host; every operation here
// stands for one thing a real-mode program does on a PC.
#pragma once

#include <cstdint>

#include "platform/shared.h"
// What the target does its own way (SharedFlag, PortOut): from the header of that name in the
// target's folder under platform/, which the build puts on the include path.
#include "pc_target.h"

// ---- Shared flags -----------------------------------------------------------------------------
// SharedFlag (pc_target.h): a byte written by an interrupt routine and read by the program, or
// the other way round; one store, one load, never torn.

// ---- I/O ports --------------------------------------------------------------------------------
// PortOut(port, value) (pc_target.h): OUT, one byte to one port.
uint8_t PortIn(uint16_t port);
// REP OUTSB: count bytes in order to one port.
void PortOutBlock(uint16_t port, const uint8_t* bytes, uint16_t count);

// ---- Interrupts -------------------------------------------------------------------------------
// An interrupt routine: entered with interrupts disabled, returns with an interrupt return.
using InterruptRoutine = void (*)();
// The contents of one entry of the interrupt vector table.
struct InterruptVector {
    InterruptRoutine routine;
};
InterruptVector GetInterruptVector(uint8_t number);               // DOS get vector
void SetInterruptVector(uint8_t number, InterruptVector vector);  // DOS set vector
// Push the flags and make a far call: run a saved handler as if its interrupt had come.
void CallInterruptHandler(InterruptVector vector);
// HLT: sleep until an interrupt has been served. A program waits this way only for its shared
// flags, which change only in interrupts, so the sleep ends at the first interrupt that stores
// into one; one stored since the previous wait ends it at once, so none is missed.
void WaitForInterrupt();

// ---- Video ------------------------------------------------------------------------------------
constexpr uint8_t VIDEO_MODE_GRAPHICS = 0x13;  // 320 x 200, 256 colours
constexpr uint8_t VIDEO_MODE_TEXT = 0x03;      // 80 x 25 colour text
constexpr uint16_t VIDEO_MEMORY_SIZE = 64000;
constexpr uint16_t VIDEO_ROW_BYTES = 320;
// INT 10h, AH = 00h. The mode switch clears video memory.
void BiosSetVideoMode(uint8_t mode);
// Copy rows runs of rowBytes bytes (a multiple of 4, at most 320) into mode 13h video memory
// (segment A000h), the first from from to offset, each next one a row of 320 bytes further on
// in both, 32 bits at a time. The rest of video memory is left as it is.
void CopyToVideoMemory(const uint8_t* from, uint16_t offset, uint16_t rows, uint16_t rowBytes);
// The copies of one frame are done: video memory holds the whole frame (a target that shows or
// counts frames does it here).
void PresentVideoMemory();

// ---- Run-time library: heap, errors, process end ----------------------------------------------
// GetMem: a block of up to 65,520 bytes, or null when the heap cannot supply it. A target may
// keep the block outside the program's own data, in a segment of its own: its bytes are read
// and written only through the block functions below and the pixel functions of
// display/pixels.h, never through the pointer itself.
void* AllocateBlock(uint16_t bytes);
// GetMem for a small block that the code reads as its own data, directly through the pointer
// (the angle tables, read on every frame): a target with segments takes it from a heap inside
// the program's data. Null when the heap cannot supply it.
// AllocateNearBlock(bytes) (pc_target.h).
// FreeMem: gives back a block obtained from either with the same size.
void ReleaseBlock(void* block, uint16_t bytes);
// The bytes and 16-bit words of a block from AllocateBlock, by index (pc_target.h); index
// stays inside the block:
//   ReadBlockByte(block, index)    StoreBlockByte(block, index, value)
//   ReadBlockWord(words, index)    StoreBlockWord(words, index, value)
// Called once on every end of the process, run-time errors included, before anything is
// reported: the program's chance to give the machine back.
void SetExitProcedure(void (*procedure)());
// Stops with "Runtime error NNN at SSSS:OOOO." for the caller's code address; exit code = code.
[[noreturn]] void RunError(uint16_t code);
// DOS function 4Ch.
[[noreturn]] void ExitProcess(uint8_t code);

// ---- DOS: the program and its files -----------------------------------------------------------
// The program's own entry point, which DOS starts.
void ProgramEntry();
// The full name of the running program's file, as DOS hands it over (argument 0).
const char* ProgramPath();

// A file open for reading through the file operations below.
struct DosFile {
    int32_t handle;
};
// Open for reading in units of single bytes. False when the file cannot be opened.
bool OpenFile(const char* name, DosFile* file);
// Move to an absolute byte position. False when the position cannot be set.
bool SeekFile(DosFile file, int32_t position);
// Counted read: up to count bytes, returning how many arrived (a short count is no error).
// A read the system refuses stops the program with its error code.
uint16_t ReadFile(DosFile file, void* into, uint16_t count);
// Exact read: count bytes, or the program stops with run-time error 100.
void ReadFileExact(DosFile file, void* into, uint16_t count);
// True when the position is at or beyond the end of the file.
bool AtEndOfFile(DosFile file);
void CloseFile(DosFile file);

// ---- DOS: console -----------------------------------------------------------------------------
// Write code page 437 text at the cursor of the text screen (not a redirectable stream), then
// a line end. Returns 0, or the error code of a failed write.
uint16_t ConsoleWriteLine(const uint8_t* text, uint16_t length);
