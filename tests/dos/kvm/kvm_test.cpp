// KULVO.EXE and KCAPTURE.EXE on this machine's own processor in real mode: QEMU under KVM boots
// SeaBIOS, its VGA BIOS and the tests' own loader (loader.asm), a minimal DOS that runs one
// program and reports through QEMU's debug console. Under KVM an offset above FFFFh through any
// segment register faults, as on a real 386, and the loader reports every fault: these runs
// show that the programs keep within their segments (DOSBox checks no limit). The processor is
// this machine's (it has a coprocessor and every later instruction), so nothing here says
// anything about a 386's instruction set or speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "display/pixels.h"
#include "driver/interrupt_services.h"
#include "driver/intro.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/dos/host_frames.h"
#include "tests/files_fixture.h"

namespace {

constexpr uint16_t VIDEO_BYTES = 64000;
constexpr uint16_t DAC_BYTES = 768;
constexpr uint32_t LOADER_BYTES = 16 * 512;

// What the loader is asked to do (its settings sector, loader.asm).
enum class Environment : uint8_t { Strings = 0, EmptyOneZero = 1, EmptyTwoZeros = 2 };
enum class CriticalError : uint8_t { None = 0, FailNotAllowed = 1, FailAllowed = 2 };

struct Settings {
    std::string program;  // a file of KULVO_DOS_DIR; empty for the control run
    std::string tail;     // the command tail, as typed after the name
    Environment environment = Environment::Strings;
    CriticalError critical = CriticalError::None;
    uint16_t overrun = 0;   // the word cleared this many bytes below the first SP
    bool pressEsc = false;  // once the intro's timer routine is in place
    // Real mode runs several times slower than real time under this KVM, more so on a loaded
    // machine: room enough that only a run that is stuck fails.
    int seconds = 180;
};

// A boot: the run as the loader reported it.
struct Boot {
    std::vector<std::string> lines;            // "@KVM ..." without the prefix
    std::string output;                        // the program's own
    std::map<std::string, std::string> files;  // the RAM disk at the end
    bool ended = false;                        // "@KVM END" came
    std::string Line(const std::string& head) const {
        for (const std::string& l : lines) {
            if (l.compare(0, head.size(), head) == 0) return l;
        }
        return "";
    }
    std::string Faults() const {
        std::string faults;
        for (const std::string& l : lines) {
            if (l.compare(0, 6, "FAULT ") == 0) faults += l + "\n";
        }
        return faults;
    }
    std::string All() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all + output;
    }
};

Boot Parse(const std::string& log) {
    Boot run;
    size_t at = 0;
    for (;;) {
        const size_t next = log.find("@KVM ", at);
        run.output += log.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        const size_t end = log.find('\n', next);
        if (end == std::string::npos) break;
        const std::string line = log.substr(next + 5, end - next - 5);
        at = end + 1;
        if (line.compare(0, 5, "FILE ") == 0) {
            const size_t space = line.find(' ', 5);
            const size_t size = std::stoul(line.substr(space + 1), nullptr, 16);
            run.files[line.substr(5, space - 5)] = log.substr(at, size);
            at += size;
            continue;
        }
        if (line == "END") run.ended = true;
        run.lines.push_back(line);
    }
    return run;
}

class Kvm : public InTempDir {
  protected:
    Kvm() : InTempDir("kulvo-kvm") {}
    void SetUp() override {
        if (access("/dev/kvm", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "/dev/kvm is missing or not usable here (" << std::strerror(errno)
                         << "): without KVM, QEMU checks no segment limit in real mode";
        }
        ASSERT_EQ(std::system("command -v qemu-system-i386 >/dev/null"), 0)
            << "qemu-system-i386 is not installed";
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
    }

    // The disk image: the loader, its settings sector, the program's file.
    void WriteImage(const Settings& s, const std::string& path) const {
        std::string image = Contents(KULVO_KVM_LOADER);
        EXPECT_EQ(image.size(), LOADER_BYTES);
        const std::string file =
            s.program.empty() ? "" : Contents(std::string(KULVO_DOS_DIR) + "/" + s.program);
        std::string settings(512, '\0');
        settings.replace(0, 4, "KVMC");
        const uint32_t size = static_cast<uint32_t>(file.size());
        std::memcpy(&settings[4], &size, 4);
        settings[8] = static_cast<char>(s.environment);
        settings[9] = s.program.empty() ? 1 : 0;
        settings[10] = static_cast<char>(s.critical);
        std::memcpy(&settings[12], &s.overrun, 2);
        settings[16] = static_cast<char>(s.tail.size());
        settings.replace(17, s.tail.size(), s.tail);
        settings[17 + s.tail.size()] = '\r';
        const std::string path83 = "C:\\" + s.program;
        settings.replace(160, path83.size(), path83);
        image += settings + file;
        image.resize((image.size() + 511) / 512 * 512, '\0');
        std::ofstream(path, std::ios::binary) << image;
    }

    Boot Start(const Settings& s) const {
        const std::string image = dir + "/disk.img";
        const std::string log = dir + "/debug.log";
        WriteImage(s, image);
        const std::string command =
            "timeout " + std::to_string(s.seconds) +
            " qemu-system-i386 -accel kvm -cpu host -m 4 -nodefaults -vga std -display none"
            " -boot menu=off -drive file='" +
            image + "',format=raw,if=ide -debugcon file:'" + log +
            "' -device isa-debug-exit,iobase=0xf4,iosize=4 -monitor stdio >'" + dir +
            "/monitor.log' 2>'" + dir + "/qemu.log'";
        // QEMU's monitor reads our keys; one sent after it has ended must not end the test.
        signal(SIGPIPE, SIG_IGN);
        FILE* monitor = popen(command.c_str(), "w");
        EXPECT_NE(monitor, nullptr);
        if (monitor == nullptr) return {};
        if (s.pressEsc) {
            // The intro's timer routine in place means the frame loop runs: Esc then, held a
            // fifth of a second (across several frames), again should the first go unseen.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(s.seconds);
            bool running = false;
            for (int presses = 0; presses < 5 && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const Boot now = Parse(Contents(log));
                if (now.ended || !now.Line("EXIT").empty()) break;
                if (!running) {
                    for (const std::string& l : now.lines) {
                        if (l.compare(0, 10, "VECTOR 08 ") == 0 && l.substr(10, 4) != "F000") {
                            running = true;
                        }
                    }
                    if (!running) continue;
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                }
                std::fputs("sendkey esc 200\n", monitor);
                std::fflush(monitor);
                ++presses;
            }
        }
        pclose(monitor);
        return Parse(Contents(log));
    }
};

// The code of "EXIT cc TYPE tt", or -1.
int ExitCode(const Boot& run) {
    const std::string line = run.Line("EXIT ");
    return line.empty() ? -1 : static_cast<int>(std::stoul(line.substr(5, 2), nullptr, 16));
}

// The control: the loader's own accesses at offset 10000h through each segment register fault
// (general protection, 0Dh, through ES, FS, GS and DS; the stack fault, 0Ch, through SS), and one
// at FFFFh does not (FF: no fault), and a fault is reported as the runs below look for it.
// Without this, a run with no fault would prove nothing.
TEST_F(Kvm, AnOffsetOf10000hFaultsThroughEverySegmentRegister) {
    const Boot run = Start({});
    const struct {
        const char* access;
        const char* vector;
    } cases[] = {{"ES", "0D"}, {"FS", "0D"}, {"GS", "0D"},
                 {"DS", "0D"}, {"SS", "0C"}, {"FFFF", "FF"}};
    for (const auto& c : cases) {
        EXPECT_EQ(run.Line(std::string("CONTROL ") + c.access + " "),
                  std::string("CONTROL ") + c.access + " " + c.vector)
            << run.All();
    }
    // Then one through GS reported as a program's fault is, which ends the run there.
    EXPECT_EQ(run.Faults().substr(0, 17), "FAULT 0D AT 0000:") << run.All();
    EXPECT_FALSE(run.ended);
}

// The pulse's level after so many ticks of the timer routine from the intro's start.
uint8_t PulseAfter(uint32_t ticks) {
    host::Reset({});
    PulseStep = +1;
    PulseLevel = 20;
    PulseDelay = 0;
    TickCountdown = 50;
    InstallTimerService(TimerService, TIMER_RATE);
    for (uint32_t k = 0; k < ticks; ++k) TimerService();
    RemoveTimerService();
    return PulseLevel;
}

// The tick KCAPTURE.EXE says frame N was shown on.
uint32_t ShownOnTick(const std::string& output) {
    const std::string head = " shown on tick ";
    const size_t at = output.find(head);
    return at == std::string::npos
               ? 0
               : static_cast<uint32_t>(std::stoul(output.substr(at + head.size())));
}

// One run of KCAPTURE.EXE N [S]: no fault, exit code 0, and the virtual PC's frame N, every
// pixel and every colour level but the pulse's. The pulse is timed by ticks, the frames by
// raises, and on this machine (KVM inside a virtual machine, every port access a costly exit)
// the intro loses raises: its level is the one the timer routine leaves after the ticks the
// program counted before the frame, give or take the one step that a tick between the count
// and the read of the colour table makes (the tolerance of the DOSBox test).
void ExpectCapture(const Boot& run, uint64_t wanted, const HostFrame& host) {
    ASSERT_TRUE(run.ended) << run.All();
    EXPECT_EQ(run.Faults(), "");
    EXPECT_EQ(ExitCode(run), 0) << run.All();
    std::printf("%s", run.output.c_str());
    ASSERT_EQ(run.files.count("FRAME.BIN"), 1u) << run.All();
    const std::string& frame = run.files.at("FRAME.BIN");
    ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
    uint32_t differing = 0;
    for (uint16_t k = 0; k < VIDEO_BYTES; ++k) {
        if (static_cast<uint8_t>(frame[k]) != host.video[k]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "pixels of video memory differ in frame " << wanted;
    const uint32_t tick = ShownOnTick(run.output);
    ASSERT_GT(tick, 0u) << run.output;
    const int pulse = PulseAfter(tick - 1);
    for (uint16_t k = 0; k < DAC_BYTES; ++k) {
        const int dos = static_cast<uint8_t>(frame[VIDEO_BYTES + k]);
        if (k == 3 * PULSE_COLOUR) {
            EXPECT_LE(std::abs(dos - pulse), 1) << "pulse level, tick " << tick;
        } else {
            EXPECT_EQ(dos, host.dac[k]) << "colour table level " << k;
        }
    }
}

Settings Capture(const std::string& tail) {
    Settings settings;
    settings.program = "KCAPTURE.EXE";
    settings.tail = tail;
    settings.seconds = 600;
    return settings;
}

// Frames 1, 51 and 600 of KCAPTURE.EXE on the processor.
TEST_F(Kvm, CaptureFramesEqualTheVirtualPc) {
    const std::vector<uint64_t> wanted = {1, 51, 600};
    const std::map<uint64_t, HostFrame> host = HostFrames(wanted);
    for (uint64_t n : wanted) {
        SCOPED_TRACE("frame " + std::to_string(n));
        ASSERT_EQ(host.count(n), 1u);
        ExpectCapture(Start(Capture(" " + std::to_string(n))), n, host.at(n));
    }
}

// Frame 202 after a jump to frame 4,499,961 of the motion: frame 4,500,161, where the trapezoid
// stands at its widest and tallest, the heaviest stretch of the motion.
TEST_F(Kvm, HeaviestFrameEqualsTheVirtualPc) {
    const std::map<uint64_t, HostFrame> host = HostFrames({202}, "", 4499961, 4499961);
    ASSERT_EQ(host.count(202), 1u);
    ExpectCapture(Start(Capture(" 202 4499961")), 202, host.at(202));
}

// The program finds its own file, and the picture in it, whatever the environment's layout:
// strings before the count and the path, an empty environment's one zero, or the two zeros
// FreeDOS's EXEC writes. And every DOS call sees the flags without NT and IOPL, which the
// start-up's processor test sets and must clear again.
TEST_F(Kvm, ProgramFindsItsFileInEveryEnvironmentLayout) {
    const std::map<uint64_t, HostFrame> host = HostFrames({1});
    ASSERT_EQ(host.count(1), 1u);
    for (Environment e :
         {Environment::Strings, Environment::EmptyOneZero, Environment::EmptyTwoZeros}) {
        SCOPED_TRACE("environment layout " + std::to_string(static_cast<int>(e)));
        Settings settings = Capture(" 1");
        settings.environment = e;
        const Boot run = Start(settings);
        EXPECT_EQ(run.Line("OPEN "), "OPEN C:\\KCAPTURE.EXE") << run.All();
        ExpectCapture(run, 1, host.at(1));
        const std::string flags = run.Line("DOSFLAGS ");
        ASSERT_FALSE(flags.empty()) << run.All();
        EXPECT_EQ(std::stoul(flags.substr(9), nullptr, 16) & 0x7000u, 0u) << flags;
    }
}

// A read of the program's file that fails with a critical error during the picture load, the
// keyboard routine already in place. Where DOS allows Fail, the program ends with a run-time
// error of the failed call's code (83); where it does not, DOS aborts the program. Either way
// the clock and keyboard vectors, the timer's rate and the video mode are the ones before.
TEST_F(Kvm, CriticalErrorGivesTheMachineBack) {
    const struct {
        CriticalError critical;
        const char* exit;
    } cases[] = {{CriticalError::FailNotAllowed, "EXIT 00 TYPE 02"},
                 {CriticalError::FailAllowed, "EXIT 53 TYPE 00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        Settings settings;
        settings.program = "KULVO.EXE";
        settings.critical = c.critical;
        const Boot run = Start(settings);
        ASSERT_TRUE(run.ended) << run.All();
        EXPECT_EQ(run.Faults(), "");
        EXPECT_NE(run.Line("VECTOR 09 "), "") << run.All();
        EXPECT_NE(run.Line("CRITICAL ERROR "), "") << run.All();
        EXPECT_EQ(run.Line("EXIT "), c.exit) << run.All();
        EXPECT_EQ(run.Line("AFTER ").substr(6), run.Line("BEFORE ").substr(7)) << run.All();
    }
}

// The main stack run past its bottom (its lowest word, 6,146 bytes below its top, where SP
// starts, cleared by the loader while the program runs) is reported when the program ends:
// run-time error 202, as for the interrupt stack, and the machine given back.
TEST_F(Kvm, MainStackPastItsBottomIsReported) {
    Settings settings = Capture(" 1");
    settings.overrun = 2 + 6144;
    const Boot run = Start(settings);
    ASSERT_TRUE(run.ended) << run.All();
    EXPECT_EQ(run.Faults(), "");
    EXPECT_EQ(ExitCode(run), 202) << run.All();
    EXPECT_NE(run.output.find("Runtime error 202 at "), std::string::npos) << run.output;
    EXPECT_EQ(run.Line("AFTER ").substr(6), run.Line("BEFORE ").substr(7)) << run.All();
}

// KULVO.EXE as a user runs it: Esc, a key of the keyboard controller, ends it with code 0 and
// no fault, and it gives the clock, the keyboard, the timer's rate and the text mode back.
TEST_F(Kvm, EscEndsKulvoWithCodeZero) {
    Settings settings;
    settings.program = "KULVO.EXE";
    settings.pressEsc = true;
    const Boot run = Start(settings);
    ASSERT_TRUE(run.ended) << run.All();
    EXPECT_EQ(run.Faults(), "");
    EXPECT_EQ(ExitCode(run), 0) << run.All();
    EXPECT_EQ(run.Line("AFTER ").substr(6), run.Line("BEFORE ").substr(7)) << run.All();
}

}  // namespace
