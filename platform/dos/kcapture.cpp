// KCAPTURE.EXE's additions to the intro: given a frame number N (1 to 65,535) on its command
// line, right after frame N has been copied to video memory it saves FRAME.BIN (the 64,000
// bytes of video memory, then the 768 levels of the colour table read back from the DAC) and
// ends the run as Esc does; after the exit box it saves SCREEN.BIN (the 4,000 bytes of the
// 80 x 25 text screen, character and attribute). Each file is written under a temporary name
// and renamed into place, so that it appears whole or not at all. At the very end it reports
// on standard output how the frames kept pace with the raises of FrameReady: raises lost by
// frame N, and how long drawing took from a raise to the first look at the retrace, in periods
// of the timer's input clock (1,193,182 a second).
//
// A second number S (2 to 4,294,967,295) makes the run a measurement of a stretch far into the
// motion: right after frame 1, the trapezoid is moved on and the mesh angle set to where they
// stand before frame S, the run waits for the next raise, and frames 2 to N are then frames S
// to S + N - 2 of the motion. Raises lost are counted from that raise on. A third number A
// (2 or more) takes the mesh angle from before frame A instead: the trapezoid and the mesh
// repeat with periods of their own, so a pairing of the two that comes only after hundreds of
// millions of frames is reached without moving the trapezoid through all of them.
#include <cstdint>

// Of the intro, only the two procedures it offers a measuring run (driver/intro.h): the jump
// and the stop. Everything else the capture learns as the platform does, from the operations
// the intro calls: the timer routine from its vector, the timer's count from its port.
#include "driver/intro.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"

static uint16_t WantedFrame = 0;
static uint32_t JumpTo = 0;     // S, or 0
static uint32_t AngleFrom = 0;  // A, or S
static uint32_t JumpTick = 0;   // the tick of the raise that starts frame 2 after the jump
static uint16_t FramesShown = 0;
static bool FrameSaved = false;    // taken, the run then ends
static bool FrameWritten = false;  // and in FRAME.BIN
static constexpr uint16_t SAVED_BYTES = 64000 + 768;
// Taken from DOS before the intro starts, so that the intro's own blocks come after it.
static uint8_t* Saved = nullptr;

static constexpr uint32_t TICKS_PER_RAISE = 51;

static uint32_t TimerRoutine = 0;
// What the timer's channel 0 counts from each tick, as last written (the intro writes it low
// byte then high byte, after its mode); 0 stands for 65,536.
static uint32_t TimerCount = 65536;
static uint8_t TimerLow = 0;
static bool TimerHighNext = false;
static volatile uint32_t Ticks = 0;
static bool Drawing = true;  // between a present (or the start) and the next retrace look
static uint32_t DrawnFrames = 0;
static uint32_t DrawSum = 0;
static uint32_t DrawLongest = 0;
static uint32_t TickAtFrame = 0;

// count bytes from segment:offset into a heap block (its own segment, through ES).
static void CopyFromSegment(uint16_t segment, uint16_t offset, uint8_t* into, uint16_t count) {
    uint16_t source = offset;
    uint16_t target = OffsetOf(into);
    uint16_t bytes = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "movw %w3, %%fs\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(source), "+D"(target), "+c"(bytes)
        : "r"(segment), "r"(SegmentOf(into))
        : "memory");
}

static void Say(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    WriteStandardOutput(text, length);
}

[[noreturn]] static void Refuse(const char* text) {
    Say(text);
    DosRegisters r{.ax = 0x4C02};
    DosCall(r);
    __builtin_unreachable();
}

// One DOS call on a name: AH = function, DS:DX = the name, CX = attributes or count.
static bool NameCall(uint16_t ax, const char* name, uint16_t cx, uint16_t* result) {
    const FarAddress at = FarOf(name);
    DosRegisters r{.ax = ax, .cx = cx, .dx = at.offset, .ds = at.segment};
    DosCall(r);
    if (result != nullptr) *result = r.ax;
    return !r.carry;
}

static bool WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
    const FarAddress at = FarOf(bytes);
    DosRegisters r{.ax = 0x4000, .bx = handle, .cx = count, .dx = at.offset, .ds = at.segment};
    DosCall(r);
    return !r.carry && r.ax == count;
}

static bool CloseHandle(uint16_t handle) {
    DosRegisters r{.ax = 0x3E00, .bx = handle};
    DosCall(r);
    return !r.carry;
}

// Writes count bytes (in pieces DOS can take) to a temporary name and renames it to name.
static bool SaveFile(const char* temporary, const char* name, const uint8_t* bytes,
                     uint32_t count) {
    uint16_t handle;
    if (!NameCall(0x3C00, temporary, 0, &handle)) return false;
    bool ok = true;
    for (uint32_t at = 0; ok && at < count; at += 32768) {
        const uint32_t piece = count - at < 32768 ? count - at : 32768;
        ok = WriteHandle(handle, bytes + at, static_cast<uint16_t>(piece));
    }
    ok = CloseHandle(handle) && ok;
    if (ok) {
        // DOS renames only onto a free name: the old file goes just before its successor
        // takes its place.
        NameCall(0x4100, name, 0, nullptr);
        const FarAddress to = FarOf(name);
        const FarAddress from = FarOf(temporary);
        DosRegisters r{
            .ax = 0x5600, .dx = from.offset, .di = to.offset, .ds = from.segment, .es = to.segment};
        DosCall(r);
        ok = !r.carry;
    }
    if (!ok) NameCall(0x4100, temporary, 0, nullptr);
    return ok;
}

// Interrupts off, and the flags as they were, for a stretch that no tick may cut into. The
// flags are kept in a variable: a PUSHF left on the stack across compiled code would be popped
// from wherever the compiler has moved the stack pointer since.
static uint16_t InterruptsOff() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

static void FlagsBack(uint16_t flags) {
    asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
}

static void CountTick() {
    Ticks = Ticks + 1;
    reinterpret_cast<void (*)()>(TimerRoutine)();
}

uint32_t HookTimerRoutine(uint32_t routine) {
    TimerRoutine = routine;
    Ticks = 0;
    return reinterpret_cast<uint32_t>(&CountTick);
}

uint32_t HookTimerOwner(uint32_t entered) {
    (void)entered;  // the counting routine, which calls the intro's in turn
    return TimerRoutine;
}

void HookTimerData(uint8_t value) {
    if (TimerHighNext) {
        const uint32_t count = static_cast<uint32_t>(TimerLow | value << 8);
        TimerCount = count == 0 ? 65536 : count;
    }
    TimerLow = value;
    TimerHighNext = !TimerHighNext;
}

// Input clock periods since the latest raise of FrameReady (every 51st tick from the
// installation on): whole ticks, then the part of this tick that channel 0 has counted.
static uint32_t SinceRaise() {
    const uint16_t flags = InterruptsOff();
    PortOut(TIMER_CONTROL_PORT, 0);
    const uint8_t low = PortIn(TIMER_DATA_PORT);
    const uint8_t high = PortIn(TIMER_DATA_PORT);
    const uint32_t ticks = Ticks;
    FlagsBack(flags);
    const uint32_t count = static_cast<uint32_t>(low | high << 8);
    const uint32_t divisor = TimerCount;
    const uint32_t part = count <= divisor ? divisor - count : 0;
    return ticks % TICKS_PER_RAISE * divisor + part;
}

void HookRetracePoll() {
    if (!Drawing || TimerRoutine == 0) return;
    Drawing = false;
    const uint32_t took = SinceRaise();
    ++DrawnFrames;
    DrawSum += took;
    if (took > DrawLongest) DrawLongest = took;
}

static char* PutNumber(char* at, uint32_t v) {
    char digits[10];
    uint8_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

static char* PutText(char* at, const char* text) {
    while (*text != 0) *at++ = *text++;
    return at;
}

void HookStart() {
    // The command tail: a length byte at 80h of the PSP, the text from 81h.
    uint8_t tail[128];
    CopyFromSegment(PspSegment, 0x80, tail, 128);
    // Up to three numbers, separated by blanks.
    uint32_t number[3] = {0, 0, 0};
    uint8_t digits[3] = {0, 0, 0};
    uint8_t at = 0;
    bool bad = false;
    for (uint8_t k = 0; k < tail[0] && k < 126; ++k) {
        const uint8_t c = tail[1 + k];
        if (c == '\r') break;
        if (c == ' ' || c == '\t') {
            if (digits[at] != 0 && ++at == 3) bad = true;
            if (bad) break;
            continue;
        }
        if (c < '0' || c > '9' || number[at] > 429496728u) {
            bad = true;
            break;
        }
        number[at] = number[at] * 10 + (c - '0');
        ++digits[at];
    }
    if (bad || digits[0] == 0 || number[0] < 1 || number[0] > 65535 ||
        (digits[1] != 0 && number[1] < 2) || (digits[2] != 0 && number[2] < 2)) {
        Refuse(
            "KCAPTURE: give the frame to save, a number from 1 to 65535, and optionally the "
            "frame of the motion to go on from after frame 1 and the frame whose mesh angle "
            "to take, 2 or more\r\n");
    }
    WantedFrame = static_cast<uint16_t>(number[0]);
    JumpTo = number[1];
    AngleFrom = digits[2] != 0 ? number[2] : JumpTo;
    Saved = static_cast<uint8_t*>(AllocateBlock(SAVED_BYTES));
    if (Saved == nullptr) Refuse("KCAPTURE: not enough memory\r\n");
}

void HookPresented() {
    if (JumpTo != 0 && FramesShown == 0) {
        // After frame 1: the motion of frame JumpTo (with the angle of frame AngleFrom) from
        // the raise that starts frame 2 on.
        JumpMotion(JumpTo, AngleFrom);
        JumpTick = Ticks - Ticks % TICKS_PER_RAISE;
    }
    Drawing = true;
    if (FrameSaved || Saved == nullptr || ++FramesShown != WantedFrame) return;
    TickAtFrame = Ticks;
    CopyFromSegment(0xA000, 0, Saved, 64000);
    // The timer routine writes the colour table on every tick: no tick may cut in between
    // setting the read index and reading the 768 levels.
    const uint16_t flags = InterruptsOff();
    PortOut(DAC_READ_INDEX_PORT, 0);
    for (uint16_t k = 0; k < 768; ++k) {
        StoreBlockByte(Saved, static_cast<uint16_t>(64000 + k), PortIn(DAC_DATA_PORT));
    }
    FlagsBack(flags);
    FrameSaved = true;
    FrameWritten = SaveFile("FRAME.TMP", "FRAME.BIN", Saved, SAVED_BYTES);
    if (!FrameWritten) Say("KCAPTURE: cannot write FRAME.BIN\r\n");
    // Ends the run as Esc would, after this frame.
    StopAfterFrame();
}

uint8_t HookExitCode(uint8_t code) {
    if (Saved == nullptr) return code;
    CopyFromSegment(0xB800, 0, Saved, 4000);
    bool ok = FrameWritten;
    if (!SaveFile("SCREEN.TMP", "SCREEN.BIN", Saved, 4000)) {
        Say("KCAPTURE: cannot write SCREEN.BIN\r\n");
        ok = false;
    }
    if (!FrameSaved) {
        Say("KCAPTURE: the intro ended before the frame wanted\r\n");
        return 1;
    }
    // With no raise lost, frame N is drawn on raise N, which comes on tick 51 N; after a jump,
    // frame N is drawn N - 2 raises after the one that started frame 2.
    const uint32_t raises = JumpTo == 0 ? TickAtFrame / TICKS_PER_RAISE
                                        : (TickAtFrame - JumpTick) / TICKS_PER_RAISE + 2;
    char line[200];
    char* at = PutText(line, "KCAPTURE: frame ");
    at = PutNumber(at, WantedFrame);
    at = PutText(at, " shown on tick ");
    at = PutNumber(at, TickAtFrame);
    at = PutText(at, ", raises lost ");
    at = PutNumber(at, raises > WantedFrame ? raises - WantedFrame : 0);
    at = PutText(at, ", raise to retrace wait mean ");
    at = PutNumber(at, DrawnFrames == 0 ? 0 : DrawSum / DrawnFrames);
    at = PutText(at, " longest ");
    at = PutNumber(at, DrawLongest);
    at = PutText(at, " timer periods\r\n");
    *at = 0;
    Say(line);
    return ok || code != 0 ? code : 1;
}
