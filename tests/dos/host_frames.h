// The virtual PC's frames that the DOS programs' frames are compared with: the intro run
// headless in virtual time, video memory and the DAC's levels right after each wanted frame
// was presented, then Esc after the last.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"

struct HostFrame {
    std::vector<uint8_t> video;
    std::vector<uint8_t> dac;
};

// programPath: the host file that stands for the program's own (empty: the test program).
// With jumpTo set, the motion jumps after frame 1 as `KCAPTURE.EXE N jumpTo angleFrom` makes
// it (JumpMotion), so that frame N is the same in both.
inline std::map<uint64_t, HostFrame> HostFrames(const std::vector<uint64_t>& wanted,
                                                const std::string& programPath = "",
                                                uint32_t jumpTo = 0, uint32_t angleFrom = 0) {
    constexpr uint16_t videoBytes = 64000;
    constexpr uint16_t dacBytes = 768;
    constexpr uint8_t esc = 0x01;
    std::map<uint64_t, HostFrame> frames;
    uint64_t last = 0;
    for (uint64_t n : wanted) last = n > last ? n : last;
    std::string console;
    host::Options options;
    options.console = &console;
    options.programPath = programPath;
    bool pressed = false;
    options.onPresent = [&](uint64_t frame, const uint8_t* video, const uint8_t* dac) {
        for (uint64_t n : wanted) {
            if (n == frame) {
                frames[n] = {std::vector<uint8_t>(video, video + videoBytes),
                             std::vector<uint8_t>(dac, dac + dacBytes)};
            }
        }
        if (frame == 1 && jumpTo != 0) JumpMotion(jumpTo, angleFrom);
        if (frame == last && !pressed) {
            pressed = true;
            host::PressKey(esc);
        }
    };
    host::Reset(options);
    EXPECT_EQ(host::Run(ProgramEntry), 0);
    return frames;
}
