// The Windows console as the terminal backend takes it (platform/os/win32/terminal.cpp), checked
// in a real console: wine's, in a tmux pane. Built by build.sh with mingw-w64.
//   console_check keys        key records written into the console come out as xterm's bytes
//   console_check size C R    the size is the pane's (C x R); a smaller console window
//                             (srWindow, no record) and a buffer size record are each a resize
//   console_check run FILE COMMAND...
//                             runs COMMAND in this console and writes its exit code and the
//                             console's input and output modes before and after it to FILE
// Each says "ok: ..." or "FAIL: ..." on standard error (standard output is the console) and
// ends with 0 when nothing failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"

namespace {

int failures = 0;

void Fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
}

KEY_EVENT_RECORD Key(WORD vk, wchar_t ch, DWORD state) {
    KEY_EVENT_RECORD k{};
    k.bKeyDown = TRUE;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = vk;
    k.uChar.UnicodeChar = ch;
    k.dwControlKeyState = state;
    return k;
}

// Writes the key's press and release into the console's input and reads the raw bytes back.
std::string Through(const KEY_EVENT_RECORD& key) {
    INPUT_RECORD r[2]{};
    r[0].EventType = KEY_EVENT;
    r[0].Event.KeyEvent = key;
    r[1] = r[0];
    r[1].Event.KeyEvent.bKeyDown = FALSE;
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), r, 2, &written);
    std::string got;
    for (int tries = 0; tries < 20; ++tries) {
        if ((os::WaitTerminal(true, false, 50) & os::TERMINAL_KEYS) == 0) break;
        uint8_t bytes[32];
        const int64_t n = os::ReadTerminal(bytes, sizeof bytes);
        if (n < 0) break;
        got.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    return got;
}

bool Take() {
    std::string why;
    if (os::TakeTerminal(&why)) return true;
    Fail(("cannot take the console: " + why).c_str());
    return false;
}

void Modes(DWORD* in, DWORD* out) {
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), in);
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), out);
}

// Raw mode and back: the modes as they were.
void CheckPutBack(DWORD in, DWORD out) {
    os::PutTerminalBack();
    DWORD nowIn = 0;
    DWORD nowOut = 0;
    Modes(&nowIn, &nowOut);
    if (nowIn != in || nowOut != out) Fail("the console's modes are not put back");
}

void Keys() {
    DWORD in = 0;
    DWORD out = 0;
    Modes(&in, &out);
    if (!Take()) return;
    os::SetTerminalRaw();
    struct Case {
        const char* name;
        KEY_EVENT_RECORD key;
        const char* bytes;
    };
    const DWORD SHIFT = SHIFT_PRESSED;
    const DWORD CTRL = LEFT_CTRL_PRESSED;
    const DWORD ALT = LEFT_ALT_PRESSED;
    const Case cases[] = {
        {"Esc (no character, as wine gives it)", Key(VK_ESCAPE, 0, 0), "\x1B"},
        {"Esc with its character", Key(VK_ESCAPE, 0x1B, 0), "\x1B"},
        {"Ctrl+C", Key('C', 3, CTRL), "\x03"},
        {"a", Key('A', 'a', 0), "a"},
        {"Shift+A", Key('A', 'A', SHIFT), "A"},
        {"Alt+x", Key('X', 'x', ALT), "\x1Bx"},
        {"AltGr+q (@)", Key('Q', '@', CTRL | RIGHT_ALT_PRESSED), "@"},
        {"Enter", Key(VK_RETURN, '\r', 0), "\r"},
        {"Backspace", Key(VK_BACK, 8, 0), "\x7F"},
        {"Shift+Tab", Key(VK_TAB, '\t', SHIFT), "\x1B[Z"},
        {"Up", Key(VK_UP, 0, 0), "\x1B[A"},
        {"Ctrl+Left", Key(VK_LEFT, 0, CTRL), "\x1B[1;5D"},
        {"Home", Key(VK_HOME, 0, 0), "\x1B[H"},
        {"Delete", Key(VK_DELETE, 0, 0), "\x1B[3~"},
        {"Shift+Page Down", Key(VK_NEXT, 0, SHIFT), "\x1B[6;2~"},
        {"F1", Key(VK_F1, 0, 0), "\x1BOP"},
        {"Alt+F4", Key(VK_F4, 0, ALT), "\x1B[1;3S"},
        {"F12", Key(VK_F12, 0, 0), "\x1B[24~"},
        {"e acute", Key(0, 0xE9, 0), "\xC3\xA9"},
        {"Shift alone", Key(VK_SHIFT, 0, SHIFT), ""},
    };
    for (const Case& c : cases) {
        const std::string got = Through(c.key);
        if (got != c.bytes) {
            std::string line = std::string(c.name) + ": got";
            for (const unsigned char b : got) {
                char hex[8];
                std::snprintf(hex, sizeof hex, " %02x", b);
                line += hex;
            }
            Fail(line.c_str());
        }
    }
    CheckPutBack(in, out);
    if (failures == 0) std::fputs("ok: key records as xterm's bytes, the modes put back\n", stderr);
}

// Each way of a resize is told once by TerminalNews within 500 ms.
bool ToldResize() {
    for (int k = 0; k < 10; ++k) {
        os::WaitTerminal(true, false, 50);
        uint8_t bytes[32];
        os::ReadTerminal(bytes, sizeof bytes);  // the records, where the console sends one
        if ((os::TerminalNews() & os::TERMINAL_RESIZED) != 0) return true;
    }
    return false;
}

void Size(int columns, int rows) {
    DWORD in = 0;
    DWORD out = 0;
    Modes(&in, &out);
    if (!Take()) return;
    os::SetTerminalRaw();
    int c = 0;
    int r = 0;
    if (!os::TerminalSize(&c, &r) || c != columns || r != rows) {
        char line[96];
        std::snprintf(line, sizeof line, "the size is %dx%d, not the pane's %dx%d", c, r, columns,
                      rows);
        Fail(line);
    }
    os::TerminalNews();
    Sleep(150);
    if (ToldResize()) Fail("a resize told when nothing changed");
    // The window made smaller inside a buffer that stays: no record, only srWindow says so.
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 11), static_cast<SHORT>(rows - 6)};
    if (!SetConsoleWindowInfo(h, TRUE, &window)) Fail("SetConsoleWindowInfo failed");
    if (!ToldResize()) Fail("the window made smaller: no resize told");
    if (!os::TerminalSize(&c, &r) || c != columns - 10 || r != rows - 5) {
        Fail("the window made smaller: the size is not the window's");
    }
    // The buffer made the window's size: a WINDOW_BUFFER_SIZE_EVENT record.
    if (!SetConsoleScreenBufferSize(
            h, {static_cast<SHORT>(columns - 10), static_cast<SHORT>(rows - 5)})) {
        Fail("SetConsoleScreenBufferSize failed");
    }
    if (!ToldResize()) Fail("the buffer resized: no resize told");
    CheckPutBack(in, out);
    if (failures == 0)
        std::fputs("ok: the pane's size; the window's and the buffer's resizes\n", stderr);
}

int Run(const char* file, int argc, char** argv) {
    DWORD in[2] = {0, 0};
    DWORD out[2] = {0, 0};
    Modes(&in[0], &out[0]);
    std::string command;
    for (int k = 0; k < argc; ++k) command += std::string(k > 0 ? " " : "") + "\"" + argv[k] + "\"";
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    DWORD code = 255;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        std::fprintf(stderr, "FAIL: cannot start %s (error %lu)\n", command.c_str(),
                     GetLastError());
    }
    Modes(&in[1], &out[1]);
    std::FILE* f = std::fopen(file, "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "code %lu\nbefore %lx %lx\nafter %lx %lx\n", code, in[0], out[0], in[1],
                 out[1]);
    std::fclose(f);
    return 0;
}

// Ctrl+C is for the command run, not for this process (a handler of its own: ignoring it with
// no handler would be inherited by the command).
BOOL WINAPI Ignore(DWORD) {
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    SetConsoleCtrlHandler(Ignore, TRUE);
    if (argc == 2 && std::strcmp(argv[1], "keys") == 0) {
        Keys();
    } else if (argc == 4 && std::strcmp(argv[1], "size") == 0) {
        Size(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
        return Run(argv[2], argc - 3, argv + 3);
    } else {
        std::fputs("usage: console_check keys | size COLUMNS ROWS | run FILE COMMAND...\n", stderr);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
