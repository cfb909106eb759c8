// The operations of platform/pc.h on a real PC under DOS: in and out for the ports, DOS
// functions for vectors, files, memory and process end, the BIOS for the video mode and the
// console, HLT for waiting. A data pointer is an offset in the data segment or, for a heap
// block of DOS's, the block's segment and an offset in it (pc_target.h); DOS calls that take a
// segment and a 16-bit offset get the pointer split into the two. Code addresses (interrupt
// routines) are offsets in the code segment.
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/start.h"
#include "platform/pc.h"

// The slots of EntryRoutines hold near code addresses of 32 bits.
static_assert(sizeof(InterruptRoutine) == sizeof(EntryRoutines[0]));
static_assert(sizeof EntryRoutines == 2 * 4);

static constexpr uint16_t PATH_BYTES = 128;
// An environment block is at most 32 KB.
static constexpr uint16_t ENVIRONMENT_BYTES = 32768;

static void (*ExitProcedure)() = nullptr;
static char OwnPath[PATH_BYTES];

static uint16_t CodeSegment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

static uint16_t DataSegment() {
    return DataSegmentNow();
}

// ---- DOS function calls ---------------------------------------------------------------------
// Every DOS function the program calls goes through here. DS and ES are the data segment again
// before any output is stored: the record may lie anywhere in it. With AX to DI taken, SI
// carries both segments in (ES in its upper half) and ES out, for function 35h, and the frame
// pointer stays free at any optimisation; the carry comes out through the flags.
void DosCall(DosRegisters& r) {
    uint32_t segments = (static_cast<uint32_t>(r.es) << 16) | r.ds;
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%si, %%ds\n\t"
        "shrl $16, %%esi\n\t"
        "movw %%si, %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %%si\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "+S"(segments), "=@ccc"(carry)
        :
        : "memory");
    r.es = static_cast<uint16_t>(segments);
    r.carry = carry;
}

// ---- Ports ------------------------------------------------------------------------------------

uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    if (port == INPUT_STATUS_PORT) HookRetracePoll();
    return value;
}

void PortOutBlock(uint16_t port, const uint8_t* bytes, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) PortOut(port, bytes[k]);
}

// ---- Interrupts -------------------------------------------------------------------------------
// A vector that holds one of the program's own routines points at its entry stub; every other
// vector is carried as segment * 65,536 + offset in the routine pointer. The program's own
// routines lie in its first 64 KB, so their pointers never reach 65,536.

static int8_t EntrySlot(uint8_t number) {
    return number == 8 ? 0 : number == 9 ? 1 : -1;
}

static uint16_t EntryOffset(int8_t slot) {
    return static_cast<uint16_t>(
        reinterpret_cast<uint32_t>(slot == 0 ? &TimerEntry : &KeyboardEntry));
}

// Inside the critical error handler DOS takes only its functions 01h to 0Ch, 30h and 59h: the
// vectors are then read and written in the vector table itself, with interrupts off.
static bool VectorsInTable = false;

static uint32_t DosGetVector(uint8_t number) {
    if (VectorsInTable) {
        uint32_t far;
        asm volatile(
            "pushw %%es\n\t"
            "movw %w2, %%es\n\t"
            "movl %%es:(%%bx), %0\n\t"
            "popw %%es"
            : "=r"(far)
            : "b"(static_cast<uint16_t>(number * 4)), "r"(static_cast<uint16_t>(0)));
        return far;
    }
    DosRegisters r{.ax = static_cast<uint16_t>(0x3500 | number)};
    DosCall(r);
    return (static_cast<uint32_t>(r.es) << 16) | r.bx;
}

static void DosSetVector(uint8_t number, uint16_t segment, uint16_t offset) {
    if (VectorsInTable) {
        asm volatile(
            "pushfw\n\t"
            "cli\n\t"
            "pushw %%es\n\t"
            "movw %w1, %%es\n\t"
            "movl %2, %%es:(%%bx)\n\t"
            "popw %%es\n\t"
            "popfw"
            :
            : "b"(static_cast<uint16_t>(number * 4)), "r"(static_cast<uint16_t>(0)),
              "r"((static_cast<uint32_t>(segment) << 16) | offset)
            : "memory");
        return;
    }
    DosRegisters r{.ax = static_cast<uint16_t>(0x2500 | number), .dx = offset, .ds = segment};
    DosCall(r);
}

InterruptVector GetInterruptVector(uint8_t number) {
    const uint32_t far = DosGetVector(number);
    const int8_t slot = EntrySlot(number);
    if (slot >= 0 && (far >> 16) == CodeSegment() && (far & 0xFFFF) == EntryOffset(slot)) {
        const uint32_t entered = EntryRoutines[slot];
        return {reinterpret_cast<InterruptRoutine>(slot == 0 ? HookTimerOwner(entered) : entered)};
    }
    return {reinterpret_cast<InterruptRoutine>(far)};
}

void SetInterruptVector(uint8_t number, InterruptVector vector) {
    const uint32_t value = reinterpret_cast<uint32_t>(vector.routine);
    const int8_t slot = EntrySlot(number);
    if (value >= 0x10000 || slot < 0) {
        DosSetVector(number, static_cast<uint16_t>(value >> 16),
                     static_cast<uint16_t>(value & 0xFFFF));
        return;
    }
    // The routine is in place before the vector points at its stub.
    EntryRoutines[slot] = slot == 0 ? HookTimerRoutine(value) : value;
    DosSetVector(number, CodeSegment(), EntryOffset(slot));
}

void CallInterruptHandler(InterruptVector vector) {
    CallFarHandler(reinterpret_cast<uint32_t>(vector.routine));
}

// The program's shared flags change only in its own interrupt routines, which count how many
// they have served. With interrupts off, a count unchanged since the last wait means no flag
// changed since the caller looked: then STI, which holds interrupts off for one more
// instruction, and HLT, so that an interrupt pending by then wakes the halt at once.
static uint32_t SeenServed = 0;

void WaitForInterrupt() {
    asm volatile("cli" ::: "memory");
    if (InterruptsServed == SeenServed) asm volatile("sti\n\thlt\n\tcli" ::: "memory");
    SeenServed = InterruptsServed;
    asm volatile("sti" ::: "memory");
}

// ---- Video ------------------------------------------------------------------------------------

void BiosSetVideoMode(uint8_t mode) {
    asm volatile("int $0x10"
                 :
                 : "a"(static_cast<uint16_t>(mode))
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

// The source (the work screen, a heap block) is read through FS, loaded here for each box.
// Whole rows go as one run; otherwise a REP MOVSD a row, SI and DI then stepped over the rest
// of the row.
void CopyToVideoMemory(const uint8_t* from, uint16_t offset, uint16_t rows, uint16_t rowBytes) {
    uint16_t source = OffsetOf(from);
    uint16_t target = offset;
    uint16_t runs = rows;
    uint16_t dwords = static_cast<uint16_t>(rowBytes / 4u);
    if (rowBytes == VIDEO_ROW_BYTES) {
        runs = rows == 0 ? 0 : 1;
        dwords = static_cast<uint16_t>(rows * (VIDEO_ROW_BYTES / 4u));
    }
    const uint16_t skip = static_cast<uint16_t>(VIDEO_ROW_BYTES - rowBytes);
    uint16_t segment = SegmentOf(from);
    if (runs != 0) {
        asm volatile(
            "movw %%cx, %%fs\n\t"
            "pushw %%es\n\t"
            "pushw $0xA000\n\t"
            "popw %%es\n"
            "1:\n\t"
            "movw %%ax, %%cx\n\t"
            "rep movsl %%fs:(%%si), %%es:(%%di)\n\t"
            "addw %%bx, %%si\n\t"
            "addw %%bx, %%di\n\t"
            "decw %%dx\n\t"
            "jnz 1b\n\t"
            "popw %%es"
            : "+S"(source), "+D"(target), "+d"(runs), "+c"(segment)
            : "a"(dwords), "b"(skip)
            : "memory", "cc");
    }
}

void PresentVideoMemory() {
    HookPresented();
}

// ---- Run-time library -------------------------------------------------------------------------

// DOS's blocks each begin at offset 0 of their own segment.
void* AllocateBlock(uint16_t bytes) {
    if (bytes == 0) return nullptr;
    // On failure DOS leaves the largest block it has in BX.
    DosRegisters r{.ax = 0x4800,
                   .bx = static_cast<uint16_t>((static_cast<uint32_t>(bytes) + 15) / 16)};
    DosCall(r);
    if (r.carry) return nullptr;
    return FarPointer(r.ax, 0);
}

// The near heap: what the angle tables take (two tables of 1,024 entries), inside the data
// segment so that the frame reads them as any other data. Blocks are taken from its bottom
// up; the last one taken can be given back.
static constexpr uint16_t NEAR_HEAP_BYTES = 4096;
alignas(4) static uint8_t NearHeap[NEAR_HEAP_BYTES];
static uint16_t NearHeapUsed = 0;

void* AllocateNearBlock(uint16_t bytes) {
    const uint16_t rounded = static_cast<uint16_t>((static_cast<uint32_t>(bytes) + 3) & ~3u);
    if (bytes == 0 || rounded > NEAR_HEAP_BYTES - NearHeapUsed) return nullptr;
    void* block = NearHeap + NearHeapUsed;
    NearHeapUsed = static_cast<uint16_t>(NearHeapUsed + rounded);
    return block;
}

void ReleaseBlock(void* block, uint16_t bytes) {
    if (block == nullptr) return;
    if (reinterpret_cast<uint32_t>(block) < 0x10000) {
        const uint16_t rounded = static_cast<uint16_t>((static_cast<uint32_t>(bytes) + 3) & ~3u);
        if (static_cast<uint8_t*>(block) + rounded == NearHeap + NearHeapUsed) {
            NearHeapUsed = static_cast<uint16_t>(NearHeapUsed - rounded);
        }
        return;
    }
    DosRegisters r{.ax = 0x4900, .es = BlockSegment(block)};
    DosCall(r);
}

void SetExitProcedure(void (*procedure)()) {
    ExitProcedure = procedure;
}

static void RunExitProcedure() {
    // Taken out before the call, so a stop inside it cannot come back here.
    void (*procedure)() = ExitProcedure;
    ExitProcedure = nullptr;
    if (procedure != nullptr) procedure();
}

[[noreturn]] static void Terminate(uint8_t code) {
    DosRegisters r{.ax = static_cast<uint16_t>(0x4C00 | code)};
    DosCall(r);
    __builtin_unreachable();
}

void WriteStandardOutput(const char* text, uint16_t length) {
    const FarAddress at = FarOf(text);
    DosRegisters r{.ax = 0x4000, .bx = 1, .cx = length, .dx = at.offset, .ds = at.segment};
    DosCall(r);
}

// The byte at offset in the code segment.
static uint8_t CodeByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%cs:(%k1), %0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)));
    return value;
}

// The compiled code calls with a 32-bit relative near call, 66h E8h and four bytes: from the
// return address to the call's first byte, so that the address names the calling routine.
static uint16_t CallBefore(uint16_t returnOffset) {
    const uint16_t call = static_cast<uint16_t>(returnOffset - 6);
    return returnOffset >= 6 && CodeByte(call) == 0x66 && CodeByte(call + 1) == 0xE8 ? call
                                                                                     : returnOffset;
}

[[noreturn]] static void Fatal(uint16_t code, const void* where) {
    RunExitProcedure();
    // The code address as the processor had it: the program's segment counted from the load
    // segment (the PSP's paragraph + 10h), and the offset in it.
    const uint16_t segment = static_cast<uint16_t>(CodeSegment() - (PspSegment + 0x10));
    const uint16_t offset = CallBefore(static_cast<uint16_t>(reinterpret_cast<uint32_t>(where)));
    char line[RUN_ERROR_REPORT_LENGTH + 2];
    FormatRunErrorReport(code, segment, offset, line);
    line[RUN_ERROR_REPORT_LENGTH] = '\r';
    line[RUN_ERROR_REPORT_LENGTH + 1] = '\n';
    WriteStandardOutput(line, sizeof line);
    Terminate(static_cast<uint8_t>(code));
}

void RunError(uint16_t code) {
    Fatal(code, __builtin_return_address(0));
}

// Each stack's lowest word, set at start-up: overwritten, the interrupt routines have run past
// their stack's bottom toward the static data, or the program past the main stack's into the
// interrupt stack.
static constexpr uint16_t STACK_GUARD = 0x5AA5;

static void CheckStacks(const void* where) {
    if (__isr_stack_guard != STACK_GUARD || __stack_guard != STACK_GUARD) {
        Fatal(RUN_ERROR_STACK_OVERFLOW, where);
    }
}

void ExitProcess(uint8_t code) {
    const void* caller = __builtin_return_address(0);
    RunExitProcedure();
    CheckStacks(caller);
    Terminate(HookExitCode(code));
}

// A critical error that DOS ends the process on (start.asm's CriticalErrorEntry): the machine
// is given back before DOS takes the program away.
extern "C" void CriticalErrorAbort() {
    VectorsInTable = true;
    RunExitProcedure();
    VectorsInTable = false;
}

// ---- DOS: the program and its files -----------------------------------------------------------

const char* ProgramPath() {
    return OwnPath;
}

// The environment block's strings end with an empty one; a count and the program's full path
// follow. An empty environment is the empty string alone (00, then the count) or, as FreeDOS
// writes it, two zeros before the count.
static void FindOwnPath() {
    uint16_t environment;
    asm volatile(
        "pushw %%es\n\t"
        "movw %1, %%es\n\t"
        "movw %%es:0x2C, %0\n\t"
        "popw %%es"
        : "=r"(environment)
        : "r"(PspSegment));
    OwnPath[0] = 0;
    if (environment == 0) return;
    // The block lies outside the data segment: read byte by byte through FS.
    const uint8_t* block = static_cast<const uint8_t*>(FarPointer(environment, 0));
    // String by string up to the empty one.
    uint16_t at = ReadBlockByte(block, 0) == 0 && ReadBlockByte(block, 1) == 0 ? 1 : 0;
    while (at < ENVIRONMENT_BYTES && ReadBlockByte(block, at) != 0) {
        while (at < ENVIRONMENT_BYTES && ReadBlockByte(block, at) != 0) ++at;
        ++at;
    }
    if (at >= ENVIRONMENT_BYTES || (ReadBlockByte(block, static_cast<uint16_t>(at + 1)) |
                                    ReadBlockByte(block, static_cast<uint16_t>(at + 2))) == 0) {
        return;  // no path
    }
    at = static_cast<uint16_t>(at + 3);
    uint16_t k = 0;
    while (k + 1 < PATH_BYTES && ReadBlockByte(block, static_cast<uint16_t>(at + k)) != 0) {
        OwnPath[k] = static_cast<char>(ReadBlockByte(block, static_cast<uint16_t>(at + k)));
        ++k;
    }
    OwnPath[k] = 0;
}

bool OpenFile(const char* name, DosFile* file) {
    const FarAddress at = FarOf(name);
    DosRegisters r{.ax = 0x3D00, .dx = at.offset, .ds = at.segment};
    DosCall(r);
    if (r.carry) return false;
    file->handle = r.ax;
    return true;
}

// DOS function 42h: moves to from-start, from-current or from-end plus distance.
static bool DosSeek(DosFile file, uint8_t method, int32_t distance, uint32_t* position) {
    const uint32_t d = static_cast<uint32_t>(distance);
    DosRegisters r{.ax = static_cast<uint16_t>(0x4200 | method),
                   .bx = static_cast<uint16_t>(file.handle),
                   .cx = static_cast<uint16_t>(d >> 16),
                   .dx = static_cast<uint16_t>(d & 0xFFFF)};
    DosCall(r);
    if (r.carry) return false;
    if (position != nullptr) *position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
    return true;
}

bool SeekFile(DosFile file, int32_t position) {
    if (position < 0) return false;
    return DosSeek(file, 0, position, nullptr);
}

[[noreturn]] static void ReadRefused(uint16_t code, const void* where) {
    Fatal(code, where);
}

static uint16_t DosRead(DosFile file, void* into, uint16_t count, const void* caller) {
    const FarAddress at = FarOf(into);
    DosRegisters r{.ax = 0x3F00,
                   .bx = static_cast<uint16_t>(file.handle),
                   .cx = count,
                   .dx = at.offset,
                   .ds = at.segment};
    DosCall(r);
    if (r.carry) ReadRefused(r.ax, caller);
    return r.ax;
}

uint16_t ReadFile(DosFile file, void* into, uint16_t count) {
    return DosRead(file, into, count, __builtin_return_address(0));
}

void ReadFileExact(DosFile file, void* into, uint16_t count) {
    const void* caller = __builtin_return_address(0);
    if (DosRead(file, into, count, caller) != count) Fatal(RUN_ERROR_READ_PAST_END, caller);
}

bool AtEndOfFile(DosFile file) {
    uint32_t here = 0, end = 0;
    if (!DosSeek(file, 1, 0, &here)) return true;
    if (!DosSeek(file, 2, 0, &end)) return true;
    DosSeek(file, 0, static_cast<int32_t>(here), nullptr);
    return here >= end;
}

void CloseFile(DosFile file) {
    DosRegisters r{.ax = 0x3E00, .bx = static_cast<uint16_t>(file.handle)};
    DosCall(r);
}

// ---- DOS: console -----------------------------------------------------------------------------
// The BIOS teletype writes at the cursor of the text screen whatever the standard handles are
// redirected to, as DOS's own console device does.

static void Teletype(uint8_t character) {
    asm volatile("int $0x10"
                 :
                 : "a"(static_cast<uint16_t>(0x0E00 | character)), "b"(static_cast<uint16_t>(7))
                 : "ecx", "edx", "esi", "edi", "memory", "cc");
}

uint16_t ConsoleWriteLine(const uint8_t* text, uint16_t length) {
    for (uint16_t k = 0; k < length; ++k) Teletype(text[k]);
    Teletype('\r');
    Teletype('\n');
    return 0;
}

// ---- Start ------------------------------------------------------------------------------------

// Gives the memory beyond the program's own back to DOS, so that the heap can have it.
static void ShrinkProgramBlock() {
    const uint32_t end =
        (static_cast<uint32_t>(DataSegment()) << 4) + reinterpret_cast<uint32_t>(__bss_end) + 15;
    DosRegisters r{
        .ax = 0x4A00, .bx = static_cast<uint16_t>((end >> 4) - PspSegment), .es = PspSegment};
    DosCall(r);
}

extern "C" [[noreturn]] void DosMain() {
    // DOS gives vectors 23h and 24h back from the PSP when the program ends.
    DosSetVector(0x23, CodeSegment(),
                 static_cast<uint16_t>(reinterpret_cast<uint32_t>(&BreakEntry)));
    DosSetVector(0x24, CodeSegment(),
                 static_cast<uint16_t>(reinterpret_cast<uint32_t>(&CriticalErrorEntry)));
    ShrinkProgramBlock();
    FindOwnPath();
    for (void (**c)() = __init_array_start; c != __init_array_end; ++c) (*c)();
    HookStart();
    ProgramEntry();
    CheckStacks(nullptr);
    Terminate(0);
}
