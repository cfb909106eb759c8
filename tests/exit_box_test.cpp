// The exit box's text: its five lines in code page 437, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "driver/intro.h"

namespace {

// Code page 437's full block, upper and lower half blocks and small square.
const std::string FULL = "\xDB", UPPER = "\xDF", LOWER = "\xDC", SQUARE = "\xFE";

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
}

TEST(ExitBox, LinesInCodePage437) {
    const std::string lines[5] = {
        "   " + FULL + Repeat(UPPER, 51) + FULL,
        "   " + FULL + "  " + SQUARE + " Elektronicky obcasnik: Kulvo #2 / Unor--1996 " + SQUARE +
            " " + FULL,
        "   " + FULL + "  | Kontakt: PalmokBBS:ID-Kulvo(kulvo2@bbs.test) | " + FULL,
        "   " + FULL + Repeat(LOWER, 51) + FULL,
        std::string(38, ' ') + FULL + ">code:DaLun<" + FULL,
    };
    for (uint8_t line = 1; line <= 5; ++line) {
        const ExitBoxLine l = ExitBoxText(line);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.text), l.length), lines[line - 1])
            << "line " << int(line);
    }
}

}  // namespace
