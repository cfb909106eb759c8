// Paths and the file system on Windows: the command line in UTF-16, paths given with either
// separator and taken in the form with \\?\ in front (LongPath), which has no limit of 260
// characters, real paths from GetFinalPathNameByHandleW.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

using windows_text::LongPath;
using windows_text::Utf8;

namespace os {
namespace {

// Callers pass GetLastError() straight after the call that failed, since a later system call may
// replace that value.
void SetErrno(DWORD error) {
    errno = windows_text::ErrnoOf(error);
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

// The UTF-16 command line is split anew because argv holds the arguments in the process's code
// page, which may lack some characters. argv serves only when the split fails.
std::vector<std::string> Arguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) arguments.push_back(Utf8(wide[k]));
    // The pointers and their strings are one block, so a single free releases them, and only after
    // each string has been copied.
    LocalFree(wide);
    return arguments;
}

std::string GivenPath(const std::string& path) {
    return Slashed(path);
}

// Opens the path, so it must exist, and asks the system for the handle's final name, with links
// resolved. Writes to real only on success. Trailing slashes are dropped while more than three
// characters remain, so "C:/" keeps its slash.
bool RealPath(const std::string& path, std::string* real) {
    const std::wstring wide = LongPath(path);
    // Access 0 is enough to ask for a name, and FILE_FLAG_BACKUP_SEMANTICS is what lets a
    // directory be opened.
    const HANDLE h =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        return false;
    }
    wchar_t buffer[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
    // Read before CloseHandle, which may replace it.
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
        // The longer prefix is tested first because the shorter one matches it too and would leave
        // UNC\server\share.
        full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        full = full.substr(4);
    }
    *real = Slashed(Utf8(full.c_str(), static_cast<int>(full.size())));
    while (real->size() > 3 && real->back() == '/') real->pop_back();
    return true;
}

// Whatever exists and is not a directory counts as REGULAR. MISSING covers every failed query,
// with errno telling the cause.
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
    // The query itself succeeded here, so there is no system error to translate and errno is set
    // by hand.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    // Windows tells whether a file can be made there only by making one; the attempt is made
    // when the file is, and a refusal is reported then.
    return true;
}

// Makes one level only, and a directory that already exists is a failure, unlike in
// MakeDirectories.
bool MakeDirectory(const std::string& path) {
    if (CreateDirectoryW(LongPath(path).c_str(), nullptr)) return true;
    SetErrno(GetLastError());
    return false;
}

// The system removes only an empty directory, so one that has gained files stays. The result is
// dropped.
void RemoveMadeDirectory(const std::string& path) {
    RemoveDirectoryW(LongPath(path).c_str());
}

// Failures are told through why, not errno. A directory can be opened with these flags, so it gets
// the "not a regular file" message.
bool RegularFileSize(const std::string& path, int64_t* size, std::string* why) {
    const HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = "cannot read " + path + ": " + windows_text::Reason(GetLastError());
        return false;
    }
    // The size comes in two 32-bit halves, the high one widened before the shift: high 1 and low 5
    // give 4294967301.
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

// Makes each leading part in turn: "C:/a/b" gives "C:" (skipped), "C:/a" and "C:/a/b". The search
// starts at 1 so that a leading slash yields no empty part. Directories made before a failure
// stay.
bool MakeDirectories(const std::string& path) {
    const std::string slashed = Slashed(path);
    for (size_t slash = slashed.find('/', 1);; slash = slashed.find('/', slash + 1)) {
        const std::string part = slashed.substr(0, slash);
        // A drive ("C:") is there or not; it is never made.
        if (!(part.size() == 2 && part[1] == ':') &&
            !CreateDirectoryW(LongPath(part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrno(GetLastError());
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // ERROR_ALREADY_EXISTS is also given for a file of that name, so the loop can pass without a
    // directory at the end.
    if (KindOf(path) != Kind::DIRECTORY) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool CurrentDirectory(std::string* path) {
    wchar_t buffer[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buffer);
    // When the buffer is too small the call returns the size needed, not 0, so both ends are
    // checked.
    if (n == 0 || n >= 32768) return false;
    *path = Utf8(buffer, static_cast<int>(n));
    return true;
}

namespace {

// KF_FLAG_CREATE makes the folder if it is not there yet. An empty path counts as not found.
bool KnownFolder(const KNOWNFOLDERID& id, std::string* dir) {
    PWSTR path = nullptr;
    const bool found = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK;
    if (found) *dir = Utf8(path);
    // Must be freed whether or not the call succeeded; a null pointer is accepted.
    CoTaskMemFree(path);
    return found && !dir->empty();
}

}  // namespace

bool PicturesDirectory(std::string* dir) {
    return KnownFolder(FOLDERID_Pictures, dir);
}

bool VideosDirectory(std::string* dir) {
    return KnownFolder(FOLDERID_Videos, dir);
}

}  // namespace os
