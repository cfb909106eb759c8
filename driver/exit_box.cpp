// The five lines left on the text screen when the intro ends, in code page 437: a frame of
// full and half blocks around the title and the contact line, the credit below its right half.
#include <array>

#include "driver/intro.h"

#ifndef KULVO_CONTACT
#define KULVO_CONTACT "kulvo2@bbs.test"
#endif

static constexpr uint8_t FULL_BLOCK = 219;
static constexpr uint8_t LOWER_HALF = 220;
static constexpr uint8_t UPPER_HALF = 223;
static constexpr uint8_t SQUARE = 254;
static constexpr uint16_t BOX_WIDTH = 56;
static constexpr uint16_t MAX_LINE = 128;

namespace {
struct Line {
    std::array<uint8_t, MAX_LINE> bytes{};
    uint16_t length = 0;

    constexpr void Put(uint8_t c, uint16_t times = 1) {
        for (uint16_t k = 0; k < times && length < MAX_LINE; ++k) bytes[length++] = c;
    }
    constexpr void Put(const char* text) {
        for (; *text != '\0'; ++text) Put(static_cast<uint8_t>(*text));
    }
};

constexpr Line Edge(uint8_t half) {
    Line l;
    l.Put(' ', 3);
    l.Put(FULL_BLOCK);
    l.Put(half, 51);
    l.Put(FULL_BLOCK);
    return l;
}

constexpr Line Title() {
    Line l;
    l.Put(' ', 3);
    l.Put(FULL_BLOCK);
    l.Put(' ', 2);
    l.Put(SQUARE);
    l.Put(" Elektronicky obcasnik: Kulvo #2 / Unor--1996 ");
    l.Put(SQUARE);
    l.Put(' ');
    l.Put(FULL_BLOCK);
    return l;
}

// An address shorter than 15 characters is padded after its closing parenthesis, so that the
// inner "|" still stands under the title's second square and the line ends under the frame's
// corner; a longer one pushes both out.
constexpr Line Contact() {
    Line l;
    l.Put(' ', 3);
    l.Put(FULL_BLOCK);
    l.Put(' ', 2);
    l.Put("| Kontakt: PalmokBBS:ID-Kulvo(");
    l.Put(KULVO_CONTACT);
    l.Put(')');
    while (l.length < BOX_WIDTH - 4) l.Put(' ');
    l.Put(" |");
    l.Put(' ');
    l.Put(FULL_BLOCK);
    return l;
}

constexpr Line Credit() {
    Line l;
    l.Put(' ', 38);
    l.Put(FULL_BLOCK);
    l.Put(">code:DaLun<");
    l.Put(FULL_BLOCK);
    return l;
}

constexpr std::array<Line, EXIT_BOX_LINES> BOX = {Edge(UPPER_HALF), Title(), Contact(),
                                                  Edge(LOWER_HALF), Credit()};
}  // namespace

ExitBoxLine ExitBoxText(uint8_t line) {
    const Line& l = BOX[line - 1];
    return {l.bytes.data(), l.length};
}
