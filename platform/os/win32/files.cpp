// Files on Windows: UTF-8 names opened with CreateFileW, regular files only, then read through
// the C run-time's descriptors in binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/os/os.h"

namespace {

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
    wide.pop_back();  // the terminator
    return wide;
}

}  // namespace

namespace os {

// DOS opens files and nothing else: a directory, a device (NUL, CON, COM1) or a pipe is
// refused. Opened for reading while others may still read, write or rename it.
int OpenRegularFile(const char* path) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) return -1;
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

int64_t ReadFile(int file, void* into, size_t count, int* error) {
    const unsigned chunk = count > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<unsigned>(count);
    const int n = _read(file, into, chunk);
    if (n < 0) *error = errno;
    return n;
}

bool SeekFile(int file, int64_t position) {
    return _lseeki64(file, position, SEEK_SET) == position;
}

int64_t FilePosition(int file) {
    return _telli64(file);
}

int64_t FileSize(int file) {
    return _filelengthi64(file);
}

void CloseFile(int file) {
    _close(file);
}

}  // namespace os
