// Descriptors on Windows: the C run-time's descriptors in binary mode, a console told by its
// mode, and a temporary file the system deletes when it is closed, for standard output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

namespace os {
namespace {

void SetErrno(DWORD error) {
    errno = windows_text::ErrnoOf(error);
}

}  // namespace

bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at) {
    const int64_t end = _telli64(fd);
    if (end < 0 || _lseeki64(fd, at, SEEK_SET) != at) return false;
    return WriteOutput(fd, bytes, n) && _lseeki64(fd, end, SEEK_SET) == end;
}

bool IsTerminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

int KeepStandardOutput() {
    std::fflush(stdout);
    const int kept = _dup(1);
    if (kept < 0) return -1;
    if (_dup2(2, 1) != 0) {
        _close(kept);
        return -1;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _setmode(kept, _O_BINARY);
    return kept;
}

int UnnamedFile() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, directory);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(directory, L"kvc", 0, name) == 0) {
        SetErrno(GetLastError());
        return -1;
    }
    // Deleted by the system when its last handle is closed, however the process ends.
    const HANDLE h =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        DeleteFileW(name);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

bool CopyAll(int from, int to) {
    if (_lseeki64(from, 0, SEEK_SET) != 0) return false;
    char buffer[65536];
    for (;;) {
        const int n = _read(from, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteOutput(to, buffer, static_cast<size_t>(n))) return false;
    }
}

}  // namespace os
