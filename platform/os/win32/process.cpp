// The running process on Windows: its executable's path from GetModuleFileNameW, as UTF-8, and
// the start of its image, the module's own handle.
#include <windows.h>

#include <string>

#include "platform/os/os.h"

namespace os {

std::string OwnExecutablePath() {
    static wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    if (n == 0 || n >= 32768) return "";
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "";
    std::string path(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), path.data(), bytes, nullptr,
                        nullptr);
    return path;
}

uintptr_t ImageBase() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

}  // namespace os
