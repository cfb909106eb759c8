/*
 * Turns the command line into one Request, working from argv[1] and at most one argument after it.
 * The switch letter is settled first, then the text that may be its handle is located, and only
 * then is that text checked against what the letter allows. Every refusal ends as Kind::Bad with
 * its reason in message, which is otherwise left unwritten.
 */
#include "platform/win32/saver_arguments.h"

#include <cstdio>

namespace win32_saver {

namespace {

// A window handle as Windows writes it, in decimal (or 0x and hexadecimal); false for
// anything else, 0 included.
bool ReadHandle(const char* text, uint64_t* handle) {
    uint64_t value = 0;
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Catches a bare "0x" as well as the empty text left by "/p:".
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Tested before multiplying, since the product would wrap: in decimal, 1844674407370955161
        // may still take a 5, giving UINT64_MAX, but not a 6.
        if (value > (UINT64_MAX - digit) / base) return false;
        value = value * base + digit;
    }
    *handle = value;
    return value != 0;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Request ReadArguments(int argc, const char* const* argv, char* message, size_t size) {
    Request request;
    if (argc < 2) return request;
    const char* arg = argv[1];
    // A lone "/" reads the terminating zero as its letter and so is refused below.
    const char letter = (arg[0] == '/' || arg[0] == '-') ? Lower(arg[1]) : '\0';
    if (letter != 's' && letter != 'p' && letter != 'c') {
        std::snprintf(message, size,
                      "unknown argument '%s' (a screen saver takes /s, /p HWND or /c)", arg);
        request.kind = Kind::Bad;
        return request;
    }
    // The handle: after a colon in the same argument, or the next argument.
    const char* handle = nullptr;
    // Index of the first argument not consumed: 3 once argv[2] has been taken as the handle.
    int used = 2;
    if (arg[2] == ':') {
        handle = arg + 3;
    } else if (arg[2] != '\0') {
        handle = arg + 2;  // "/p1234"
    } else if (argc > 2) {
        handle = argv[2];
        used = 3;
    }
    request.kind = letter == 's' ? Kind::Show : letter == 'p' ? Kind::Preview : Kind::Settings;
    // The first failing test picks the message, so "/s 12 34" complains of the handle 12, not of
    // 34. A /c without a handle passes them all and keeps window at 0.
    if (letter == 's' && handle != nullptr) {
        std::snprintf(message, size, "/s takes no window handle, not '%s'", handle);
        request.kind = Kind::Bad;
    } else if (handle != nullptr && !ReadHandle(handle, &request.window)) {
        std::snprintf(message, size, "%.2s wants a window handle, not '%s'", arg, handle);
        request.kind = Kind::Bad;
    } else if (letter == 'p' && handle == nullptr) {
        std::snprintf(message, size, "%.2s wants the preview's window handle", arg);
        request.kind = Kind::Bad;
    } else if (argc > used) {
        std::snprintf(message, size, "unexpected argument '%s' after %s", argv[used], arg);
        request.kind = Kind::Bad;
    }
    return request;
}

}  // namespace win32_saver
