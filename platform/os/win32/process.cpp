// The running process on Windows: its executable's path from GetModuleFileNameW, as UTF-8, and
// the start of its image, the module's own handle.
#include <windows.h>

#include <string>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

namespace os {

std::string OwnExecutablePath() {
    static wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    if (n == 0 || n >= 32768) return "";
    return windows_text::Utf8(buffer, static_cast<int>(n));
}

uintptr_t ImageBase() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

}  // namespace os
