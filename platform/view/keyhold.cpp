// Key releases held back until a key has been down for at least one frame.
#include <algorithm>

#include "platform/view/pc_keys.h"

namespace view {

int KeyHold::Add(uint16_t usage, bool release, uint64_t now, Event* out) {
    int n = 0;
    if (count_ == CAPACITY) {
        // Nothing is ever dropped: the oldest held event goes now, a little early.
        out[n++] = held_[first_].event;
        first_ = (first_ + 1) % CAPACITY;
        --count_;
    }
    uint64_t due = now;
    if (count_ > 0) due = std::max(due, held_[(first_ + count_ - 1) % CAPACITY].due);
    const uint16_t slot = usage % (sizeof pressedAt_ / sizeof pressedAt_[0]);
    if (release) {
        if (pressedAt_[slot] != 0) due = std::max(due, pressedAt_[slot] + HOLD_NS);
    } else {
        pressedAt_[slot] = due;  // when the program will see the press
    }
    held_[(first_ + count_) % CAPACITY] = {{usage, release}, due};
    ++count_;
    return n + Due(now, out + n);
}

int KeyHold::Due(uint64_t now, Event* out) {
    int n = 0;
    while (count_ > 0 && held_[first_].due <= now) {
        out[n++] = held_[first_].event;
        first_ = (first_ + 1) % CAPACITY;
        --count_;
    }
    return n;
}

uint64_t KeyHold::NextDue() const {
    return count_ > 0 ? held_[first_].due : 0;
}

}  // namespace view
