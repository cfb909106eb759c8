// The terminal on Windows: the console of a console program's standard input and output. Its
// output takes the same escape sequences as a terminal once ENABLE_VIRTUAL_TERMINAL_PROCESSING is
// on (24-bit colours, the alternate screen), written as UTF-16 so that the console's code page
// does not matter. Its input comes as records: the key records are made into the bytes an xterm
// sends for those keys, for the same key decoder, and a buffer size record is a resize. A console
// with scrollback sends no record when only its window changes size, so the window's size
// (srWindow) is looked at too, at most every 100 ms. Writes to a console block until it has
// taken them; the console has no job control.
//
// Each write begins with a carriage return. What is written begins with a cursor position or a
// mode (a frame's first cell is addressed absolutely), so a console that obeys the sequences
// does nothing different; wine's console, which keeps them as characters in its cells and sends
// those cells on to the terminal it runs in, then takes each write from the start of a row rather
// than into the last cell of one, and the start of each write reaches that terminal.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/os/os.h"

namespace {

constexpr ULONGLONG SIZE_LOOK_MS = 100;
constexpr DWORD WRITE_PART = 0x8000;                                      // UTF-16 units a call
constexpr DWORD RAW_INPUT = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;  // quick edit off

HANDLE in = INVALID_HANDLE_VALUE;
HANDLE out = INVALID_HANDLE_VALUE;
DWORD savedIn = 0;
DWORD savedOut = 0;
HANDLE wake = nullptr;
std::atomic<unsigned> news{0};
int lastColumns = 0;
int lastRows = 0;
ULONGLONG lastLook = 0;

bool WindowSize(HANDLE h, int* columns, int* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    const int c = info.srWindow.Right - info.srWindow.Left + 1;
    const int r = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (c <= 0 || r <= 0) return false;
    *columns = c;
    *rows = r;
    return true;
}

// The sequences of xterm for the keys that have no character: CSI 1;m final, CSI n;m ~ (m the
// modifiers plus one, left out when 1), SS3 final for F1 to F4 alone.
struct Special {
    WORD key;
    char final;  // '~' for CSI n ~
    int n;
};
constexpr Special SPECIALS[] = {
    {VK_UP, 'A', 1},    {VK_DOWN, 'B', 1}, {VK_RIGHT, 'C', 1},  {VK_LEFT, 'D', 1},
    {VK_HOME, 'H', 1},  {VK_END, 'F', 1},  {VK_INSERT, '~', 2}, {VK_DELETE, '~', 3},
    {VK_PRIOR, '~', 5}, {VK_NEXT, '~', 6}, {VK_F1, 'P', 1},     {VK_F2, 'Q', 1},
    {VK_F3, 'R', 1},    {VK_F4, 'S', 1},   {VK_F5, '~', 15},    {VK_F6, '~', 17},
    {VK_F7, '~', 18},   {VK_F8, '~', 19},  {VK_F9, '~', 20},    {VK_F10, '~', 21},
    {VK_F11, '~', 23},  {VK_F12, '~', 24},
};

// The bytes of one key press into to (room for 16); how many.
int KeyBytes(const KEY_EVENT_RECORD& key, char* to) {
    const DWORD state = key.dwControlKeyState;
    const bool shift = (state & SHIFT_PRESSED) != 0;
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const unsigned ch = key.uChar.UnicodeChar;
    int n = 0;
    if (ch == 0 && key.wVirtualKeyCode == VK_ESCAPE) {
        to[n++] = 0x1B;  // wine gives Esc no character
        return n;
    }
    if (ch != 0) {
        // Alt with a character is Esc before it (AltGr, Ctrl and Alt together, is a character).
        if (alt && !ctrl) to[n++] = 0x1B;
        if (ch == '\t' && shift) return n + std::snprintf(to + n, 8, "\x1B[Z");
        if (key.wVirtualKeyCode == VK_BACK) {
            to[n++] = ch == 0x08 ? 0x7F : 0x08;  // as terminals have it: Ctrl+Backspace is ^H
        } else if (ch < 0x80) {
            to[n++] = static_cast<char>(ch);
        } else if (ch < 0x800) {
            to[n++] = static_cast<char>(0xC0 | ch >> 6);
            to[n++] = static_cast<char>(0x80 | (ch & 0x3F));
        } else if (ch < 0xD800 || ch > 0xDFFF) {
            to[n++] = static_cast<char>(0xE0 | ch >> 12);
            to[n++] = static_cast<char>(0x80 | (ch >> 6 & 0x3F));
            to[n++] = static_cast<char>(0x80 | (ch & 0x3F));
        }
        return n;
    }
    const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
    for (const Special& s : SPECIALS) {
        if (s.key != key.wVirtualKeyCode) continue;
        if (s.final == '~') {
            return m > 1 ? std::snprintf(to, 16, "\x1B[%d;%d~", s.n, m)
                         : std::snprintf(to, 16, "\x1B[%d~", s.n);
        }
        if (m > 1) return std::snprintf(to, 16, "\x1B[1;%d%c", m, s.final);
        return std::snprintf(to, 16, "\x1B%c%c", s.key >= VK_F1 ? 'O' : '[', s.final);
    }
    return 0;  // a modifier alone, or a key without a character or a sequence
}

}  // namespace

namespace os {

bool TerminalTakesTrueColour() {
    static const bool takes = [] {
        const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (!GetConsoleMode(h, &mode)) return false;
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
        if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
        SetConsoleMode(h, mode);
        return true;
    }();
    return takes;
}

bool TakeTerminal(std::string* why) {
    in = GetStdHandle(STD_INPUT_HANDLE);
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(in, &savedIn) || !GetConsoleMode(out, &savedOut)) {
        *why = "standard input and output are not a console";
        return false;
    }
    if (wake == nullptr) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "error %lu", GetLastError());
        *why = text;
        return false;
    }
    WindowSize(out, &lastColumns, &lastRows);
    lastLook = GetTickCount64();
    return true;
}

// The event stays: the timer's thread may still wake it.
void ReleaseTerminal() {}

// Without ENABLE_WRAP_AT_EOL_OUTPUT the last cell of the last row does not scroll the screen, as
// the frames' ESC[?7l asks (wine's console takes only the mode).
void SetTerminalRaw() {
    SetConsoleMode(out, (savedOut | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &
                            ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
    SetConsoleMode(in, RAW_INPUT);
}

// Console writes are done when they return.
void PutTerminalBack() {
    SetConsoleMode(in, savedIn);
    SetConsoleMode(out, savedOut);
}

void PutTerminalBackAtOnce(const char* text, size_t length) {
    DWORD written = 0;
    if (length > 0) WriteFile(out, text, static_cast<DWORD>(length), &written, nullptr);
    PutTerminalBack();
}

bool TerminalSize(int* columns, int* rows, int* pixelsAcross, int* pixelsDown) {
    if (!WindowSize(out, columns, rows)) return false;
    if (pixelsAcross != nullptr) *pixelsAcross = 0;
    if (pixelsDown != nullptr) *pixelsDown = 0;
    return true;
}

int64_t WriteTerminal(const char* bytes, size_t length) {
    static std::wstring wide;
    if (length == 0) return 0;
    const int count = static_cast<int>(length);
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes, count, nullptr, 0);
    if (n <= 0) return -1;
    wide.resize(static_cast<size_t>(n) + 1);
    wide[0] = L'\r';
    MultiByteToWideChar(CP_UTF8, 0, bytes, count, wide.data() + 1, n);
    const wchar_t* p = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    while (left > 0) {
        DWORD written = 0;
        const DWORD part = left > WRITE_PART ? WRITE_PART : left;
        if (!WriteConsoleW(out, p, part, &written, nullptr) || written == 0) return -1;
        p += written;
        left -= written;
    }
    return static_cast<int64_t>(length);
}

int64_t ReadTerminal(uint8_t* bytes, size_t size) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in, &waiting)) return -1;
    // Each record gives at most 16 bytes here.
    const DWORD most = static_cast<DWORD>(size / 16);
    INPUT_RECORD records[8];
    DWORD got = 0;
    const DWORD ask = waiting < most ? waiting : most;
    if (ask == 0) return 0;
    if (!ReadConsoleInputW(in, records, ask < 8 ? ask : 8, &got)) return -1;
    size_t n = 0;
    for (DWORD k = 0; k < got; ++k) {
        const INPUT_RECORD& r = records[k];
        if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) news |= TERMINAL_RESIZED;
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
        char one[16];
        const int length = KeyBytes(r.Event.KeyEvent, one);
        // A held key's repeats come as one record: as many as there is room for.
        for (WORD times = r.Event.KeyEvent.wRepeatCount; times > 0 && length > 0; --times) {
            if (n + static_cast<size_t>(length) > size) break;
            for (int b = 0; b < length; ++b) bytes[n++] = static_cast<uint8_t>(one[b]);
        }
    }
    return static_cast<int64_t>(n);
}

unsigned WaitTerminal(bool keys, bool room, int ms) {
    const HANDLE handles[2] = {wake, in};
    WaitForMultipleObjects(keys ? 2 : 1, handles, FALSE, room ? 0 : static_cast<DWORD>(ms));
    unsigned ready = room ? TERMINAL_ROOM : 0u;
    if (keys && WaitForSingleObject(in, 0) == WAIT_OBJECT_0) ready |= TERMINAL_KEYS;
    return ready;
}

void WakeTerminal() {
    if (wake != nullptr) SetEvent(wake);
}

unsigned TerminalNews() {
    const ULONGLONG now = GetTickCount64();
    if (now - lastLook >= SIZE_LOOK_MS) {
        lastLook = now;
        int c = lastColumns;
        int r = lastRows;
        if (WindowSize(out, &c, &r) && (c != lastColumns || r != lastRows)) {
            lastColumns = c;
            lastRows = r;
            news |= TERMINAL_RESIZED;
        }
    }
    return news.exchange(0);
}

// No job control: Ctrl+Z is a key like any other.
bool TerminalStopsIgnored() {
    return true;
}

void CatchTerminalStops(bool) {}

void StopForJobControl(bool) {}

}  // namespace os
