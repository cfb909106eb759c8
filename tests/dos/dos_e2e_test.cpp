// The DOS programs on an emulated PC: KULVO.EXE and KCAPTURE.EXE run in DOSBox, unattended
// (SDL's dummy video driver, no sound, fixed cycles) or in a window under Xvfb. Frames saved by
// KCAPTURE.EXE must be the frames the virtual PC shows; the text screen must hold the exit box
// and nothing else; exit codes are read with IF ERRORLEVEL in the DOSBox batch; a run-time
// error must leave the clock, the keyboard and the timer rate as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/dos/host_frames.h"
#include "tests/files_fixture.h"

namespace {

constexpr uint16_t VIDEO_BYTES = 64000;
constexpr uint16_t DAC_BYTES = 768;
// Enough for a frame of the intro well inside its period.
constexpr int CYCLES = 80000;

// A DOS batch line set that records the last program's exit code as "NAME CODE" in CODES.TXT.
std::string RecordCode(const std::string& name) {
    return "call CODE.BAT " + name + "\r\n";
}

std::string CodeBatch() {
    std::string text = "@echo off\r\n";
    for (int code = 255; code >= 0; --code) {
        text += "if errorlevel " + std::to_string(code) + " goto e" + std::to_string(code) + "\r\n";
    }
    for (int code = 255; code >= 0; --code) {
        text += ":e" + std::to_string(code) + "\r\necho %1 " + std::to_string(code) +
                ">> CODES.TXT\r\ngoto end\r\n";
    }
    return text + ":end\r\n";
}

class DosBox : public InTempDir {
  protected:
    DosBox() : InTempDir("kulvo-dos") {}
    void SetUp() override {
        ASSERT_EQ(std::system("command -v dosbox >/dev/null"), 0) << "dosbox is not installed";
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        drive = dir + "/c";
        ASSERT_EQ(std::system(("mkdir -p '" + drive + "' && cp '" + KULVO_DOS_DIR +
                               "/KULVO.EXE' '" + KULVO_DOS_DIR + "/KCAPTURE.EXE' '" +
                               KULVO_DOS_DIR + "/VECTORS.COM' '" + drive + "/'")
                                  .c_str()),
                  0);
        Write(drive + "/CODE.BAT", CodeBatch());
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // The configuration of the emulated PC: a 386 with a VGA, conventional memory only.
    std::string Config(const std::string& batch) const {
        return "[sdl]\nfullscreen=false\nautolock=false\n"
               "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
               "[render]\nframeskip=0\n"
               "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " +
               std::to_string(CYCLES) +
               "\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
               "[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
               "[dos]\nems=false\n"
               "[autoexec]\nmount c \"" +
               drive + "\"\nc:\ncall " + batch + "\nexit\n";
    }

    // Runs the batch in DOSBox without a display; false when DOSBox did not end in time.
    bool RunHeadless(const std::string& batchText, int seconds) const {
        Write(drive + "/RUN.BAT", "@echo off\r\n" + batchText);
        Write(dir + "/dosbox.conf", Config("RUN.BAT"));
        const std::string command =
            "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout " +
            std::to_string(seconds) + " dosbox -conf dosbox.conf >dosbox.log 2>&1";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    }

    std::map<std::string, int> Codes() const {
        std::map<std::string, int> codes;
        std::istringstream in(Contents(drive + "/CODES.TXT"));
        std::string name;
        int code;
        while (in >> name >> code) codes[name] = code;
        return codes;
    }

    std::string drive;
};

// The text screen the exit box leaves: one empty row, the five lines, blanks everywhere else,
// every cell in the text mode's grey on black.
std::string ExpectedScreen() {
    std::string screen(4000, '\0');
    for (int cell = 0; cell < 2000; ++cell) {
        screen[2 * cell] = ' ';
        screen[2 * cell + 1] = 0x07;
    }
    for (uint8_t line = 1; line <= EXIT_BOX_LINES; ++line) {
        const ExitBoxLine text = ExitBoxText(line);
        for (uint16_t k = 0; k < text.length && k < 80; ++k) {
            screen[2 * (line * 80 + k)] = static_cast<char>(text.text[k]);
        }
    }
    return screen;
}

std::string ScreenRows(const std::string& screen) {
    std::string rows;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const unsigned char c = static_cast<unsigned char>(screen[2 * (row * 80 + column)]);
            rows += c >= 32 && c < 127 ? static_cast<char>(c) : '#';
        }
        rows += '\n';
    }
    return rows;
}

// Frames 1, 2, 51 and 600; 172, the first drawn after AngleZ has passed a full turn (it wraps
// from 1,020 to 2); and 513, where after 512 steps of 6 (three turns of 1,024) the shape stands
// as in frame 1.
TEST_F(DosBox, FramesEqualTheVirtualPc) {
    const std::vector<uint64_t> wanted = {1, 2, 51, 172, 513, 600};
    std::string batch;
    for (uint64_t n : wanted) {
        const std::string id = std::to_string(n);
        batch += "KCAPTURE.EXE " + id + " > OUT" + id + ".TXT\r\n" + RecordCode("F" + id) +
                 "if exist FRAME.BIN ren FRAME.BIN F" + id + ".BIN\r\n" +
                 "if exist SCREEN.BIN ren SCREEN.BIN S" + id + ".BIN\r\n";
    }
    ASSERT_TRUE(RunHeadless(batch, 240)) << Contents(dir + "/dosbox.log");
    const std::map<std::string, int> codes = Codes();
    const std::map<uint64_t, HostFrame> host = HostFrames(wanted);
    const std::string expectedScreen = ExpectedScreen();
    std::string pulseSteps;
    for (uint64_t n : wanted) {
        const std::string id = std::to_string(n);
        SCOPED_TRACE("frame " + id);
        ASSERT_EQ(codes.count("F" + id), 1u) << Contents(drive + "/CODES.TXT");
        EXPECT_EQ(codes.at("F" + id), 0) << Contents(drive + "/OUT" + id + ".TXT");
        const std::string frame = Contents(drive + "/F" + id + ".BIN");
        ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
        ASSERT_EQ(host.count(n), 1u);
        const HostFrame& h = host.at(n);
        uint32_t differing = 0;
        for (uint16_t k = 0; k < VIDEO_BYTES; ++k) {
            if (static_cast<uint8_t>(frame[k]) != h.video[k]) ++differing;
        }
        EXPECT_EQ(differing, 0u) << "pixels of video memory differ";
        for (uint16_t k = 0; k < DAC_BYTES; ++k) {
            const int dos = static_cast<uint8_t>(frame[VIDEO_BYTES + k]);
            const int want = h.dac[k];
            if (k == 3 * PULSE_COLOUR) {
                // The pulse is timed by ticks, the frames by raises: where a pulse step falls
                // inside the wait for retrace the level may be one step on.
                EXPECT_LE(std::abs(dos - want), 1) << "pulse level";
                if (dos != want) pulseSteps += " " + id;
            } else {
                EXPECT_EQ(dos, want) << "colour table level " << k;
            }
        }
        const std::string screen = Contents(drive + "/S" + id + ".BIN");
        EXPECT_EQ(screen, expectedScreen) << ScreenRows(screen);
    }
    std::printf("frames whose pulse level is one step away:%s\n",
                pulseSteps.empty() ? " none" : pulseSteps.c_str());
}

// KCAPTURE.EXE N S: after frame 1 the motion goes on from frame S, so frame 3 of the run is
// frame S + 1 of the motion, pixel for pixel (the pulse, timed by ticks, is elsewhere), and the
// raises are counted from the jump on.
TEST_F(DosBox, AJumpShowsTheMotionFurtherOn) {
    ASSERT_TRUE(RunHeadless("KCAPTURE.EXE 3 700 > OUT.TXT\r\n" + RecordCode("J"), 120))
        << Contents(dir + "/dosbox.log");
    ASSERT_EQ(Codes()["J"], 0) << Contents(drive + "/OUT.TXT");
    const std::string out = Contents(drive + "/OUT.TXT");
    EXPECT_NE(out.find("KCAPTURE: frame 3 shown on tick "), std::string::npos) << out;
    EXPECT_NE(out.find(", raises lost 0,"), std::string::npos) << out;
    const std::string frame = Contents(drive + "/FRAME.BIN");
    ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
    const std::map<uint64_t, HostFrame> host = HostFrames({3, 701});
    uint32_t differing = 0, fromThird = 0;
    for (uint16_t k = 0; k < VIDEO_BYTES; ++k) {
        if (static_cast<uint8_t>(frame[k]) != host.at(701).video[k]) ++differing;
        if (static_cast<uint8_t>(frame[k]) != host.at(3).video[k]) ++fromThird;
    }
    EXPECT_EQ(differing, 0u) << "pixels of video memory differ from motion frame 701";
    EXPECT_GT(fromThird, 1000u) << "the run did not jump";
}

// Too little memory for the work screen: the report, code 203, and afterwards the system's
// clock and keyboard vectors and the timer's default rate; the next program runs as usual.
TEST_F(DosBox, OutOfMemoryGivesTheMachineBack) {
    // LOADFIX takes this much of the conventional memory first, leaving room for the
    // program but not for its 64,016-byte work screen.
    const std::string batch =
        "VECTORS.COM > BEFORE.TXT\r\n"
        "LOADFIX -530 > NUL\r\n"
        "KULVO.EXE > REPORT.TXT\r\n" +
        RecordCode("LOW") +
        "LOADFIX -f > NUL\r\n"
        "VECTORS.COM > AFTER.TXT\r\n"
        "KCAPTURE.EXE 1 > OUT.TXT\r\n" +
        RecordCode("NEXT");
    ASSERT_TRUE(RunHeadless(batch, 120)) << Contents(dir + "/dosbox.log");
    const std::map<std::string, int> codes = Codes();
    ASSERT_EQ(codes.count("LOW"), 1u);
    EXPECT_EQ(codes.at("LOW"), 203);
    const std::string report = Contents(drive + "/REPORT.TXT");
    EXPECT_NE(report.find("Runtime error 203 at 0000:"), std::string::npos) << report;
    const std::string before = Contents(drive + "/BEFORE.TXT");
    EXPECT_NE(before.find("TIMER=DEFAULT"), std::string::npos) << before;
    EXPECT_EQ(Contents(drive + "/AFTER.TXT"), before);
    ASSERT_EQ(codes.count("NEXT"), 1u);
    EXPECT_EQ(codes.at("NEXT"), 0);
    const std::string frame = Contents(drive + "/FRAME.BIN");
    ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
    const std::map<uint64_t, HostFrame> host = HostFrames({1});
    EXPECT_EQ(std::memcmp(frame.data(), host.at(1).video.data(), VIDEO_BYTES), 0);
}

// A program file without its picture (cut off after the load image): the intro runs all the
// same, on a black screen, as the virtual PC's does with a file that holds no picture.
TEST_F(DosBox, MissingPictureStillRuns) {
    const std::string exe = Contents(drive + "/KCAPTURE.EXE");
    const std::string gif = Contents(KULVO_TITLE_GIF);
    ASSERT_GT(exe.size(), gif.size());
    Write(drive + "/NOPIC.EXE", exe.substr(0, exe.size() - gif.size()));
    ASSERT_TRUE(RunHeadless("NOPIC.EXE 5 > OUT.TXT\r\n" + RecordCode("NOPIC"), 60))
        << Contents(dir + "/dosbox.log");
    const std::map<std::string, int> codes = Codes();
    ASSERT_EQ(codes.count("NOPIC"), 1u);
    EXPECT_EQ(codes.at("NOPIC"), 0);
    const std::string frame = Contents(drive + "/FRAME.BIN");
    ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
    Write(dir + "/empty", "");
    const std::map<uint64_t, HostFrame> host = HostFrames({5}, dir + "/empty");
    ASSERT_EQ(host.count(5), 1u);
    EXPECT_EQ(std::memcmp(frame.data(), host.at(5).video.data(), VIDEO_BYTES), 0);
    for (uint16_t k = 0; k < DAC_BYTES; ++k) {
        const int dos = static_cast<uint8_t>(frame[VIDEO_BYTES + k]);
        if (k == 3 * PULSE_COLOUR) {
            EXPECT_LE(std::abs(dos - host.at(5).dac[k]), 1);
        } else {
            EXPECT_EQ(dos, 0) << "colour table level " << k;
        }
    }
}

// The picture sits right after the load image the MZ header describes, and the program's
// picture offset slot holds where it begins.
TEST(DosProgram, PictureFollowsTheLoadImage) {
    for (const char* name : {"KULVO.EXE", "KCAPTURE.EXE"}) {
        SCOPED_TRACE(name);
        const std::string exe = Contents(std::string(KULVO_DOS_DIR) + "/" + name);
        ASSERT_GT(exe.size(), 64u);
        ASSERT_EQ(exe.substr(0, 2), "MZ");
        auto word = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(exe[at]) |
                                         static_cast<uint8_t>(exe[at + 1]) << 8);
        };
        const uint32_t last = word(2), pages = word(4);
        const uint32_t image = (last == 0 ? pages : pages - 1) * 512 + last;
        // The slot's marker, taken from the loader (written out here it would be a second one).
        std::string marker;
        for (uint8_t k = 0; k < PICTURE_OFFSET_MARKER_BYTES; ++k) {
            marker += static_cast<char>(PictureOffsetRecord.marker[k]);
        }
        const size_t slot = exe.find(marker);
        ASSERT_NE(slot, std::string::npos);
        EXPECT_EQ(exe.find(marker, slot + 1), std::string::npos);
        int32_t offset;
        std::memcpy(&offset, exe.data() + slot + 16, 4);
        EXPECT_EQ(static_cast<uint32_t>(offset), image);
        const std::string gif = Contents(KULVO_TITLE_GIF);
        EXPECT_EQ(exe.substr(image), gif);
    }
}

// The real KULVO.EXE in a DOSBox window on an X server: Esc, sent as a user's key press,
// ends it with exit code 0.
TEST_F(DosBox, EscInAWindowEndsWithCodeZero) {
    ASSERT_EQ(std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"), 0)
        << "Xvfb and xdotool are needed";
    Write(drive + "/RUN.BAT", "@echo off\r\nKULVO.EXE\r\n" + RecordCode("WINDOW"));
    Write(dir + "/dosbox.conf", Config("RUN.BAT"));
    const std::string script =
        "cd '" + dir +
        "' || exit 1\n"
        "Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>display 2>xvfb.log &\n"
        "xvfb=$!\n"
        "for i in $(seq 300); do [ -s display ] && break; sleep 0.1; done\n"
        "[ -s display ] || { echo Xvfb did not start: $(cat xvfb.log) >&2; exit 1; }\n"
        "export DISPLAY=:$(cat display)\n"
        "SDL_AUDIODRIVER=dummy dosbox -conf dosbox.conf >dosbox.log 2>&1 &\n"
        "box=$!\n"
        "window=$(timeout 20 xdotool search --sync --onlyvisible --pid $box 2>/dev/null | head -n "
        "1)\n"
        "[ -n \"$window\" ] || { echo no window >&2; kill $box $xvfb; exit 1; }\n"
        // DOSBox names the running program in its title: Esc goes in once the intro runs,
        // again should the first one have come before the intro took the keyboard.
        "timeout 20 xdotool search --sync --name 'Program: *KULVO' >/dev/null 2>&1 ||\n"
        "  { echo the intro did not start >&2; kill $box $xvfb; exit 1; }\n"
        "sleep 1\n"
        "for try in 1 2 3 4 5; do\n"
        "  xdotool windowfocus --sync $window 2>/dev/null\n"
        "  xdotool key --delay 100 Escape\n"
        "  for i in $(seq 30); do kill -0 $box 2>/dev/null || break 2; sleep 0.1; done\n"
        "done\n"
        "kill -0 $box 2>/dev/null && { echo dosbox did not end >&2; kill $box; kill $xvfb; exit 1; "
        "}\n"
        "echo \"$try\" >tries\n"
        "kill $xvfb\n";
    Write(dir + "/window.sh", script);
    EXPECT_EQ(std::system(("bash '" + dir + "/window.sh'").c_str()), 0)
        << Contents(dir + "/dosbox.log");
    const std::map<std::string, int> codes = Codes();
    std::printf("Esc presses it took: %s", Contents(dir + "/tries").c_str());
    ASSERT_EQ(codes.count("WINDOW"), 1u) << Contents(dir + "/dosbox.log");
    EXPECT_EQ(codes.at("WINDOW"), 0);
}

// KCAPTURE.EXE on the benchmark's 386 (bench/dos386_bench.cpp: Unicorn in real mode, DOS, the
// timer, the retrace and the DAC modelled): its frame 51 is the virtual PC's, no raise is
// lost at the trace's clock, and no tick waits for its interrupt in the frame loop longer than
// the few instructions of a stretch run with interrupts off: a routine that left them off
// would hold the timer's ticks back through the retrace wait and the copy, and the frames
// would seem to keep pace with fewer raises than come.
class Trace386 : public InTempDir {
  protected:
    Trace386() : InTempDir("kulvo-386") {}
};

TEST_F(Trace386, FrameEqualsTheVirtualPcWithTicksServedAtOnce) {
    const std::string frameFile = dir + "/FRAME.BIN";
    const std::string outFile = dir + "/out.txt";
    ASSERT_EQ(std::system(("'" + std::string(KULVO_DOS386_BENCH) + "' '" + KULVO_DOS_DIR +
                           "/KCAPTURE.EXE' 51 --frame '" + frameFile + "' > '" + outFile + "'")
                              .c_str()),
              0)
        << Contents(outFile);
    const std::string out = Contents(outFile);
    EXPECT_NE(out.find("KCAPTURE: frame 51 shown on tick "), std::string::npos) << out;
    EXPECT_NE(out.find(", raises lost 0,"), std::string::npos) << out;
    EXPECT_EQ(out.find("unpriced:"), std::string::npos) << out;
    const std::string wait = "in the frame loop: ";
    const size_t at = out.find(wait);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_LT(std::stod(out.substr(at + wait.size())), 20.0) << out;
    const std::string frame = Contents(frameFile);
    ASSERT_EQ(frame.size(), VIDEO_BYTES + DAC_BYTES);
    const std::map<uint64_t, HostFrame> host = HostFrames({51});
    ASSERT_EQ(host.count(51), 1u);
    uint32_t differing = 0;
    for (uint16_t k = 0; k < VIDEO_BYTES; ++k) {
        if (static_cast<uint8_t>(frame[k]) != host.at(51).video[k]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "pixels of video memory differ";
    for (uint16_t k = 0; k < DAC_BYTES; ++k) {
        const int want = host.at(51).dac[k];
        const int got = static_cast<uint8_t>(frame[VIDEO_BYTES + k]);
        if (k == 3 * PULSE_COLOUR) {
            EXPECT_LE(std::abs(got - want), 1) << "pulse level";
        } else {
            EXPECT_EQ(got, want) << "colour table level " << k;
        }
    }
}

}  // namespace
