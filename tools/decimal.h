// Whole numbers on the tools' command lines: decimal digits only. No sign, no spaces, no "0x"
// and no octal: a leading zero is just a zero, so 01750 is 1750.
#pragma once

#include <cstdint>
#include <string>

// True with *value set when text is one or more digits whose value is at most limit.
inline bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (digit > limit || v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}
