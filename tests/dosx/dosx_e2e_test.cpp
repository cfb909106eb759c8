// The DOS programs on DOSBox-X's core (the npm package `emulators`, run in node by run.js): a
// 386 whose flags have no alignment check bit, with no coprocessor, in two set-ups: DOS in
// real mode, and DOS in virtual 8086 mode under DOSBox-X's EMM386 monitor with XMS, EMS and
// upper memory. Every run starts with PROBE.COM, whose answers must be those of the set-up;
// frames saved by KCAPTURE.EXE must be the virtual PC's, KULVO.EXE must end on a held Esc with
// code 0 and the exit box on the text screen, and too little memory must give run-time error
// 203. Exit codes are read with IF ERRORLEVEL in the batch, the text screen by PROBE.COM
// SCREEN (the exit box is BIOS output, which the emulator's standard output does not carry).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/files_fixture.h"

namespace {

constexpr uint32_t VIDEO_BYTES = 64000;
constexpr uint32_t DAC_BYTES = 768;
constexpr uint8_t ESC = 0x01;

// One set-up of the emulated PC: its [dos] section and the mode the probe must find.
struct Machine {
    const char* name;
    const char* dos;
    const char* mode;
};

// The upper memory's DOS private area is moved to conventional memory so that upper memory
// holds the 86 KB KCAPTURE.EXE loads into (with it there, the largest block is 79 KB).
const Machine REAL_MODE = {"386", "xms=true\nems=false\numb=false\n", "real"};
const Machine V86_MODE = {
    "emm386",
    "xms=true\nems=emm386\numb=true\nemm386 startup active=true\nprivate area in umb=false\n",
    "v86"};

std::string Configuration(const Machine& machine) {
    return std::string(
               "[dosbox]\nmachine=vgaonly\nmemsize=16\n"
               "[cpu]\ncore=normal\ncputype=386_prefetch\nfpu=false\ncycles=fixed 80000\n"
               "[render]\nframeskip=0\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
               "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
               "[dos]\n") +
           machine.dos;
}

// CALL CODE.BAT sets CODE to the last exit code's three digits, each the highest the ERRORLEVEL
// test lets through after the digits before it (DOSBox-X takes a level above 255 modulo 256,
// so no test goes past 255). It prints nothing, so that the screen stays as the program left it.
const char* const CODE_BATCH =
    "@echo off\r\n"
    "set H=0\r\n"
    "for %%d in (1 2) do if errorlevel %%d00 set H=%%d\r\n"
    "set T=0\r\n"
    "if %H%==2 goto tens2\r\n"
    "for %%d in (1 2 3 4 5 6 7 8 9) do if errorlevel %H%%%d0 set T=%%d\r\n"
    "goto ones\r\n"
    ":tens2\r\n"
    "for %%d in (1 2 3 4 5) do if errorlevel 2%%d0 set T=%%d\r\n"
    ":ones\r\n"
    "set O=0\r\n"
    "if %H%%T%==25 goto ones25\r\n"
    "for %%d in (1 2 3 4 5 6 7 8 9) do if errorlevel %H%%T%%%d set O=%%d\r\n"
    "goto done\r\n"
    ":ones25\r\n"
    "for %%d in (1 2 3 4 5) do if errorlevel 25%%d set O=%%d\r\n"
    ":done\r\n"
    "set CODE=%H%%T%%O%\r\n";

// Prints "CODE NAME NNN" for the last program's exit code.
std::string RecordCode(const std::string& name) {
    return "call CODE.BAT\r\necho CODE " + name + " %CODE%\r\n";
}

// Bytes the program needs to be loaded at all (image, minimum allocation and PSP), in KB.
uint32_t LoadKb(const std::string& exe) {
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(exe[at]) |
                                     static_cast<uint8_t>(exe[at + 1]) << 8);
    };
    const uint32_t last = word(2), pages = word(4), header = word(8), minimum = word(10);
    const uint32_t image = (last == 0 ? pages : pages - 1) * 512 + last - header * 16;
    return (image + minimum * 16 + 256 + 1023) / 1024;
}

// The virtual PC's frames, headless in virtual time: video memory and the DAC's levels right
// after each wanted frame was presented. With jumpTo, right after frame 1 the motion goes on
// from frame jumpTo, as KCAPTURE.EXE N jumpTo does.
struct HostFrame {
    std::vector<uint8_t> video;
    std::vector<uint8_t> dac;
};

std::map<uint64_t, HostFrame> VirtualPcFrames(const std::vector<uint64_t>& wanted,
                                              uint32_t jumpTo = 0) {
    std::map<uint64_t, HostFrame> frames;
    uint64_t last = 0;
    for (uint64_t n : wanted) last = std::max(last, n);
    std::string console;
    host::Options options;
    options.console = &console;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        if (std::find(wanted.begin(), wanted.end(), frame) != wanted.end()) {
            frames[frame] = {std::vector<uint8_t>(video, video + VIDEO_BYTES),
                             std::vector<uint8_t>(dac, dac + DAC_BYTES)};
        }
        if (frame == 1 && jumpTo != 0) JumpMotion(jumpTo, jumpTo);
        if (frame == last) host::PressKey(ESC);
    };
    host::Reset(options);
    EXPECT_EQ(host::Run(ProgramEntry), 0);
    return frames;
}

// FRAME.BIN against the virtual PC's frame: every index exact, every level exact but the pulse
// colour's red, which may be one step away (the pulse is timed by ticks, the frames by raises,
// and a step may fall inside the wait for retrace). True when that level was a step away.
bool ExpectFrame(const std::string& saved, const HostFrame& want) {
    EXPECT_EQ(saved.size(), VIDEO_BYTES + DAC_BYTES);
    if (saved.size() != VIDEO_BYTES + DAC_BYTES) return false;
    uint32_t pixels = 0;
    for (uint32_t k = 0; k < VIDEO_BYTES; ++k) {
        pixels += static_cast<uint8_t>(saved[k]) != want.video[k];
    }
    EXPECT_EQ(pixels, 0u) << "pixels of video memory differ";
    bool pulseStep = false;
    for (uint32_t k = 0; k < DAC_BYTES; ++k) {
        const int level = static_cast<uint8_t>(saved[VIDEO_BYTES + k]);
        if (k == 3u * PULSE_COLOUR && std::abs(level - want.dac[k]) == 1) {
            pulseStep = true;
        } else {
            EXPECT_EQ(level, want.dac[k]) << "colour table level " << k;
        }
    }
    return pulseStep;
}

// The text screen the exit box leaves: its lines on rows 1 to 5, blanks everywhere else, every
// cell grey on black.
void ExpectExitBoxScreen(const std::string& screen) {
    ASSERT_EQ(screen.size(), 4000u);
    for (uint8_t row = 0; row < 25; ++row) {
        std::string want(80, ' ');
        if (row >= 1 && row <= EXIT_BOX_LINES) {
            const ExitBoxLine line = ExitBoxText(row);
            want.replace(0, std::min<size_t>(line.length, 80),
                         reinterpret_cast<const char*>(line.text),
                         std::min<size_t>(line.length, 80));
        }
        std::string text, colours;
        for (uint8_t column = 0; column < 80; ++column) {
            text += screen[2 * (row * 80 + column)];
            colours += screen[2 * (row * 80 + column) + 1];
        }
        EXPECT_EQ(text, want) << "row " << int{row};
        EXPECT_EQ(colours, std::string(80, '\x07')) << "row " << int{row};
    }
}

class DosBoxX : public InTempDir, public ::testing::WithParamInterface<Machine> {
  protected:
    DosBoxX() : InTempDir("kulvo-dosx") {}
    void SetUp() override {
        ASSERT_EQ(std::system("command -v node >/dev/null"), 0) << "node is not installed";
        ASSERT_EQ(std::system(("test -f '" + std::string(KULVO_DOSX_DIR) +
                               "/node_modules/emulators/dist/wdosbox-x.wasm'")
                                  .c_str()),
                  0)
            << "the emulator is not installed: run npm ci in " << KULVO_DOSX_DIR
            << " (the test command does)";
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        drive = dir + "/c";
        ASSERT_EQ(
            std::system(("mkdir -p '" + drive + "' && cp '" + KULVO_DOS_DIR + "/KULVO.EXE' '" +
                         KULVO_DOS_DIR + "/KCAPTURE.EXE' '" + KULVO_DOS_DIR + "/VECTORS.COM' '" +
                         KULVO_DOSX_PROBE + "' '" + drive + "/'")
                            .c_str()),
            0);
        Write(drive + "/CODE.BAT", CODE_BATCH);
        Write(dir + "/dosbox.conf", Configuration(GetParam()));
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // Runs PROBE.COM and then the batch on the emulated PC, whose DOS output lands in `output`;
    // the batch must run to its end and the probe's answers must be the set-up's. No program's
    // output is redirected to a file: this build of DOSBox-X now and then fails closing such a
    // file when the program ends (a null function called in DOS_CloseFile from DOS_Terminate).
    // A run the emulator's own code ended (run.js's exit code 3: an exception thrown inside
    // DOSBox-X, now and then also while DOS walks its memory blocks or in its CPU core's loop)
    // is run again, five times at the most (on a loaded machine such faults come in runs);
    // anything the programs do wrong fails at once.
    void Run(const std::string& batch, int seconds, bool holdEsc = false) {
        Write(drive + "/RUN.BAT", "@echo off\r\nPROBE.COM\r\n" + batch);
        const std::string command = "cd '" + dir + "' && node '" + KULVO_DOSX_DIR +
                                    "/run.js' c dosbox.conf --seconds " + std::to_string(seconds) +
                                    (holdEsc ? " --hold-esc" : "") + " >run.log 2>&1";
        int raw = 0;
        for (int attempt = 1; attempt <= 6; ++attempt) {
            raw = std::system(command.c_str());
            output = Contents(dir + "/run.log");
            if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 3) break;
            const std::vector<std::string> fault = Lines("run.js: the emulator failed");
            std::printf("run %d: %s\n", attempt, fault.empty() ? "?" : fault[0].c_str());
        }
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Tail();
        const std::vector<std::string> answers = Lines("FPU=");
        ASSERT_EQ(answers.size(), 1u) << Tail();
        std::istringstream pairs(answers[0]);
        std::string pair;
        while (pairs >> pair) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) probe[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        const std::map<std::string, std::string> want = {
            {"FPU", "no"}, {"CPU", "386"}, {"MODE", GetParam().mode}};
        for (const auto& [key, value] : want) {
            ASSERT_EQ(probe[key], value)
                << "the emulated PC is not the one configured: " << answers[0];
        }
    }

    // The lines of the run's output that begin with start, in order.
    std::vector<std::string> Lines(const std::string& start) const {
        std::vector<std::string> lines;
        std::istringstream in(output);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(start, 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    // The end of the run's output, for a failure's message.
    std::string Tail() const {
        return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    }

    // The probe's largest free block of conventional ("LOW") or upper ("UMB") memory, in KB.
    uint32_t FreeKb(const std::string& key) {
        const std::string value = probe[key];
        return value.empty() ? 0 : static_cast<uint32_t>(std::stoul(value));
    }

    // The exit codes CODE.BAT printed, by name.
    std::map<std::string, int> Codes() const {
        std::map<std::string, int> codes;
        for (const std::string& line : Lines("CODE ")) {
            std::istringstream in(line.substr(5));
            std::string name;
            int code;
            if (in >> name >> code) codes[name] = code;
        }
        return codes;
    }

    void ExpectCapturedFrames(const std::vector<uint64_t>& frames, uint32_t jumpTo);

    std::string drive;
    std::string output;
    std::map<std::string, std::string> probe;
};

std::string MachineName(const ::testing::TestParamInfo<Machine>& info) {
    return info.param.name;
}

// KCAPTURE.EXE for each frame (after the jump to motion frame jumpTo, when not 0): exit code
// 0, the frame the virtual PC's and the text screen the exit box alone. The virtual PC runs the
// intro once in a process.
void DosBoxX::ExpectCapturedFrames(const std::vector<uint64_t>& frames, uint32_t jumpTo) {
    std::string batch;
    for (uint64_t n : frames) {
        const std::string id = std::to_string(n);
        batch += "KCAPTURE.EXE " + id + (jumpTo != 0 ? " " + std::to_string(jumpTo) : "") + "\r\n" +
                 RecordCode("F" + id) + "if exist FRAME.BIN ren FRAME.BIN F" + id +
                 ".BIN\r\nif exist SCREEN.BIN ren SCREEN.BIN S" + id + ".BIN\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(Run(batch, 240));
    const std::map<std::string, int> codes = Codes();
    const std::map<uint64_t, HostFrame> host = VirtualPcFrames(frames, jumpTo);
    std::string pulseSteps;
    for (uint64_t n : frames) {
        const std::string id = std::to_string(n);
        SCOPED_TRACE("frame " + id);
        ASSERT_EQ(codes.count("F" + id), 1u) << Tail();
        EXPECT_EQ(codes.at("F" + id), 0) << Tail();
        ASSERT_EQ(host.count(n), 1u);
        if (ExpectFrame(Contents(drive + "/F" + id + ".BIN"), host.at(n))) pulseSteps += " " + id;
        ExpectExitBoxScreen(Contents(drive + "/S" + id + ".BIN"));
    }
    for (const std::string& line : Lines("KCAPTURE: frame ")) std::printf("%s\n", line.c_str());
    std::printf("frames whose pulse level is one step away:%s\n",
                pulseSteps.empty() ? " none" : pulseSteps.c_str());
}

TEST_P(DosBoxX, FramesEqualTheVirtualPc) {
    ExpectCapturedFrames({1, 2, 51, 600}, 0);
}

// The heaviest frame of the motion (the trapezoid 141 columns wide and 200 rows tall, frame
// 4,500,161): frame 202 of KCAPTURE.EXE 202 4499961, which measures the heaviest stretch.
TEST_P(DosBoxX, HeaviestFrameEqualsTheVirtualPc) {
    ExpectCapturedFrames({202}, 4499961);
}

// KULVO.EXE with Esc pressed once the intro shows and held until it has given the screen back:
// exit code 0 and the exit box alone on the text screen.
TEST_P(DosBoxX, HeldEscEndsWithTheExitBox) {
    ASSERT_NO_FATAL_FAILURE(Run(
        "KULVO.EXE\r\ncall CODE.BAT\r\nPROBE.COM SCREEN\r\necho CODE ESC %CODE%\r\n", 60, true));
    for (const std::string& line : Lines("run.js: Esc")) std::printf("%s\n", line.c_str());
    const std::map<std::string, int> codes = Codes();
    ASSERT_EQ(codes.count("ESC"), 1u) << Tail();
    EXPECT_EQ(codes.at("ESC"), 0);
    ExpectExitBoxScreen(Contents(drive + "/SCREEN.BIN"));
}

// Room to load KULVO.EXE but not for its work screen: the report on standard output, code
// 203, and the clock and keyboard vectors and the timer's rate as they were before.
TEST_P(DosBoxX, TooLittleMemoryGives203) {
    ASSERT_NO_FATAL_FAILURE(Run("", 30));
    const uint32_t low = FreeKb("LOW");
    const uint32_t load = LoadKb(Contents(drive + "/KULVO.EXE"));
    ASSERT_GT(low, load + 100);
    // LOADFIX takes all but the program's load size and 20 KB.
    ASSERT_NO_FATAL_FAILURE(Run("VECTORS.COM\r\nLOADFIX -" + std::to_string(low - load - 20) +
                                    "\r\nKULVO.EXE\r\n" + RecordCode("LOW") +
                                    "LOADFIX -f\r\nVECTORS.COM\r\n",
                                60));
    const std::map<std::string, int> codes = Codes();
    ASSERT_EQ(codes.count("LOW"), 1u) << Tail();
    EXPECT_EQ(codes.at("LOW"), 203);
    EXPECT_EQ(Lines("Runtime error 203 at 0000:").size(), 1u) << Tail();
    const std::vector<std::string> vectors = Lines("08=");
    ASSERT_EQ(vectors.size(), 2u) << Tail();
    EXPECT_NE(vectors[0].find("TIMER=DEFAULT"), std::string::npos) << vectors[0];
    EXPECT_EQ(vectors[1], vectors[0]);
}

INSTANTIATE_TEST_SUITE_P(Machines, DosBoxX, ::testing::Values(REAL_MODE, V86_MODE), MachineName);

// Under the memory manager, KCAPTURE.EXE loaded high runs in an upper memory block: with
// conventional memory cut to what its blocks need and 40 KB, it runs there (frame 51 as the
// virtual PC's), where loaded low, as the same program is without it, it runs out of memory
// (203). PROBE.COM HIGH loads it as LOADHIGH does (upper memory linked into DOS's chain, upper
// memory first): this build's own LOADHIGH ends the emulator (a null function called in
// mem_readb from DOS_InfoBlock::GetUMBChainState) for every program that does not itself set
// the upper memory link.
using UpperMemory = DosBoxX;
TEST_P(UpperMemory, LoadHighRunsInAnUpperMemoryBlock) {
    ASSERT_NO_FATAL_FAILURE(Run("", 30));
    const uint32_t load = LoadKb(Contents(drive + "/KCAPTURE.EXE"));
    ASSERT_GE(FreeKb("UMB"), load) << Tail();
    // The blocks: the saved frame (64,768 bytes), the work screen (64,016), the picture
    // (64,000) and the decoder's (16,704 at the most).
    const uint32_t blocks = (64768 + 64016 + 64000 + 16704) / 1024 + 1;
    const uint32_t keep = blocks + 40;
    ASSERT_GT(FreeKb("LOW"), keep + 100);
    ASSERT_LT(keep, blocks + load);
    ASSERT_NO_FATAL_FAILURE(Run("LOADFIX -" + std::to_string(FreeKb("LOW") - keep) +
                                    "\r\nPROBE.COM HIGH KCAPTURE.EXE 51\r\n" + RecordCode("HIGH") +
                                    "if exist FRAME.BIN ren FRAME.BIN HIGH.BIN\r\n"
                                    "KCAPTURE.EXE 51\r\n" +
                                    RecordCode("LOW") + "LOADFIX -f\r\n",
                                60));
    const std::map<std::string, int> codes = Codes();
    ASSERT_EQ(codes.count("HIGH"), 1u) << Tail();
    EXPECT_EQ(codes.at("HIGH"), 0) << Tail();
    const std::map<uint64_t, HostFrame> host = VirtualPcFrames({51});
    ExpectFrame(Contents(drive + "/HIGH.BIN"), host.at(51));
    ASSERT_EQ(codes.count("LOW"), 1u) << Tail();
    EXPECT_EQ(codes.at("LOW"), 203) << Tail();
}

INSTANTIATE_TEST_SUITE_P(Machines, UpperMemory, ::testing::Values(V86_MODE), MachineName);

}  // namespace
