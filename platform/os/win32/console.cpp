// Console and error output on Windows. The text is UTF-8 throughout. A console gets it as
// UTF-16 through WriteConsoleW, which shows the box characters whatever the console's code
// page; a file or a pipe gets the UTF-8 bytes as they are. A program built for the GUI
// subsystem has no console of its own: it writes to the one it was started from
// (AttachConsole), or to a file or pipe its standard output was sent to, or nowhere.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/os/os.h"

// windows.h names WriteConsoleA or WriteConsoleW WriteConsole; the one here is os::WriteConsole.
#undef WriteConsole

namespace {

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

bool WriteBytes(HANDLE h, const char* text, size_t length) {
    while (length > 0) {
        DWORD written = 0;
        const DWORD n = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        if (!WriteFile(h, text, n, &written, nullptr) || written == 0) return false;
        text += written;
        length -= written;
    }
    return true;
}

bool WriteWide(HANDLE h, const char* text, size_t length) {
    if (length == 0) return true;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide.data(), n);
    const wchar_t* p = wide.data();
    DWORD left = static_cast<DWORD>(n);
    while (left > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(h, p, left, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

// A handle that a write can go to: a console, a file or a pipe (not the null handle a GUI
// program starts with).
bool Usable(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

bool WriteTo(HANDLE h, const char* text, size_t length) {
    return IsConsole(h) ? WriteWide(h, text, length) : WriteBytes(h, text, length);
}

// Where the console text goes, settled on the first write: standard output when it leads
// somewhere, else the console of the parent process, else nowhere.
HANDLE ConsoleTarget() {
    static const HANDLE target = [] {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (Usable(out)) return out;
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        return console;
    }();
    return target;
}

}  // namespace

namespace os {

void OpenStandardStreams() {
    const auto leads = [](HANDLE h) {
        return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool out = leads(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err = leads(GetStdHandle(STD_ERROR_HANDLE));
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    if (!out) {
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        (void)std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
        SetStdHandle(STD_ERROR_HANDLE, console);
        (void)std::freopen("CONOUT$", "w", stderr);
    }
}

// The console text is always made UTF-8 and turned into what the target takes.
bool LocaleIsUtf8() {
    return true;
}

bool WriteConsole(const char* text, size_t length) {
    const HANDLE target = ConsoleTarget();
    // With nowhere to show it, the text is not shown: that is no failure of the write.
    if (target == INVALID_HANDLE_VALUE) return true;
    return WriteTo(target, text, length);
}

bool WriteStandardOutput(const char* text, size_t length) {
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!Usable(out)) return WriteConsole(text, length);
    return WriteTo(out, text, length);
}

void WriteStandardError(const char* text, size_t length) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (Usable(err)) (void)WriteTo(err, text, length);
}

}  // namespace os
