// What a real 80386DX would spend on each frame of KCAPTURE.EXE, and the lowest clock rate at
// which it loses no raise of FrameReady. The program runs in Unicorn's 16-bit real mode with
// the DOS calls, BIOS calls, timer interrupts and ports it uses modelled just enough; every
// instruction executed is priced by the 80386's clock count for its form (prices below), every
// write to video memory by the bus, every port access by the bus as well. From the trace, the
// frames' costs are laid on a timeline of timer ticks and vertical retraces for each machine
// (clock rate, VGA class, real mode or virtual 8086 mode under a memory manager).
//   dos386_bench KCAPTURE.EXE [FRAMES [FROM [ANGLE]]] [--frame FILE] [--one-cycle]
//                [--vga NAME,NS8,NS16,NS32,PORT_NS] [--reflection CLOCKS] [--profile]
// FRAMES, FROM and ANGLE are KCAPTURE.EXE's own arguments (docs/dos.md); --frame saves the
// FRAME.BIN the emulated run writes, to compare with the virtual PC's frame; --vga adds a VGA
// class of its own (NS32 0 for a 16-bit bus), --reflection sets the memory manager's cost of a
// reflected interrupt, --profile prints each function's clocks of the drawing (real mode, from
// the link map's symbols) per frame on the mean and in the longest drawing, and the code
// offsets that cost most.
#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Machine parameters --------------------------------------------------------------------

// A VGA class: nanoseconds per transfer to video memory of 8 and 16 bits (a 32-bit store on a
// 16-bit bus is two 16-bit transfers), whether the bus is 32 bits wide, and per 8-bit port
// access to the card (the DAC, the input status register).
struct VgaClass {
    std::string name;
    double ns8;
    double ns16;
    double ns32;  // 0 on a 16-bit bus
    double portNs;
};

// docs/dos.md gives the sources: ISA cycles at 8.33 MHz (120 ns a bus clock), a zero-wait-state
// 16-bit memory cycle of 2 bus clocks, a standard one of 3, an 8-bit I/O cycle of 6; the slow
// card's 1,000 ns is 2 MB/s, the fast card's 250 ns about 8 MB/s; a VESA local bus
// card at 33 MHz takes 3 clocks (one wait state) a transfer of any width.
std::vector<VgaClass> VgaClasses = {
    {"slow 16-bit ISA VGA", 1000, 1000, 0, 1000},
    {"fast 16-bit ISA VGA", 250, 250, 0, 720},
    {"local-bus VGA", 90, 90, 90, 90},
};
// The timer and the interrupt controller on the main board: an 8-bit ISA I/O cycle.
constexpr double BOARD_PORT_NS = 720;
// The memory manager's reflection of an interrupt into virtual 8086 mode, and of a trapped
// instruction or port: entry to ring 0 from V86 (the manual's INT count to an inner level), the
// monitor's own path of some 50 instructions, the IRETD back into V86.
double ReflectionClocks = 500;
// Ports a memory manager traps (the keyboard controller and port 92h, for the A20 line).
constexpr uint16_t TRAPPED_PORTS[] = {0x60, 0x64, 0x92};
// The BIOS's own timer routine past the modelled stub (tick count, the motor count, INT 1Ch to
// its default IRET), every 65,536 timer input clocks.
constexpr double BIOS_TICK_CLOCKS = 250;
// The interrupt controller's two acknowledge cycles for a hardware interrupt.
constexpr uint32_t ACK_CYCLES = 2;

constexpr double TIMER_HZ = 1193182.0;
// Mode 13h: 449 lines of 800 dots at 25.175 MHz, the vertical retrace on 2 of them.
constexpr double LINE_S = 800.0 / 25175000.0;
constexpr double RETRACE_PERIOD_S = 449 * LINE_S;
constexpr double RETRACE_S = 2 * LINE_S;

// --one-cycle: every instruction and every repetition of a string instruction one cycle, the
// buses free, as DOSBox's normal core at fixed cycles counts (a cross-check of the timeline
// against DOSBox, with its clock rate read as thousands of cycles a millisecond).
bool OneCycle = false;

// ---- What one stretch of work costs --------------------------------------------------------

struct Cost {
    double real = 0;  // clocks in real mode
    double v86 = 0;   // clocks in virtual 8086 mode (IN, OUT, HLT, interrupts differ)
    uint32_t vgaPorts = 0;
    uint32_t boardPorts = 0;
    uint32_t reflections = 0;  // under V86: interrupts, trapped ports and instructions
    uint32_t writes8 = 0, writes16 = 0, writes32 = 0;  // to video memory
    uint32_t chains = 0;                               // the BIOS's timer routine called

    void Add(const Cost& o) {
        real += o.real;
        v86 += o.v86;
        vgaPorts += o.vgaPorts;
        boardPorts += o.boardPorts;
        reflections += o.reflections;
        writes8 += o.writes8;
        writes16 += o.writes16;
        writes32 += o.writes32;
        chains += o.chains;
    }
};

struct Machine {
    double hz;
    const VgaClass* vga;
    bool v86;
};

double Seconds(const Cost& c, const Machine& m) {
    double clocks = m.v86 ? c.v86 : c.real;
    if (m.v86) clocks += c.reflections * ReflectionClocks;
    if (!OneCycle) clocks += c.chains * (BIOS_TICK_CLOCKS + (m.v86 ? ReflectionClocks : 0));
    double s = clocks / m.hz;
    const double boardNs = m.vga->portNs > 0 ? BOARD_PORT_NS : 0;  // none with the buses free
    s += (c.vgaPorts * m.vga->portNs + c.boardPorts * boardNs) * 1e-9;
    // Each store's count holds a 2-clock write cycle, which the bus's time replaces.
    const uint32_t writes = c.writes8 + c.writes16 + c.writes32;
    double bus = c.writes8 * m.vga->ns8 + c.writes16 * m.vga->ns16;
    bus += m.vga->ns32 > 0 ? c.writes32 * m.vga->ns32 : c.writes32 * 2 * m.vga->ns16;
    if (!OneCycle) s += bus * 1e-9 - writes * 2 / m.hz;
    return s;
}

// ---- Prices: the 80386's clock counts (Intel 80386 Programmer's Reference Manual, 1986,
// chapter 17), real mode, operands aligned, zero wait states, the instruction prefetched ----

enum Kind : uint8_t { PLAIN, BRANCH, CONDITIONAL, REP, HALT, RETURN_FROM_INTERRUPT };

struct Price {
    Kind kind = PLAIN;
    uint16_t clocks = 0;     // plain: all; branch: taken, before m; rep: before the elements
    uint16_t notTaken = 0;   // conditional
    uint16_t element = 0;    // rep: per element
    uint16_t v86Extra = 0;   // IN and OUT under V86
    uint8_t components = 0;  // m, when this is a branch's target
    uint8_t size = 0;
    bool wideCount = false;  // rep with a 32-bit address: ECX
    int16_t port = -1;       // IN or OUT with an immediate port; -2 with DX
    bool priced = true;      // false in KCAPTURE.EXE's own code
};

std::map<std::string, uint32_t> Unknown;

bool IsSegment(x86_reg r) {
    return r == X86_REG_ES || r == X86_REG_CS || r == X86_REG_SS || r == X86_REG_DS ||
           r == X86_REG_FS || r == X86_REG_GS;
}

Price PriceOf(const cs_insn& in) {
    const cs_x86& x = in.detail->x86;
    Price p;
    p.size = in.size;
    const cs_x86_encoding& e = x.encoding;
    p.components = static_cast<uint8_t>(in.size - e.disp_size - e.imm_size + (e.disp_size ? 1 : 0) +
                                        (e.imm_size ? 1 : 0));
    bool mem = false, dstMem = false, srcMem = false, imm = false;
    uint8_t width = 2;
    for (uint8_t k = 0; k < x.op_count; ++k) {
        if (x.operands[k].type == X86_OP_MEM) {
            mem = true;
            (k == 0 ? dstMem : srcMem) = true;
        }
        if (x.operands[k].type == X86_OP_IMM) imm = true;
        if (k == 0) width = x.operands[k].size;
    }
    (void)imm;
    const bool rep = x.prefix[0] == X86_PREFIX_REP || x.prefix[0] == X86_PREFIX_REPNE;
    auto plain = [&](int c) {
        p.clocks = static_cast<uint16_t>(c);
        return p;
    };
    auto branch = [&](int c) {
        p.kind = BRANCH;
        p.clocks = static_cast<uint16_t>(c);
        return p;
    };
    auto conditional = [&](int taken, int not_) {
        p.kind = CONDITIONAL;
        p.clocks = static_cast<uint16_t>(taken);
        p.notTaken = static_cast<uint16_t>(not_);
        return p;
    };
    auto string = [&](int one, int repBase, int repElement) {
        if (!rep) return plain(one);
        p.kind = REP;
        p.clocks = static_cast<uint16_t>(repBase);
        p.element = static_cast<uint16_t>(repElement);
        p.wideCount = x.addr_size == 4;
        return p;
    };
    const uint8_t op0Reg = x.op_count > 0 && x.operands[0].type == X86_OP_REG;
    switch (in.id) {
        case X86_INS_MOV:
            if (op0Reg && IsSegment(x.operands[0].reg)) return plain(mem ? 5 : 2);
            return plain(srcMem ? 4 : 2);
        case X86_INS_MOVZX:
        case X86_INS_MOVSX: return plain(mem ? 6 : 3);
        case X86_INS_ADD:
        case X86_INS_ADC:
        case X86_INS_SUB:
        case X86_INS_SBB:
        case X86_INS_AND:
        case X86_INS_OR:
        case X86_INS_XOR: return plain(dstMem ? 7 : srcMem ? 6 : 2);
        case X86_INS_CMP: return plain(dstMem ? 5 : srcMem ? 6 : 2);
        case X86_INS_TEST: return plain(mem ? 5 : 2);
        case X86_INS_INC:
        case X86_INS_DEC:
        case X86_INS_NEG:
        case X86_INS_NOT: return plain(mem ? 6 : 2);
        case X86_INS_SHL:
        case X86_INS_SAL:
        case X86_INS_SHR:
        case X86_INS_SAR:
        case X86_INS_ROL:
        case X86_INS_ROR:
        case X86_INS_SHLD:
        case X86_INS_SHRD: return plain(mem ? 7 : 3);
        case X86_INS_RCL:
        case X86_INS_RCR: return plain(mem ? 10 : 9);
        case X86_INS_LEA: return plain(2);
        case X86_INS_XCHG: return plain(mem ? 5 : 3);
        case X86_INS_PUSH: return plain(mem ? 5 : 2);
        case X86_INS_POP:
            if (op0Reg && IsSegment(x.operands[0].reg)) return plain(7);
            return plain(mem ? 5 : 4);
        case X86_INS_PUSHAW:
        case X86_INS_PUSHAL: return plain(18);
        case X86_INS_POPAW:
        case X86_INS_POPAL: return plain(24);
        case X86_INS_PUSHF:
        case X86_INS_PUSHFD: return plain(4);
        case X86_INS_POPF:
        case X86_INS_POPFD: return plain(5);
        // The early-out multiply: its longest count (the multiplier's highest bit at the top),
        // except with an immediate multiplier, whose count is known.
        case X86_INS_MUL:
        case X86_INS_IMUL: {
            if (x.op_count == 3 && x.operands[2].type == X86_OP_IMM) {
                const int64_t v = std::llabs(x.operands[2].imm);
                const int bits = v == 0 ? 0 : static_cast<int>(std::ceil(std::log2(double(v))));
                return plain((v == 0 ? 9 : std::max(bits, 3) + 6) + (mem ? 3 : 0));
            }
            const int c = width == 1 ? 14 : width == 2 ? 22 : 38;
            return plain(c + (mem ? 3 : 0));
        }
        case X86_INS_DIV: return plain((width == 1 ? 14 : width == 2 ? 22 : 38) + (mem ? 3 : 0));
        case X86_INS_IDIV: return plain((width == 1 ? 19 : width == 2 ? 27 : 43) + (mem ? 3 : 0));
        case X86_INS_CBW:
        case X86_INS_CWDE: return plain(3);
        case X86_INS_CWD:
        case X86_INS_CDQ: return plain(2);
        case X86_INS_CALL:
            if (in.bytes[0] == 0x9A) return branch(17);
            if (x.op_count == 1 && x.operands[0].type == X86_OP_MEM) {
                // FF /3 is the far call through memory.
                const uint8_t reg = static_cast<uint8_t>((in.bytes[e.modrm_offset] >> 3) & 7);
                return branch(reg == 3 ? 22 : 10);
            }
            return branch(7);
        case X86_INS_LCALL: return branch(mem ? 22 : 17);
        case X86_INS_LJMP: return branch(12);
        case X86_INS_RET: return branch(10);
        case X86_INS_RETF: return branch(18);
        case X86_INS_JMP:
            if (in.bytes[0] == 0xEA) return branch(12);
            return branch(mem ? 10 : 7);
        case X86_INS_JAE:
        case X86_INS_JA:
        case X86_INS_JBE:
        case X86_INS_JB:
        case X86_INS_JE:
        case X86_INS_JGE:
        case X86_INS_JG:
        case X86_INS_JLE:
        case X86_INS_JL:
        case X86_INS_JNE:
        case X86_INS_JNO:
        case X86_INS_JNP:
        case X86_INS_JNS:
        case X86_INS_JO:
        case X86_INS_JP:
        case X86_INS_JS: return conditional(7, 3);
        case X86_INS_JCXZ:
        case X86_INS_JECXZ: return conditional(9, 5);
        case X86_INS_LOOP:
        case X86_INS_LOOPE:
        case X86_INS_LOOPNE: return conditional(11, 11);
        case X86_INS_SETAE:
        case X86_INS_SETA:
        case X86_INS_SETBE:
        case X86_INS_SETB:
        case X86_INS_SETE:
        case X86_INS_SETGE:
        case X86_INS_SETG:
        case X86_INS_SETLE:
        case X86_INS_SETL:
        case X86_INS_SETNE:
        case X86_INS_SETNO:
        case X86_INS_SETNP:
        case X86_INS_SETNS:
        case X86_INS_SETO:
        case X86_INS_SETP:
        case X86_INS_SETS: return plain(mem ? 5 : 4);
        case X86_INS_BT: return plain(mem ? 12 : 3);
        case X86_INS_MOVSB:
        case X86_INS_MOVSW:
        case X86_INS_MOVSD: return string(7, 7, 4);
        case X86_INS_STOSB:
        case X86_INS_STOSW:
        case X86_INS_STOSD: return string(4, 5, 5);
        case X86_INS_LODSB:
        case X86_INS_LODSW:
        case X86_INS_LODSD: return string(5, 5, 6);
        case X86_INS_CMPSB:
        case X86_INS_CMPSW:
        case X86_INS_CMPSD: return string(10, 5, 9);
        case X86_INS_SCASB:
        case X86_INS_SCASW:
        case X86_INS_SCASD: return string(7, 5, 8);
        case X86_INS_CLD:
        case X86_INS_STD:
        case X86_INS_CLC:
        case X86_INS_STC:
        case X86_INS_CMC:
        case X86_INS_LAHF: return plain(2);
        case X86_INS_CLI:
        case X86_INS_STI:
        case X86_INS_NOP:
        case X86_INS_SAHF: return plain(3);
        case X86_INS_XLATB: return plain(5);
        case X86_INS_LEAVE: return plain(4);
        case X86_INS_ENTER: return plain(10);
        case X86_INS_IN:
            p.port = in.bytes[0] == 0xE4 || in.bytes[0] == 0xE5 ? in.bytes[1] : -2;
            p.v86Extra = 14;
            return plain(p.port >= 0 ? 12 : 13);
        case X86_INS_OUT:
            p.port = in.bytes[0] == 0xE6 || in.bytes[0] == 0xE7 ? in.bytes[1] : -2;
            p.v86Extra = 14;
            return plain(p.port >= 0 ? 10 : 11);
        case X86_INS_INT: return plain(37);
        case X86_INS_IRET:
        case X86_INS_IRETD: p.kind = RETURN_FROM_INTERRUPT; return plain(22);
        case X86_INS_HLT: p.kind = HALT; return plain(5);
        default: ++Unknown[in.mnemonic]; return plain(4);
    }
}

// ---- The emulated PC -----------------------------------------------------------------------

enum Phase : uint8_t { STARTING, DRAWING, WAITING, AFTER };

struct FrameRecord {
    Cost draw;   // DrawFrame's entry to WaitRetrace's
    Cost after;  // WaitRetrace's return to the next DrawFrame: the copy and the loop
};

struct Symbols {
    uint32_t drawFrame = 0, waitRetrace = 0, presentScreen = 0;
    uint32_t captureBegin = 0, captureEnd = 0;  // KCAPTURE.EXE's own code, left unpriced
    std::map<uint32_t, std::string> functions;  // --profile: each function's start
};

// --profile: the drawing's clocks (real mode) at each code offset, summed over the frames, of
// the frame being drawn, and of the longest drawing.
bool Profile = false;
std::vector<double> ProfileClocks(0x10000, 0);
std::vector<double> ProfileFrame(0x10000, 0);
std::vector<double> ProfileLongest(0x10000, 0);
double ProfileLongestClocks = -1;

constexpr uint16_t PSP = 0x0800, ENVIRONMENT = 0x0700;
constexpr uint32_t BIOS_STUB = 0xF0100;  // F000:0100, the system's timer routine
constexpr uint32_t BIOS_IRET = 0xF0000;

struct Pc {
    uc_engine* uc = nullptr;
    csh cs = 0;
    Symbols sym;
    uint16_t codeSegment = 0;
    std::vector<int32_t> priceAt = std::vector<int32_t>(0x110000, -1);
    std::vector<Price> prices;
    // Time, at the trace's own clock rate (only the order of events matters for the trace).
    double hz = 100e6;
    double clocks = 0;
    uint32_t divisor = 65536;
    double nextTick = 65536 / TIMER_HZ * 100e6;
    bool tickDue = false;
    bool inInterrupt = false;
    uint16_t interruptSp = 0;
    bool wakePending = false;
    uint32_t haltAt = 0;
    uint32_t stopAt = 0;
    double longestLatency = 0;  // the instruction not executed when the emulation stopped
    Phase phase = STARTING;
    std::vector<FrameRecord> frames;
    std::vector<Cost> ticks;
    Cost tick;
    // The instruction before, for branches and strings.
    const Price* last = nullptr;
    uint32_t lastAt = 0;
    Cost* lastBucket = nullptr;
    // Ports.
    uint8_t timerLow = 0;
    bool timerHigh = false;
    uint16_t latched = 0;
    uint8_t latchByte = 0;
    uint8_t dac[768] = {};
    uint16_t dacWrite = 0, dacRead = 0;
    // DOS.
    std::string exePath;
    std::vector<uint8_t> exeFile;
    struct File {
        bool host;
        std::vector<uint8_t> bytes;
        uint32_t at = 0;
        std::string name;
    };
    std::map<uint16_t, File> files;
    std::map<std::string, std::vector<uint8_t>> written;
    uint16_t nextHandle = 5;
    uint16_t heapNext = 0;
    std::string out;
    int exitCode = -1;
    bool failed = false;

    double TickPeriodClocks() const { return divisor / TIMER_HZ * hz; }
    double RetracePhase() const {
        const double t = clocks / hz;
        return std::fmod(t, RETRACE_PERIOD_S);
    }

    void Profiled(const Cost* bucket, uint32_t at, double c) {
        const uint32_t code = static_cast<uint32_t>(codeSegment) << 4;
        if (Profile && !frames.empty() && bucket == &frames.back().draw && at >= code &&
            at - code < 0x10000) {
            ProfileClocks[at - code] += c;
            ProfileFrame[at - code] += c;
        }
    }
    // At the start of a frame and at the end: the frame before kept if its drawing is the
    // longest yet.
    void EndProfiledFrame() {
        if (!Profile || frames.empty()) return;
        if (frames.back().draw.real > ProfileLongestClocks) {
            ProfileLongestClocks = frames.back().draw.real;
            ProfileLongest.swap(ProfileFrame);
        }
        std::fill(ProfileFrame.begin(), ProfileFrame.end(), 0);
    }

    Cost* Bucket() {
        if (inInterrupt) return &tick;
        if (phase == DRAWING && !frames.empty()) return &frames.back().draw;
        if (phase == AFTER && !frames.empty()) return &frames.back().after;
        return nullptr;
    }
};

uint32_t Reg(uc_engine* uc, int r) {
    uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return v;
}
void SetReg(uc_engine* uc, int r, uint32_t v) {
    uc_reg_write(uc, r, &v);
}
uint32_t Linear(uint16_t seg, uint16_t off) {
    return (static_cast<uint32_t>(seg) << 4) + off;
}
uint8_t Byte(uc_engine* uc, uint32_t at) {
    uint8_t b = 0;
    uc_mem_read(uc, at, &b, 1);
    return b;
}
uint16_t Word(uc_engine* uc, uint32_t at) {
    uint8_t b[2] = {};
    uc_mem_read(uc, at, b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
void PutWord(uc_engine* uc, uint32_t at, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    uc_mem_write(uc, at, b, 2);
}

void PortCost(Pc& pc, Cost* bucket, uint16_t port) {
    if (bucket == nullptr) return;
    if (port >= 0x3C0 && port <= 0x3DF) {
        ++bucket->vgaPorts;
    } else {
        ++bucket->boardPorts;
    }
    for (uint16_t t : TRAPPED_PORTS) {
        if (t == port) ++bucket->reflections;
    }
    (void)pc;
}

void OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* data) {
    Pc& pc = *static_cast<Pc*>(data);
    const uint32_t at = static_cast<uint32_t>(address);
    int32_t index = pc.priceAt[at];
    if (index < 0) {
        uint8_t bytes[16] = {};
        uc_mem_read(uc, at, bytes, size);
        cs_insn* in = nullptr;
        Price p;
        if (cs_disasm(pc.cs, bytes, size, at, 1, &in) == 1) {
            p = PriceOf(*in);
            cs_free(in, 1);
        } else {
            ++Unknown["(undecoded)"];
            p.size = static_cast<uint8_t>(size);
            p.clocks = 4;
        }
        const uint32_t code = Linear(pc.codeSegment, 0);
        p.priced = !(at >= code + pc.sym.captureBegin && at < code + pc.sym.captureEnd);
        if (OneCycle) {
            p.clocks = p.kind == REP ? 0 : 1;
            p.element = p.notTaken = 1;
            p.components = 0;
            p.v86Extra = 0;
        }
        index = static_cast<int32_t>(pc.prices.size());
        pc.prices.push_back(p);
        pc.priceAt[at] = index;
    }
    const Price& p = pc.prices[static_cast<size_t>(index)];
    // The branch before: taken pays its count and the components of its target.
    if (pc.last != nullptr && pc.lastBucket != nullptr && pc.last->priced) {
        const Price& b = *pc.last;
        double c = -1;
        if (b.kind == BRANCH) c = b.clocks + p.components;
        if (b.kind == CONDITIONAL) {
            c = at != pc.lastAt + b.size ? b.clocks + p.components : b.notTaken;
        }
        if (c >= 0) {
            pc.lastBucket->real += c;
            pc.lastBucket->v86 += c;
            pc.Profiled(pc.lastBucket, pc.lastAt, c);
        }
    }
    pc.last = nullptr;
    // An interrupt comes between instructions, with IF set.
    if (pc.tickDue && !pc.inInterrupt && (Reg(uc, UC_X86_REG_EFLAGS) & 0x200) != 0) {
        pc.stopAt = at;
        uc_emu_stop(uc);
        return;
    }
    const uint32_t code = Linear(pc.codeSegment, 0);
    if (at == code + pc.sym.drawFrame && !pc.inInterrupt) {
        pc.EndProfiledFrame();
        pc.frames.push_back({});
        pc.phase = DRAWING;
    } else if (at == code + pc.sym.waitRetrace && !pc.inInterrupt) {
        pc.phase = WAITING;
    } else if (pc.phase == WAITING && !pc.inInterrupt && at == code + pc.sym.presentScreen) {
        pc.phase = AFTER;
    }
    if (at == BIOS_STUB) ++pc.tick.chains;
    Cost* bucket = pc.Bucket();
    double c = 0;
    double v = 0;
    switch (p.kind) {
        case PLAIN:
            c = p.clocks;
            v = p.clocks + p.v86Extra;
            break;
        case REP: {
            const uint32_t count =
                p.wideCount ? Reg(uc, UC_X86_REG_ECX) : (Reg(uc, UC_X86_REG_ECX) & 0xFFFF);
            if (pc.lastAt != at) c = p.clocks;
            if (count > 0) c += p.element;
            v = c;
            break;
        }
        case HALT:
            c = v = p.clocks;
            if (bucket != nullptr) ++bucket->reflections;  // trapped under V86
            pc.haltAt = at;
            // Nothing happens until the next tick.
            pc.clocks = std::max(pc.clocks, pc.nextTick);
            pc.tickDue = true;
            uc_emu_stop(uc);
            break;
        case RETURN_FROM_INTERRUPT:
            c = v = p.clocks;

            if (pc.inInterrupt && (Reg(uc, UC_X86_REG_ESP) & 0xFFFF) == pc.interruptSp) {
                pc.tick.real += c;
                pc.tick.v86 += v;
                pc.ticks.push_back(pc.tick);
                pc.tick = {};
                pc.inInterrupt = false;
                bucket = nullptr;
            }
            break;
        default: break;  // a branch is priced at its target (above)
    }
    if (p.port != -1 && bucket != nullptr && p.priced) {
        PortCost(pc, bucket,
                 static_cast<uint16_t>(p.port >= 0 ? p.port : Reg(uc, UC_X86_REG_EDX) & 0xFFFF));
    }
    if (bucket != nullptr && p.priced) {
        bucket->real += c;
        bucket->v86 += v;
        pc.Profiled(bucket, at, c);
    }
    pc.clocks += c;
    if (pc.clocks >= pc.nextTick) pc.tickDue = true;
    pc.last = &p;
    pc.lastAt = at;
    pc.lastBucket = bucket;
}

void OnVideoWrite(uc_engine*, uc_mem_type, uint64_t, int size, int64_t, void* data) {
    Pc& pc = *static_cast<Pc*>(data);
    Cost* b = pc.Bucket();
    if (b == nullptr) return;
    if (size == 1) ++b->writes8;
    if (size == 2) ++b->writes16;
    if (size == 4) ++b->writes32;
}

uint32_t OnIn(uc_engine*, uint32_t port, int, void* data) {
    Pc& pc = *static_cast<Pc*>(data);
    switch (port) {
        case 0x3DA: {
            const double phase = pc.RetracePhase();
            const bool retrace = phase < RETRACE_S;
            if (pc.phase == WAITING) {
                // The wait spins on this port: skip to its next change, or the next tick.
                const double change = retrace ? RETRACE_S - phase : RETRACE_PERIOD_S - phase;
                double to = pc.clocks + change * pc.hz + 1;
                if ((Reg(pc.uc, UC_X86_REG_EFLAGS) & 0x200) != 0) to = std::min(pc.nextTick, to);
                pc.clocks = std::max(pc.clocks, to);
            }
            return retrace ? 0x09 : 0x00;
        }
        case 0x40: {
            const uint8_t b = pc.latchByte == 0 ? static_cast<uint8_t>(pc.latched)
                                                : static_cast<uint8_t>(pc.latched >> 8);
            pc.latchByte ^= 1;
            return b;
        }
        case 0x3C9: {
            const uint8_t b = pc.dac[pc.dacRead % 768];
            pc.dacRead = static_cast<uint16_t>((pc.dacRead + 1) % 768);
            return b;
        }
        default: return 0;
    }
}

void OnOut(uc_engine*, uint32_t port, int, uint32_t value, void* data) {
    Pc& pc = *static_cast<Pc*>(data);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (port) {
        case 0x43:
            if ((v & 0xF0) == 0) {  // latch channel 0
                const double left = pc.nextTick - pc.clocks;
                pc.latched = static_cast<uint16_t>(left / pc.hz * TIMER_HZ);
                pc.latchByte = 0;
            } else {
                pc.timerHigh = false;
            }
            break;
        case 0x40:
            if (pc.timerHigh) {
                const uint32_t d = static_cast<uint32_t>(pc.timerLow | v << 8);
                pc.divisor = d == 0 ? 65536 : d;
                pc.nextTick = pc.clocks + pc.TickPeriodClocks();
            }
            pc.timerLow = v;
            pc.timerHigh = !pc.timerHigh;
            break;
        case 0x3C8: pc.dacWrite = static_cast<uint16_t>(v * 3); break;
        case 0x3C7: pc.dacRead = static_cast<uint16_t>(v * 3); break;
        case 0x3C9:
            pc.dac[pc.dacWrite % 768] = v;
            pc.dacWrite = static_cast<uint16_t>((pc.dacWrite + 1) % 768);
            break;
        default: break;
    }
}

void SetCarry(uc_engine* uc, bool carry) {
    uint32_t f = Reg(uc, UC_X86_REG_EFLAGS);
    f = carry ? f | 1 : f & ~1u;
    SetReg(uc, UC_X86_REG_EFLAGS, f);
}

std::string NameAt(uc_engine* uc, uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t k = 0; k < 128; ++k) {
        const char c = static_cast<char>(Byte(uc, Linear(seg, static_cast<uint16_t>(off + k))));
        if (c == 0) break;
        s += c;
    }
    return s;
}

void Dos(Pc& pc, uc_engine* uc) {
    const uint32_t ax = Reg(uc, UC_X86_REG_AX);
    const uint16_t bx = static_cast<uint16_t>(Reg(uc, UC_X86_REG_BX));
    const uint16_t cx = static_cast<uint16_t>(Reg(uc, UC_X86_REG_CX));
    const uint16_t dx = static_cast<uint16_t>(Reg(uc, UC_X86_REG_DX));
    const uint16_t ds = static_cast<uint16_t>(Reg(uc, UC_X86_REG_DS));
    const uint8_t ah = static_cast<uint8_t>(ax >> 8), al = static_cast<uint8_t>(ax);
    bool carry = false;
    auto fail = [&](uint16_t code) {
        SetReg(uc, UC_X86_REG_AX, code);
        carry = true;
    };
    switch (ah) {
        case 0x09:
            for (uint16_t k = 0;; ++k) {
                const char c =
                    static_cast<char>(Byte(uc, Linear(ds, static_cast<uint16_t>(dx + k))));
                if (c == '$' || k > 1000) break;
                pc.out += c;
            }
            break;
        case 0x25: PutWord(uc, al * 4u, dx), PutWord(uc, al * 4u + 2, ds); break;
        case 0x35:
            SetReg(uc, UC_X86_REG_BX, Word(uc, al * 4u));
            SetReg(uc, UC_X86_REG_ES, Word(uc, al * 4u + 2));
            break;
        case 0x3C:
        case 0x3D: {
            const std::string name = NameAt(uc, ds, dx);
            Pc::File f;
            f.name = name;
            f.host = ah == 0x3D;
            if (ah == 0x3D) {
                std::string upper = name;
                for (char& c : upper) c = static_cast<char>(toupper(c));
                if (upper.size() < 4 || upper.substr(upper.size() - 4) != ".EXE") {
                    fail(2);
                    break;
                }
                f.bytes = pc.exeFile;
            }
            pc.files[pc.nextHandle] = f;
            SetReg(uc, UC_X86_REG_AX, pc.nextHandle++);
            break;
        }
        case 0x3E:
            if (pc.files.count(bx) != 0 && !pc.files[bx].host) {
                pc.written[pc.files[bx].name] = pc.files[bx].bytes;
            }
            pc.files.erase(bx);
            break;
        case 0x3F: {
            auto it = pc.files.find(bx);
            if (it == pc.files.end()) {
                fail(6);
                break;
            }
            Pc::File& f = it->second;
            const uint32_t n = std::min<uint32_t>(
                cx, f.at < f.bytes.size() ? static_cast<uint32_t>(f.bytes.size() - f.at) : 0);
            uc_mem_write(uc, Linear(ds, dx), f.bytes.data() + f.at, n);
            f.at += n;
            SetReg(uc, UC_X86_REG_AX, n);
            break;
        }
        case 0x40: {
            std::vector<uint8_t> b(cx);
            uc_mem_read(uc, Linear(ds, dx), b.data(), cx);
            if (bx == 1 || bx == 2) {
                pc.out.append(b.begin(), b.end());
            } else if (pc.files.count(bx) != 0) {
                auto& f = pc.files[bx];
                f.bytes.insert(f.bytes.end(), b.begin(), b.end());
            } else {
                fail(6);
                break;
            }
            SetReg(uc, UC_X86_REG_AX, cx);
            break;
        }
        case 0x41: break;
        case 0x42: {
            auto it = pc.files.find(bx);
            if (it == pc.files.end()) {
                fail(6);
                break;
            }
            const int64_t offset = static_cast<int32_t>(static_cast<uint32_t>(cx) << 16 | dx);
            int64_t base = al == 0 ? 0 : al == 1 ? it->second.at : int64_t(it->second.bytes.size());
            it->second.at = static_cast<uint32_t>(base + offset);
            SetReg(uc, UC_X86_REG_AX, it->second.at & 0xFFFF);
            SetReg(uc, UC_X86_REG_DX, it->second.at >> 16);
            break;
        }
        case 0x48: {
            const uint32_t top = 0xA000;
            if (pc.heapNext + bx > top) {
                SetReg(uc, UC_X86_REG_BX, top - pc.heapNext);
                fail(8);
                break;
            }
            SetReg(uc, UC_X86_REG_AX, pc.heapNext);
            pc.heapNext = static_cast<uint16_t>(pc.heapNext + bx);
            break;
        }
        case 0x49: break;
        case 0x4A: pc.heapNext = static_cast<uint16_t>(PSP + bx); break;
        case 0x4C:
            pc.exitCode = al;
            uc_emu_stop(uc);
            break;
        case 0x56: {
            const std::string from = NameAt(uc, ds, dx);
            const std::string to = NameAt(uc, static_cast<uint16_t>(Reg(uc, UC_X86_REG_ES)),
                                          static_cast<uint16_t>(Reg(uc, UC_X86_REG_DI)));
            if (pc.written.count(from) != 0) pc.written[to] = pc.written[from];
            break;
        }
        default:
            std::fprintf(stderr, "dos386_bench: DOS function %02Xh is not modelled\n", ah);
            pc.failed = true;
            uc_emu_stop(uc);
    }
    SetCarry(uc, carry);
}

void OnInterrupt(uc_engine* uc, uint32_t number, void* data) {
    Pc& pc = *static_cast<Pc*>(data);
    if (number == 0x21) {
        Dos(pc, uc);
    } else if (number == 0x10) {
        if ((Reg(uc, UC_X86_REG_AX) >> 8) == 0x0F) SetReg(uc, UC_X86_REG_AX, 0x5003);
    } else {
        std::fprintf(stderr, "dos386_bench: interrupt %02Xh at %X\n", number,
                     Reg(uc, UC_X86_REG_EIP));
        pc.failed = true;
        uc_emu_stop(uc);
    }
}

// The timer's interrupt, as the processor takes it: FLAGS, CS and IP pushed, IF and TF clear.
void TakeTick(Pc& pc) {
    uc_engine* uc = pc.uc;
    // How long the tick waited for IF in the frame loop (the start-up's DOS calls aside, and
    // KCAPTURE.EXE's own stretch with interrupts off, its reading of the colour table).
    const uint32_t ip = Linear(static_cast<uint16_t>(Reg(uc, UC_X86_REG_CS)),
                               static_cast<uint16_t>(Reg(uc, UC_X86_REG_EIP))) -
                        Linear(pc.codeSegment, 0);
    const bool capture = ip >= pc.sym.captureBegin && ip < pc.sym.captureEnd;
    if (pc.phase != STARTING && !capture) {
        pc.longestLatency = std::max(pc.longestLatency, pc.clocks - pc.nextTick);
    }
    const uint16_t ss = static_cast<uint16_t>(Reg(uc, UC_X86_REG_SS));
    uint16_t sp = static_cast<uint16_t>(Reg(uc, UC_X86_REG_ESP));
    const uint32_t flags = Reg(uc, UC_X86_REG_EFLAGS);
    sp = static_cast<uint16_t>(sp - 2), PutWord(uc, Linear(ss, sp), static_cast<uint16_t>(flags));
    sp = static_cast<uint16_t>(sp - 2),
    PutWord(uc, Linear(ss, sp), static_cast<uint16_t>(Reg(uc, UC_X86_REG_CS)));
    sp = static_cast<uint16_t>(sp - 2),
    PutWord(uc, Linear(ss, sp), static_cast<uint16_t>(Reg(uc, UC_X86_REG_EIP)));
    SetReg(uc, UC_X86_REG_ESP, (Reg(uc, UC_X86_REG_ESP) & 0xFFFF0000u) | sp);
    SetReg(uc, UC_X86_REG_EFLAGS, flags & ~0x300u);
    SetReg(uc, UC_X86_REG_CS, Word(uc, 8 * 4 + 2));
    SetReg(uc, UC_X86_REG_EIP, Word(uc, 8 * 4));
    pc.inInterrupt = true;
    pc.interruptSp = sp;

    pc.tick = {};
    pc.tick.real = pc.tick.v86 = 37;  // the interrupt's entry
    pc.tick.boardPorts = ACK_CYCLES;
    pc.tick.reflections = 1;
    pc.clocks += 37;
    pc.nextTick += pc.TickPeriodClocks();
    pc.tickDue = pc.clocks >= pc.nextTick;
    pc.last = nullptr;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

bool ReadSymbols(const std::string& mapPath, Symbols& s) {
    std::ifstream f(mapPath);
    if (!f) return false;
    std::string line;
    bool text = false;  // in a code section of the map
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string a, b, c, d;
        in >> a >> b >> c >> d;
        if (!a.empty() && a[0] == '.') text = a.rfind(".text", 0) == 0;
        auto value = [](const std::string& t) {
            return static_cast<uint32_t>(std::stoul(t, nullptr, 16));
        };
        if (a.rfind("0x", 0) == 0 && b == "DrawFrame()") s.drawFrame = value(a);
        if (a.rfind("0x", 0) == 0 && b == "WaitRetrace()") s.waitRetrace = value(a);
        if (a.rfind("0x", 0) == 0 && b.rfind("PresentScreen(", 0) == 0) s.presentScreen = value(a);
        if (text && a.rfind("0x", 0) == 0 && !b.empty() && b.rfind("0x", 0) != 0 && b != "." &&
            c != "=") {
            s.functions[value(a)] = line.substr(line.find(b));
        }
        if (a == ".text" && d.find("kcapture.cpp.obj") != std::string::npos) {
            s.captureBegin = value(b);
            s.captureEnd = s.captureBegin + value(c);
        }
    }
    return s.drawFrame != 0 && s.waitRetrace != 0 && s.presentScreen != 0 && s.captureEnd != 0;
}

// ---- The timeline -----------------------------------------------------------------------
// Ticks come every divisor / 1,193,182 s and preempt whatever runs (a tick due during another's
// routine waits for its IRET); every 51st raises FrameReady. A frame is drawn from the raise
// (or at once, if one came during the last copy), clears FrameReady at the end of its drawing
// (a raise before that is lost), waits for the next start of the vertical retrace, copies and
// loops. The retrace's phase against the timer is not known: the worst of several is taken.

struct Timeline {
    const Machine& m;
    double period, tickCost, chainCost;
    double busyUntil = 0;
    uint64_t nextTick = 1;
    uint32_t raisesSinceClear = 0;
    double lastRaise = 0;

    // Processes the ticks that start before t, which then moves past their routines.
    double Until(double t) {
        for (;;) {
            const double start = std::max(nextTick * period, busyUntil);
            if (start >= t) return std::max(t, busyUntil);
            const uint64_t j = nextTick++;
            const bool chain = (j * 596) / 65536 != ((j - 1) * 596) / 65536;
            busyUntil = start + tickCost + (chain ? chainCost : 0);
            if (j % 51 == 0) {
                ++raisesSinceClear;
                lastRaise = busyUntil;
            }
            if (busyUntil > t) t = busyUntil;
        }
    }
    // Work of w seconds from t, with the ticks' routines cutting in.
    double Work(double t, double w) {
        for (;;) {
            const double start = std::max(nextTick * period, busyUntil);
            if (t + w <= start) return t + w;
            w -= std::max(0.0, start - t);
            t = Until(start + 1e-12);
        }
    }
};

// Raises lost over the frames on machine m with the retrace's phase at phase (0 to 1).
uint32_t LostRaises(const std::vector<FrameRecord>& frames, const Cost& tick, const Cost& chainTick,
                    const Machine& m, double phase) {
    // Under V86 the monitor's trap of the HLT is in the loop's own cost (it comes before the
    // halt), and the wake-up is the tick's reflection.
    Timeline tl{m, 596 / TIMER_HZ, Seconds(tick, m), Seconds(chainTick, m) - Seconds(tick, m)};
    double t = 0;
    uint32_t lost = 0;
    for (const FrameRecord& f : frames) {
        if (tl.raisesSinceClear == 0) {
            // Halted until the next raise's routine has returned.
            while (tl.raisesSinceClear == 0) t = tl.Until(tl.nextTick * tl.period + 1e-12);
            t = std::max(t, tl.lastRaise);
        }
        t = tl.Work(t, Seconds(f.draw, m));
        t = tl.Until(t);
        if (tl.raisesSinceClear > 1) lost += tl.raisesSinceClear - 1;
        tl.raisesSinceClear = 0;
        // The next start of the retrace (one under way is waited out).
        const double offset = phase * RETRACE_PERIOD_S;
        double n = std::floor((t - offset) / RETRACE_PERIOD_S);
        double start = offset + (n + 1) * RETRACE_PERIOD_S;
        t = tl.Until(start);
        t = tl.Work(t, Seconds(f.after, m));
    }
    return lost;
}

// Each function's share of the drawing, the largest first, then the costliest instructions.
void PrintProfile(const Symbols& sym, const char* label, const std::vector<double>& clocks,
                  double frames) {
    std::map<std::string, double> by;
    for (uint32_t at = 0; at < 0x10000; ++at) {
        if (clocks[at] == 0) continue;
        auto next = sym.functions.upper_bound(at);
        by[next == sym.functions.begin() ? "?" : std::prev(next)->second] += clocks[at];
    }
    std::vector<std::pair<double, std::string>> order;
    order.reserve(by.size());
    for (const auto& e : by) order.emplace_back(e.second, e.first);
    std::sort(order.rbegin(), order.rend());
    for (const auto& e : order) {
        std::printf("profile %s %10.0f %s\n", label, e.first / frames, e.second.c_str());
    }
    std::vector<std::pair<double, uint32_t>> hot;
    for (uint32_t at = 0; at < 0x10000; ++at) {
        if (clocks[at] != 0) hot.emplace_back(clocks[at], at);
    }
    std::sort(hot.rbegin(), hot.rend());
    if (hot.size() > 30) hot.resize(30);
    for (const auto& e : hot) {
        std::printf("profile %s at %04X %10.0f\n", label, e.second, e.first / frames);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string framePath;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--frame" && k + 1 < argc) {
            framePath = argv[++k];
        } else if (std::string(argv[k]) == "--profile") {
            Profile = true;
        } else if (std::string(argv[k]) == "--one-cycle") {
            OneCycle = true;
        } else if (std::string(argv[k]) == "--reflection" && k + 1 < argc) {
            char* end = nullptr;
            ReflectionClocks = std::strtod(argv[++k], &end);
            if (*end != 0 || ReflectionClocks < 0) {
                std::fprintf(stderr, "dos386_bench: --reflection takes a number of clocks\n");
                return 2;
            }
        } else if (std::string(argv[k]) == "--vga" && k + 1 < argc) {
            VgaClass v{};
            char name[64] = {};
            if (std::sscanf(argv[++k], "%63[^,],%lf,%lf,%lf,%lf", name, &v.ns8, &v.ns16, &v.ns32,
                            &v.portNs) != 5 ||
                v.ns8 < 0 || v.ns16 < 0 || v.ns32 < 0 || v.portNs < 0) {
                std::fprintf(stderr, "dos386_bench: --vga takes NAME,NS8,NS16,NS32,PORT_NS\n");
                return 2;
            }
            v.name = name;
            VgaClasses.push_back(v);
        } else {
            args.push_back(argv[k]);
        }
    }
    if (args.empty() || args.size() > 4) {
        std::fprintf(stderr,
                     "usage: dos386_bench KCAPTURE.EXE [FRAMES [FROM [ANGLE]]] [--frame FILE] "
                     "[--one-cycle]\n");
        return 2;
    }
    Pc pc;
    pc.exePath = args[0];
    if (!ReadFile(pc.exePath, pc.exeFile) || pc.exeFile.size() < 32) {
        std::fprintf(stderr, "dos386_bench: cannot read %s\n", pc.exePath.c_str());
        return 1;
    }
    if (!ReadSymbols(pc.exePath + ".map", pc.sym)) {
        std::fprintf(stderr, "dos386_bench: cannot read the symbols of %s.map\n",
                     pc.exePath.c_str());
        return 1;
    }
    const std::vector<uint8_t>& f = pc.exeFile;
    auto word = [&](size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); };
    const uint32_t header = word(8) * 16u;
    const uint32_t imageEnd = (word(4) - (word(2) != 0 ? 1u : 0u)) * 512u + word(2);
    if (word(0) != 0x5A4D || imageEnd > f.size() || header >= imageEnd) {
        std::fprintf(stderr, "dos386_bench: %s is not an MZ program\n", pc.exePath.c_str());
        return 1;
    }
    std::string tail;
    for (size_t k = 1; k < args.size(); ++k) tail += " " + args[k];

    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK ||
        cs_open(CS_ARCH_X86, CS_MODE_16, &pc.cs) != CS_ERR_OK) {
        std::fprintf(stderr, "dos386_bench: cannot start the emulator\n");
        return 1;
    }
    cs_option(pc.cs, CS_OPT_DETAIL, CS_OPT_ON);
    pc.uc = uc;
    uc_mem_map(uc, 0, 0x110000, UC_PROT_ALL);
    // Every vector at an IRET, the timer's at the system's routine: EOI, IRET.
    const uint8_t iret = 0xCF;
    uc_mem_write(uc, BIOS_IRET, &iret, 1);
    const uint8_t stub[] = {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};
    uc_mem_write(uc, BIOS_STUB, stub, sizeof stub);
    for (uint32_t v = 0; v < 256; ++v) PutWord(uc, v * 4, 0), PutWord(uc, v * 4 + 2, 0xF000);
    PutWord(uc, 8 * 4, 0x0100);
    // The environment: one string, the double zero, a count of 1, the program's path.
    const char env[] = "COMSPEC=C:\\COMMAND.COM\0\0\1\0C:\\KCAPTURE.EXE";
    uc_mem_write(uc, Linear(ENVIRONMENT, 0), env, sizeof env);
    // The PSP: INT 20h, the top of memory, the environment, the command tail.
    const uint8_t int20[] = {0xCD, 0x20};
    uc_mem_write(uc, Linear(PSP, 0), int20, 2);
    PutWord(uc, Linear(PSP, 2), 0xA000);
    PutWord(uc, Linear(PSP, 0x2C), ENVIRONMENT);
    const uint8_t tailLength = static_cast<uint8_t>(tail.size());
    uc_mem_write(uc, Linear(PSP, 0x80), &tailLength, 1);
    tail += "\r";
    uc_mem_write(uc, Linear(PSP, 0x81), tail.data(), tail.size());
    const uint16_t load = PSP + 0x10;
    uc_mem_write(uc, Linear(load, 0), f.data() + header, imageEnd - header);
    pc.codeSegment = static_cast<uint16_t>(load + word(0x16));
    pc.heapNext = 0xA000;
    SetReg(uc, UC_X86_REG_DS, PSP);
    SetReg(uc, UC_X86_REG_ES, PSP);
    SetReg(uc, UC_X86_REG_SS, static_cast<uint16_t>(load + word(0x0E)));
    SetReg(uc, UC_X86_REG_ESP, word(0x10));
    SetReg(uc, UC_X86_REG_CS, pc.codeSegment);
    SetReg(uc, UC_X86_REG_EIP, word(0x14));
    SetReg(uc, UC_X86_REG_EFLAGS, 0x0202);

    uc_hook h;
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), &pc, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnVideoWrite), &pc, 0xA0000,
                0xAFFFF);
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), &pc, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), &pc, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), &pc, 1, 0, UC_X86_INS_OUT);

    while (pc.exitCode < 0 && !pc.failed) {
        const uint32_t at = Linear(static_cast<uint16_t>(Reg(uc, UC_X86_REG_CS)),
                                   static_cast<uint16_t>(Reg(uc, UC_X86_REG_EIP)));
        const uc_err err = uc_emu_start(uc, at, 0x200000, 0, 0);
        if (err != UC_ERR_OK) {
            std::fprintf(stderr, "dos386_bench: %s at %04X:%04X\n", uc_strerror(err),
                         Reg(uc, UC_X86_REG_CS), Reg(uc, UC_X86_REG_EIP));
            return 1;
        }
        if (pc.exitCode >= 0 || pc.failed) break;
        // The processor's IP is not kept up to date inside a translated block: set it from
        // the instruction the stop came at (after a HLT, the next one).
        const uint32_t base = Reg(uc, UC_X86_REG_CS) << 4;
        if (pc.haltAt != 0) {
            SetReg(uc, UC_X86_REG_EIP, pc.haltAt + 1 - base);
        } else if (pc.stopAt != 0) {
            SetReg(uc, UC_X86_REG_EIP, pc.stopAt - base);
        }
        pc.haltAt = 0;
        pc.stopAt = 0;
        if (pc.tickDue) TakeTick(pc);
    }
    if (pc.failed) return 1;
    std::printf("%s", pc.out.c_str());
    if (pc.exitCode != 0) {
        std::fprintf(stderr, "dos386_bench: %s ended with code %d\n", pc.exePath.c_str(),
                     pc.exitCode);
        return 1;
    }
    if (!framePath.empty() && pc.written.count("FRAME.BIN") != 0) {
        std::ofstream o(framePath, std::ios::binary);
        const auto& b = pc.written["FRAME.BIN"];
        o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    for (const auto& u : Unknown) std::printf("unpriced: %s %u\n", u.first.c_str(), u.second);
    std::printf("frames traced %zu, ticks %zu, exit %d\n", pc.frames.size(), pc.ticks.size(),
                pc.exitCode);
    double drawSum = 0, drawMax = 0, afterSum = 0;
    for (const auto& fr : pc.frames) {
        drawSum += fr.draw.real;
        drawMax = std::max(drawMax, fr.draw.real);
        afterSum += fr.after.real;
    }
    if (!pc.frames.empty()) {
        std::printf("draw mean %.0f max %.0f after mean %.0f clocks\n", drawSum / pc.frames.size(),
                    drawMax, afterSum / pc.frames.size());
    }
    if (Profile && !pc.frames.empty()) {
        pc.EndProfiledFrame();
        PrintProfile(pc.sym, "mean", ProfileClocks, static_cast<double>(pc.frames.size()));
        PrintProfile(pc.sym, "longest", ProfileLongest, 1);
    }
    // After a jump, frame 1 is followed by the motion's jump: the stretch is frames 2 on. The
    // last frame's copy is followed by the capture's saving.
    std::vector<FrameRecord> frames = pc.frames;
    if (args.size() > 2 && !frames.empty()) frames.erase(frames.begin());
    if (frames.empty()) return 1;
    frames.back().after = frames.front().after;
    Cost tick, chainTick;
    for (const Cost& c : pc.ticks) {
        Cost& into = c.chains != 0 ? chainTick : tick;
        if (c.real > into.real) into = c;
    }
    if (chainTick.real == 0) chainTick = tick, chainTick.chains = 1;
    std::printf("longest wait of a tick for its interrupt in the frame loop: %.1f us\n",
                pc.longestLatency / pc.hz * 1e6);
    std::printf("timer tick %.0f clocks (%u ports), with the system's routine %.0f\n", tick.real,
                tick.vgaPorts + tick.boardPorts, chainTick.real);
    Cost drawLongest, afterLongest;
    for (const auto& fr : frames) {
        if (fr.draw.real > drawLongest.real) drawLongest = fr.draw;
        if (fr.after.real > afterLongest.real) afterLongest = fr.after;
    }
    std::printf(
        "frames %zu: longest drawing %.0f clocks, longest copy and loop %.0f clocks and "
        "%u video stores\n",
        frames.size(), drawLongest.real, afterLongest.real,
        afterLongest.writes8 + afterLongest.writes16 + afterLongest.writes32);
    std::printf("%-22s %-26s %s\n", "VGA", "mode", "lowest 386DX clock with no raise lost");
    if (OneCycle) VgaClasses = {{"(buses free)", 0, 0, 0, 0}};
    for (const VgaClass& vga : VgaClasses) {
        for (bool v86 : {false, true}) {
            if (OneCycle && v86) continue;
            auto fits = [&](double mhz) {
                const Machine m{mhz * 1e6, &vga, v86};
                for (int k = 0; k < 8; ++k) {
                    if (LostRaises(frames, tick, chainTick, m, k / 8.0) != 0) return false;
                }
                return true;
            };
            // Losses need not fall steadily with the clock rate (the frames' phase against the
            // retrace shifts): the rate is walked down from the top in steps of 0.5 MHz to the
            // first that loses a raise, then halved to within 0.1 MHz above it, so that every
            // step above the result passes too.
            const double bottom = OneCycle ? 1 : 5;
            double hi = 200;
            char result[64];
            if (!fits(hi)) {
                std::snprintf(result, sizeof result, "none up to %.0f MHz", hi);
            } else {
                while (hi - 0.5 >= bottom && fits(hi - 0.5)) hi -= 0.5;
                double lo = std::max(bottom, hi - 0.5);
                while (hi - lo > 0.1) {
                    const double mid = (lo + hi) / 2;
                    (fits(mid) ? hi : lo) = mid;
                }
                std::snprintf(result, sizeof result, "%.1f MHz", hi);
            }
            std::printf("%-22s %-26s %s\n", vga.name.c_str(),
                        v86 ? "V86, memory manager" : "real mode", result);
        }
    }
    return 0;
}
