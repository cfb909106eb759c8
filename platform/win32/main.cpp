// kulvo.exe: starts the program on the virtual PC in a Win32 window. Without arguments it is the
// intro and nothing more; the options are the Linux program's. It is a GUI program, so Windows
// gives it no console: started from one, it writes to that console (the exit box, --help);
// with its standard output sent to a file or a pipe, there.
#include <windows.h>

#include <cstdio>
#include <new>

#include "platform/pc.h"
#include "platform/vpc/backend.h"
#include "platform/win32/window.h"

namespace {

// The window only: the Windows console cannot show the picture yet.
constexpr window::Screens SCREENS = window::Screens::WindowOnly;

bool Leads(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Standard output and error that lead nowhere are pointed at the console of the process that
// started this one, when there is one.
void AttachParentConsole() {
    const bool out = Leads(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err = Leads(GetStdHandle(STD_ERROR_HANDLE));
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

}  // namespace

int main(int argc, char** argv) {
    AttachParentConsole();
    // The console's character set is settled while this is the only thread.
    host::SettleLocale();
    window::Settings settings;
    char message[512];
    switch (window::ParseArguments(argc, argv, SCREENS, &settings, message, sizeof message)) {
        case window::Command::Help: window::PrintUsage(stdout, SCREENS); return 0;
        case window::Command::Version: std::puts("kulvo " KULVO_VERSION); return 0;
        case window::Command::Bad: std::fprintf(stderr, "kulvo: %s\n", message); return 2;
        case window::Command::Run: break;
    }
    try {
        return win32_window::RunInWindow(ProgramEntry, settings);
    } catch (const std::bad_alloc&) {
        // The host's own memory ran out before the program could start.
        return machine::ReportRunError(RUN_ERROR_HEAP_OVERFLOW, nullptr);
    }
}
