// Bytes typed at a terminal as keys: plain characters, control characters and the escape
// sequences terminals send for the arrows, the editing keys and the function keys. Keys come
// out as USB HID usages with their modifiers, the form the window's keys take, so that the same
// scan-code table and key hold serve both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace term {

enum Modifier : uint8_t { SHIFT = 1, ALT = 2, CTRL = 4 };

struct Key {
    uint16_t usage;  // USB HID usage page 7
    uint8_t modifiers;
    bool operator==(const Key&) const = default;
};

// Esc alone and the Esc that begins a sequence arrive as the same byte: a lone one is the Esc
// key only when nothing follows within ESC_WAIT_NS, as in terminals' editors.
constexpr uint64_t ESC_WAIT_NS = 50'000'000;

class KeyDecoder {
  public:
    static constexpr int MAX_KEYS = 64;  // the most one Feed or Expire gives
    // Bytes read at time now (nanoseconds, any steady clock). Appends the keys they complete to
    // out and returns how many; n at most MAX_KEYS / 2 bytes a call.
    int Feed(const uint8_t* bytes, size_t n, uint64_t now, Key* out);
    // At time now: the keys held back for an escape sequence that has not come whole within
    // ESC_WAIT_NS (a lone Esc, or Esc and what followed it as typed keys).
    int Expire(uint64_t now, Key* out);
    // When Expire next has something to give, or 0 when nothing waits.
    uint64_t Deadline() const;

  private:
    int Decode(bool final, uint64_t now, Key* out);
    uint8_t held_[32] = {};
    int count_ = 0;
    uint64_t escAt_ = 0;
};

}  // namespace term
