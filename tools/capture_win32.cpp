// kulvo-capture's host operations on Windows: the command line in UTF-16, the program's own
// file from GetModuleFileNameW, and the run that must leave no trace made in this process,
// standard output sent to NUL meanwhile, the virtual PC reset before and after it; a temporary
// file deleted on close for standard output.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"
#include "tools/capture_host.h"

using windows_text::LongPath;
using windows_text::Utf8;

// Paths go to Windows in the form with \\?\ in front (LongPath), which has no limit of 260
// characters.
namespace capture_host {
namespace {

void SetErrno(DWORD error) {
    errno = windows_text::ErrnoOf(error);
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) arguments.push_back(Utf8(wide[k]));
    LocalFree(wide);
    return arguments;
}

std::string GivenPath(const std::string& path) {
    return Slashed(path);
}

bool RealPath(const std::string& path, std::string* real) {
    const std::wstring wide = LongPath(path);
    const HANDLE h =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        return false;
    }
    wchar_t buffer[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
    const DWORD error = GetLastError();
    CloseHandle(h);
    // Wine tells no final name longer than MAX_PATH: the name made absolute stands for it then.
    if ((n == 0 && error != ERROR_MORE_DATA) || n >= 32768) {
        SetErrno(error);
        return false;
    }
    std::wstring full = n > 0 ? std::wstring(buffer, n) : wide;
    // \\?\C:\dir is C:\dir; \\?\UNC\server\share is \\server\share.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        full = full.substr(4);
    }
    *real = Slashed(Utf8(full.c_str(), static_cast<int>(full.size())));
    while (real->size() > 3 && real->back() == '/') real->pop_back();
    return true;
}

Kind KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrno(GetLastError());
        return Kind::MISSING;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::DIRECTORY : Kind::REGULAR;
}

bool CanWriteInto(const std::string& directory) {
    const DWORD attributes = GetFileAttributesW(LongPath(directory).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrno(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    // Windows tells whether a file can be made there only by making one; the attempt is made
    // when the file is, and a refusal is reported then.
    return true;
}

bool MakeDirectory(const std::string& path) {
    if (CreateDirectoryW(LongPath(path).c_str(), nullptr)) return true;
    SetErrno(GetLastError());
    return false;
}

void RemoveMadeDirectory(const std::string& path) {
    RemoveDirectoryW(LongPath(path).c_str());
}

bool RegularFileSize(const std::string& path, int64_t* size, std::string* why) {
    const HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = "cannot read " + path + ": " + windows_text::Reason(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(h);
    if (!regular) {
        *why = path + " is not a regular file";
        return false;
    }
    *size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    return true;
}

bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at) {
    const int64_t end = _telli64(fd);
    if (end < 0 || _lseeki64(fd, at, SEEK_SET) != at) return false;
    return os::WriteOutput(fd, bytes, n) && _lseeki64(fd, end, SEEK_SET) == end;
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
        if (!os::WriteOutput(to, buffer, static_cast<size_t>(n))) return false;
    }
}

int RunApart(const host::Options& options, void (*entry)(), int (*result)()) {
    std::fflush(nullptr);
    const int saved = _dup(1);
    const int null = _open("NUL", _O_WRONLY | _O_BINARY);
    if (saved < 0 || null < 0) {
        if (saved >= 0) _close(saved);
        if (null >= 0) _close(null);
        return -1;
    }
    _dup2(null, 1);
    _close(null);
    host::Reset(options);
    const int code = host::Run(entry);
    const int status = code == 0 ? result() : 255;
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    host::Reset(options);
    return status;
}

}  // namespace capture_host
