// Bytes from a terminal as keys, with the Esc wait told apart from sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/key_decoder.h"

namespace {

using term::ALT;
using term::CTRL;
using term::Key;
using term::SHIFT;

constexpr uint64_t MS = 1'000'000;

std::vector<Key> Feed(term::KeyDecoder& d, const std::string& bytes, uint64_t now) {
    Key out[term::KeyDecoder::MAX_KEYS];
    const int n = d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
    return {out, out + n};
}

std::vector<Key> Expire(term::KeyDecoder& d, uint64_t now) {
    Key out[term::KeyDecoder::MAX_KEYS];
    const int n = d.Expire(now, out);
    return {out, out + n};
}

// Whole inputs read at once, then the wait let pass.
TEST(TermKeys, BytesToKeys) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"letters", "aZ", {{0x04, 0}, {0x1D, SHIFT}}},
        {"digits", "10", {{0x1E, 0}, {0x27, 0}}},
        {"enter space", "\r \n", {{0x28, 0}, {0x2C, 0}, {0x28, 0}}},
        {"punctuation", "!-?", {{0x1E, SHIFT}, {0x2D, 0}, {0x38, SHIFT}}},
        {"backspace tab", "\x7F\t", {{0x2A, 0}, {0x2B, 0}}},
        {"ctrl c", "\x03", {{0x06, CTRL}}},
        {"arrows", "\x1B[A\x1B[B\x1B[C\x1B[D", {{0x52, 0}, {0x51, 0}, {0x4F, 0}, {0x50, 0}}},
        {"application arrows", "\x1BOA\x1BOD", {{0x52, 0}, {0x50, 0}}},
        {"ctrl arrow", "\x1B[1;5C", {{0x4F, CTRL}}},
        {"shift alt up", "\x1B[1;4A", {{0x52, SHIFT | ALT}}},
        {"home end", "\x1B[H\x1B[F\x1B[1~\x1B[4~", {{0x4A, 0}, {0x4D, 0}, {0x4A, 0}, {0x4D, 0}}},
        {"editing", "\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {{0x49, 0}, {0x4C, 0}, {0x4B, 0}, {0x4E, 0}}},
        {"function keys",
         "\x1BOP\x1B[15~\x1B[24~\x1B[[A",
         {{0x3A, 0}, {0x3E, 0}, {0x45, 0}, {0x3A, 0}}},
        {"shift tab", "\x1B[Z", {{0x2B, SHIFT}}},
        {"alt x", "\x1Bx", {{0x1B, ALT}}},
        {"esc esc", "\x1B\x1B", {{0x29, 0}, {0x29, 0}}},
        {"esc then arrow", "\x1B\x1B[A", {{0x29, 0}, {0x52, 0}}},
        {"unknown sequence dropped", "\x1B[99xq", {{0x14, 0}}},
        {"utf-8 skipped",
         "\xC3\xA9"
         "a",
         {{0x04, 0}}},
        {"lone esc", "\x1B", {{0x29, 0}}},
        {"sequence cut short", "\x1B[", {{0x29, 0}, {0x2F, 0}}},
        {"broken sequence", "\x1B[1\x1B", {{0x29, 0}, {0x2F, 0}, {0x1E, 0}, {0x29, 0}}},
    };
    for (const auto& c : cases) {
        term::KeyDecoder d;
        std::vector<Key> got = Feed(d, c.bytes, 0);
        const std::vector<Key> late = Expire(d, term::ESC_WAIT_NS);
        got.insert(got.end(), late.begin(), late.end());
        EXPECT_EQ(got, c.keys) << c.name;
        EXPECT_EQ(d.Deadline(), 0u) << c.name;
    }
}

// A sequence whose bytes arrive apart within the wait is one key; Esc alone waits for the
// wait to pass, and not longer.
TEST(TermKeys, EscWait) {
    term::KeyDecoder d;
    EXPECT_TRUE(Feed(d, "\x1B", 100 * MS).empty());
    EXPECT_EQ(d.Deadline(), 150 * MS);
    EXPECT_TRUE(Expire(d, 149 * MS).empty());
    EXPECT_TRUE(Feed(d, "[", 120 * MS).empty());
    EXPECT_EQ(Feed(d, "A", 140 * MS), (std::vector<Key>{{0x52, 0}}));
    EXPECT_TRUE(Expire(d, 1000 * MS).empty());

    EXPECT_TRUE(Feed(d, "\x1B", 2000 * MS).empty());
    EXPECT_EQ(Expire(d, 2050 * MS), (std::vector<Key>{{0x29, 0}}));
    EXPECT_EQ(d.Deadline(), 0u);
    // A key typed after a lone Esc's wait is a key by itself, not Alt with it.
    EXPECT_EQ(Feed(d, "q", 2060 * MS), (std::vector<Key>{{0x14, 0}}));
}

}  // namespace
