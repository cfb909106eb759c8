// Keys from a host to the PC: the scan codes of set 1 for USB usages, and held key releases.
#include "platform/view/pc_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ScanCodes, SetOneFromUsbUsages) {
    const struct {
        uint16_t usage;
        bool release;
        std::vector<uint8_t> codes;
    } cases[] = {
        {0x29, false, {0x01}},                                // Esc
        {0x29, true, {0x81}},                                 // its release
        {0x04, false, {0x1E}},                                // A
        {0x1D, true, {0xAC}},                                 // Z released
        {0x27, false, {0x0B}},                                // 0
        {0x28, false, {0x1C}},                                // Enter
        {0x2C, false, {0x39}},                                // space
        {0x38, false, {0x35}},                                // slash
        {0x3A, false, {0x3B}},                                // F1
        {0x45, false, {0x58}},                                // F12
        {0x52, false, {0xE0, 0x48}},                          // up
        {0x52, true, {0xE0, 0xC8}},                           // up released
        {0x58, false, {0xE0, 0x1C}},                          // keypad Enter
        {0x62, false, {0x52}},                                // keypad 0
        {0x64, false, {0x56}},                                // ISO key beside left shift
        {0xE2, false, {0x38}},                                // left Alt
        {0xE6, true, {0xE0, 0xB8}},                           // right Alt released
        {0x48, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},  // Pause
        {0x48, true, {}},
        {0x00, false, {}},
        {0x66, false, {}},  // power: not on a PC keyboard
    };
    for (const auto& c : cases) {
        uint8_t out[6] = {};
        const int n = view::ScanCodes(c.usage, c.release, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.codes) << std::hex << c.usage;
    }
}

// ---- Held key releases ------------------------------------------------------------------------

constexpr uint64_t MS = 1'000'000;
constexpr uint16_t ESC = 0x29;
constexpr uint16_t KEY_A = 0x04;

std::string Text(const view::KeyHold::Event* events, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        s += events[k].release ? '-' : '+';
        s += std::to_string(events[k].usage);
        s += ' ';
    }
    return s;
}

TEST(KeyHold, ATapIsHeldDownForAFrame) {
    view::KeyHold hold;
    view::KeyHold::Event out[view::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    EXPECT_EQ(Text(out, hold.Add(ESC, false, t, out)), "+41 ");
    // Press and release together: the release waits.
    EXPECT_EQ(hold.Add(ESC, true, t + 1 * MS, out), 0);
    EXPECT_EQ(hold.NextDue(), t + view::KeyHold::HOLD_NS);
    EXPECT_EQ(hold.Due(t + view::KeyHold::HOLD_NS - 1, out), 0);
    EXPECT_EQ(Text(out, hold.Due(t + view::KeyHold::HOLD_NS, out)), "-41 ");
    EXPECT_EQ(hold.NextDue(), 0u);
    // The hold is longer than a frame period of the intro (51 ticks of 596 / 1193182 s).
    EXPECT_GT(view::KeyHold::HOLD_NS, 51ull * 596 * 1'000'000'000 / 1'193'182);
}

TEST(KeyHold, AKeyHeldLongerGoesAtOnce) {
    view::KeyHold hold;
    view::KeyHold::Event out[view::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    EXPECT_EQ(Text(out, hold.Add(KEY_A, true, t + 200 * MS, out)), "-4 ");
    // A release with no press seen (the key went down before the window had the focus).
    EXPECT_EQ(Text(out, hold.Add(ESC, true, t + 300 * MS, out)), "-41 ");
}

TEST(KeyHold, LaterEventsWaitBehindAHeldOneInOrder) {
    view::KeyHold hold;
    view::KeyHold::Event out[view::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    EXPECT_EQ(hold.Add(KEY_A, true, t + 2 * MS, out), 0);
    // Esc pressed and released at once behind it: its press goes with A's release, and its
    // own release a hold after that.
    EXPECT_EQ(hold.Add(ESC, false, t + 3 * MS, out), 0);
    EXPECT_EQ(hold.Add(ESC, true, t + 4 * MS, out), 0);
    const uint64_t aUp = t + view::KeyHold::HOLD_NS;
    EXPECT_EQ(Text(out, hold.Due(aUp, out)), "-4 +41 ");
    EXPECT_EQ(hold.Due(aUp + view::KeyHold::HOLD_NS - 1, out), 0);
    EXPECT_EQ(Text(out, hold.Due(aUp + view::KeyHold::HOLD_NS, out)), "-41 ");
}

TEST(KeyHold, AFullQueueLetsTheOldestGoRatherThanLoseOne) {
    view::KeyHold hold;
    view::KeyHold::Event out[view::KeyHold::CAPACITY + 1];
    const uint64_t t = 1000 * MS;
    hold.Add(KEY_A, false, t, out);
    int delivered = 1;
    for (int k = 0; k < 3 * view::KeyHold::CAPACITY; ++k) {
        delivered += hold.Add(KEY_A, (k % 2) == 0, t + 1 * MS, out);
    }
    delivered += hold.Due(~uint64_t{0}, out);
    EXPECT_EQ(delivered, 1 + 3 * view::KeyHold::CAPACITY);
}

}  // namespace
