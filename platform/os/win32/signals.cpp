// Quit requests on Windows: Ctrl+C and Ctrl+Break in the console, the console closed, log-off
// and shut-down ask the program to end. The console runs the handler on a thread of its own.
// A request repeated a second or more later ends the process the system's way; a closed
// console or the end of the session gives the program a few seconds to end first.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/os/os.h"

namespace {

std::atomic<int64_t> firstRequestAt{0};
std::atomic<void (*)()> quitHandler{nullptr};
std::atomic<void (*)()> forcedEndRoutine{nullptr};
constexpr int64_t REPEAT_MS = 1000;
// The system ends the process on its own some seconds after the handler has been called
// for these; until then the handler keeps the process alive so the program can end.
constexpr DWORD ENDING_GRACE_MS = 4000;

BOOL WINAPI OnControl(DWORD event) {
    const int64_t now = static_cast<int64_t>(GetTickCount64()) + 1;  // never 0
    int64_t first = 0;
    if (firstRequestAt.compare_exchange_strong(first, now)) {
        if (void (*const onQuit)() = quitHandler.load()) onQuit();
    } else if (now - first >= REPEAT_MS) {
        if (void (*const putBack)() = forcedEndRoutine.load()) putBack();
        return FALSE;  // the next handler, the system's own, ends the process
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(ENDING_GRACE_MS);
    }
    return TRUE;
}

}  // namespace

namespace os {

// Ctrl+C that was ignored when the process started (SetConsoleCtrlHandler(NULL, TRUE) in a
// parent) stays ignored: the system then calls no handler for it.
void InstallQuitSignals(void (*onQuit)()) {
    quitHandler = onQuit;
    static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    (void)installed;
}

void ForgetQuitSignals() {
    firstRequestAt = 0;
}

void SetForcedEndRoutine(void (*routine)()) {
    forcedEndRoutine = routine;
}

}  // namespace os
