// kulvo.scr: the kulvo program as a Windows screen saver, the intro in the window backend's
// saver roles (platform/win32/window.h) as the command line Windows gives a saver asks
// (platform/win32/saver_arguments.h).
#include <cstdio>
#include <new>

#include "platform/os/os.h"
#include "platform/pc.h"
#include "platform/vpc/backend.h"
#include "platform/win32/saver_arguments.h"
#include "platform/win32/window.h"

int main(int argc, char** argv) {
    os::OpenStandardStreams();
    host::SettleLocale();
    char message[512];
    const win32_saver::Request request =
        win32_saver::ReadArguments(argc, argv, message, sizeof message);
    try {
        switch (request.kind) {
            case win32_saver::Kind::Bad: std::fprintf(stderr, "kulvo: %s\n", message); return 2;
            case win32_saver::Kind::Settings: return win32_window::SaverSettings(request.window);
            case win32_saver::Kind::Show: return win32_window::RunSaver(ProgramEntry, 0);
            case win32_saver::Kind::Preview:
                return win32_window::RunSaver(ProgramEntry, request.window);
        }
    } catch (const std::bad_alloc&) {
        return host::ReportRunError(RUN_ERROR_HEAP_OVERFLOW, nullptr);
    }
    return 2;
}
