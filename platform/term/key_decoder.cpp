// The key decoder. What is read is kept until it makes whole keys: a sequence that has begun
// (Esc, Esc [, Esc O and their parameters) waits for its last byte or for the Esc wait to pass.
#include "platform/term/key_decoder.h"

namespace term {
namespace {

// USB HID usages of the keys a terminal can report.
constexpr uint16_t A = 0x04, ENTER = 0x28, ESCAPE = 0x29, BACKSPACE = 0x2A, TAB = 0x2B,
                   SPACE = 0x2C, F1 = 0x3A, F6 = 0x3F, F11 = 0x44, F12 = 0x45, INSERT = 0x49,
                   HOME = 0x4A, PAGE_UP = 0x4B, DELETE = 0x4C, END = 0x4D, PAGE_DOWN = 0x4E,
                   RIGHT = 0x4F, LEFT = 0x50, DOWN = 0x51, UP = 0x52, KEYPAD_ENTER = 0x58;

// Printable ASCII from 0x20 on, on a US keyboard: the usage, and 0x100 when it takes Shift.
constexpr uint16_t S = 0x100;
// clang-format off
constexpr uint16_t PRINTABLE[95] = {
    SPACE, S | 0x1E, S | 0x34, S | 0x20, S | 0x21, S | 0x22, S | 0x24, 0x34,  //  !"#$%&'
    S | 0x26, S | 0x27, S | 0x25, S | 0x2E, 0x36, 0x2D, 0x37, 0x38,           // ()*+,-./
    0x27, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,               // 0-9
    S | 0x33, 0x33, S | 0x36, 0x2E, S | 0x37, S | 0x38, S | 0x1F,             // :;<=>?@
    S | 0x04, S | 0x05, S | 0x06, S | 0x07, S | 0x08, S | 0x09, S | 0x0A, S | 0x0B, S | 0x0C,
    S | 0x0D, S | 0x0E, S | 0x0F, S | 0x10, S | 0x11, S | 0x12, S | 0x13, S | 0x14, S | 0x15,
    S | 0x16, S | 0x17, S | 0x18, S | 0x19, S | 0x1A, S | 0x1B, S | 0x1C, S | 0x1D,  // A-Z
    0x2F, 0x31, 0x30, S | 0x23, S | 0x2D, 0x35,                               // [\]^_`
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,   // a-z
    S | 0x2F, S | 0x31, S | 0x30, S | 0x35,                                   // {|}~
};
// clang-format on

// One byte outside a sequence; usage 0 for bytes that are no key (the rest of a UTF-8
// character, other controls).
Key Plain(uint8_t b) {
    if (b == 0x0D || b == 0x0A) return {ENTER, 0};
    if (b == 0x09) return {TAB, 0};
    if (b == 0x7F || b == 0x08) return {BACKSPACE, 0};
    if (b == 0x1B) return {ESCAPE, 0};
    if (b == 0x00) return {SPACE, CTRL};
    if (b >= 0x01 && b <= 0x1A) return {static_cast<uint16_t>(A + b - 1), CTRL};
    if (b >= 0x20 && b < 0x7F) {
        const uint16_t p = PRINTABLE[b - 0x20];
        return {static_cast<uint16_t>(p & 0xFF), static_cast<uint8_t>(p & S ? SHIFT : 0)};
    }
    return {0, 0};
}

// The modifiers of xterm's "1;m" parameter: m - 1 holds Shift, Alt and Ctrl as bits 0 to 2.
uint8_t Modifiers(int m) {
    return m >= 2 && m <= 16 ? static_cast<uint8_t>((m - 1) & 7) : 0;
}

// The key of Esc O final (SS3): arrows and Home/End in application mode, F1 to F4, keypad Enter.
uint16_t Ss3Key(uint8_t final) {
    switch (final) {
        case 'A': return UP;
        case 'B': return DOWN;
        case 'C': return RIGHT;
        case 'D': return LEFT;
        case 'H': return HOME;
        case 'F': return END;
        case 'M': return KEYPAD_ENTER;
        case 'P': return F1;
        case 'Q': return F1 + 1;
        case 'R': return F1 + 2;
        case 'S': return F1 + 3;
        default: return 0;
    }
}

// The key of Esc [ number ~ (VT220 style).
uint16_t TildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return HOME;
        case 2: return INSERT;
        case 3: return DELETE;
        case 4:
        case 8: return END;
        case 5: return PAGE_UP;
        case 6: return PAGE_DOWN;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return static_cast<uint16_t>(F1 + n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return static_cast<uint16_t>(F6 + n - 17);
        case 23: return F11;
        case 24: return F12;
        default: return 0;
    }
}

}  // namespace

int KeyDecoder::Feed(const uint8_t* bytes, size_t n, uint64_t now, Key* out) {
    int made = 0;
    for (size_t k = 0; k < n; ++k) {
        if (count_ == static_cast<int>(sizeof held_)) made += Decode(true, now, out + made);
        if (count_ == 0 && bytes[k] == 0x1B) escAt_ = now;
        held_[count_++] = bytes[k];
        made += Decode(false, now, out + made);
    }
    return made;
}

int KeyDecoder::Expire(uint64_t now, Key* out) {
    if (count_ == 0 || now < escAt_ + ESC_WAIT_NS) return 0;
    return Decode(true, now, out);
}

uint64_t KeyDecoder::Deadline() const {
    return count_ > 0 ? escAt_ + ESC_WAIT_NS : 0;
}

// Takes whole keys from the front of held_. With final, a sequence cut short gives its Esc as
// the Esc key and the bytes after it as typed; otherwise it waits for more.
int KeyDecoder::Decode(bool final, uint64_t now, Key* out) {
    int made = 0;
    int used = 0;
    const auto emit = [&](Key key) {
        if (key.usage != 0) out[made++] = key;
    };
    while (used < count_) {
        const uint8_t* p = held_ + used;
        const int left = count_ - used;
        if (p[0] != 0x1B) {
            emit(Plain(p[0]));
            ++used;
            continue;
        }
        if (left == 1) {
            if (!final) break;
            emit({ESCAPE, 0});
            ++used;
            continue;
        }
        if (p[1] == '[' || p[1] == 'O') {
            // Parameters (digits and ';', or a second '[' for the Linux console's F1 to F5)
            // up to the final byte, from '@' to '~'.
            int end = 2;
            while (end < left && ((p[end] >= '0' && p[end] <= '?') ||
                                  (p[1] == '[' && end == 2 && p[end] == '['))) {
                ++end;
            }
            if (end == left) {
                if (!final) break;
                emit({ESCAPE, 0});  // cut short: Esc, then the rest as typed
                ++used;
                final = false;  // only the Esc is forced out; the rest decodes on its own
                continue;
            }
            const uint8_t last = p[end];
            if (last < 0x40 || last > 0x7E) {
                emit({ESCAPE, 0});  // not a sequence after all: Esc, then the rest as typed
                ++used;
                continue;
            }
            int params[2] = {0, 0};
            int np = 0;
            for (int k = 2; k < end; ++k) {
                if (p[k] == ';') {
                    if (++np > 1) break;
                } else if (p[k] >= '0' && p[k] <= '9' && params[np] < 1000) {
                    params[np] = params[np] * 10 + (p[k] - '0');
                }
            }
            Key key{0, Modifiers(params[1])};
            const bool csi = p[1] == '[';
            if (csi && p[2] == '[') {
                if (last >= 'A' && last <= 'E') key.usage = static_cast<uint16_t>(F1 + last - 'A');
            } else if (csi && last == '~') {
                key.usage = TildeKey(params[0]);
            } else if (csi && last == 'Z') {
                key = {TAB, SHIFT};
            } else {
                key.usage = Ss3Key(last);  // Esc O and Esc [ share the letters (A, H, P ...)
            }
            emit(key);  // an unknown sequence is dropped whole
            used += end + 1;
            continue;
        }
        if (p[1] == 0x1B) {
            emit({ESCAPE, 0});  // Esc pressed twice: the first is a key by itself
            ++used;
            continue;
        }
        // Esc and a character: that character with Alt (how terminals send Alt+key).
        Key key = Plain(p[1]);
        key.modifiers = static_cast<uint8_t>(key.modifiers | ALT);
        emit(key);
        used += 2;
    }
    for (int k = used; k < count_; ++k) held_[k - used] = held_[k];
    count_ -= used;
    // What is left begins with an Esc read just now or with the one still waited for.
    if (used > 0 && count_ > 0) escAt_ = now;
    return made;
}

}  // namespace term
