// Keys from a host to the PC, as pure pieces every backend shares: the PC's scan codes for a
// key and the hold that keeps a quick tap visible to the program.
#pragma once

#include <cstdint>

namespace view {

// The PC scan codes (set 1) for a key, given as its USB HID usage (which is what SDL's scan
// codes and a web page's KeyboardEvent.code name). Returns how many bytes were written to out
// (0 for keys a PC keyboard lacks). A release is the press code with bit 7 set, after the same
// E0 prefix.
int ScanCodes(uint16_t usage, bool release, uint8_t out[6]);

// A real key is down for some time, but a host can deliver press and release together (an
// automated tap, a very quick finger): the intro, which looks at its keyboard flag once a
// frame, would then never see the press. So each key's release is held back until at least
// HOLD_NS after its press, and every later event waits behind it to keep the order.
class KeyHold {
  public:
    static constexpr uint64_t HOLD_NS = 30'000'000;  // more than one frame period (25.5 ms)
    struct Event {
        uint16_t usage;
        bool release;
    };
    // A key event at time now. Events due at once are appended to out (at most CAPACITY + 1);
    // returns how many.
    int Add(uint16_t usage, bool release, uint64_t now, Event* out);
    // The held events that have fallen due by now, appended to out; returns how many.
    int Due(uint64_t now, Event* out);
    // When the next held event falls due, or 0 when none waits.
    uint64_t NextDue() const;
    static constexpr int CAPACITY = 64;

  private:
    struct Held {
        Event event;
        uint64_t due;
    };
    uint64_t pressedAt_[512] = {};  // by usage
    Held held_[CAPACITY] = {};
    int first_ = 0;
    int count_ = 0;
};

}  // namespace view
