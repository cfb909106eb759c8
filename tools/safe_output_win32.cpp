// Whole-or-nothing output files on Windows: a temporary file beside the target made with
// CREATE_NEW, FlushFileBuffers, and MoveFileExW onto the target (replacing it only with force,
// written through to the disk). The temporary files not yet committed sit in a fixed table that
// the console's control handler walks without allocating when Ctrl+C, Ctrl+Break, a closed
// console, log-off or shut-down ends the tool; it deletes them and lets the process end.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tools/safe_output.h"
#include "tools/windows_text.h"

using windows_text::Reason;
using windows_text::Wide;

namespace {

// A tool has at most a frame and an animation open at once.
constexpr int SLOTS = 8;
constexpr size_t NAME_CHARS = 1024;
wchar_t Pending[SLOTS][NAME_CHARS];
bool PendingUsed[SLOTS];
unsigned TemporaryCount = 0;

// The control handler runs on a thread of its own: the table changes, and a commit renames,
// only with this lock held, so the handler never sees half an entry nor deletes a name that is
// being renamed. The handler keeps the lock until the process has ended.
SRWLOCK TableLock = SRWLOCK_INIT;

class HoldTable {
  public:
    HoldTable() { AcquireSRWLockExclusive(&TableLock); }
    ~HoldTable() { ReleaseSRWLockExclusive(&TableLock); }
    HoldTable(const HoldTable&) = delete;
    HoldTable& operator=(const HoldTable&) = delete;
};

int Register(const std::wstring& path) {
    if (path.size() >= NAME_CHARS) return -1;
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k]) continue;
        std::copy(path.c_str(), path.c_str() + path.size() + 1, Pending[k]);
        PendingUsed[k] = true;
        return k;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) PendingUsed[slot] = false;
}

BOOL WINAPI OnControl(DWORD) {
    AcquireSRWLockExclusive(&TableLock);
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k]) DeleteFileW(Pending[k]);
    }
    // Not handled: the next handler, in the end the system's own, ends the process.
    return FALSE;
}

char OutOfMemoryLine[96];
size_t OutOfMemoryLength = 0;
int OutOfMemoryCode = 1;

void OnOutOfMemory() {
    AbandonAllOutputs();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), OutOfMemoryLine,
              static_cast<DWORD>(OutOfMemoryLength), &written, nullptr);
    ExitProcess(static_cast<UINT>(OutOfMemoryCode));
}

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

std::string Directory(const std::string& path) {
    const size_t slash = LastSeparator(path);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What is at path: FILE_ATTRIBUTE_* and the kind of file the handle is (FILE_TYPE_DISK for
// files and directories, FILE_TYPE_CHAR for NUL and CON, FILE_TYPE_PIPE), following links
// when follow is set. False with the Windows error in *error.
bool Look(const std::wstring& path, bool follow, DWORD* attributes, DWORD* type,
          BY_HANDLE_FILE_INFORMATION* info, DWORD* error) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    *type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION own = {};
    if (info == nullptr) info = &own;
    *attributes = GetFileInformationByHandle(h, info) ? info->dwFileAttributes : 0;
    CloseHandle(h);
    return true;
}

// What the target is now: false when it exists and must not be replaced.
bool Replaceable(const std::string& target, bool force, std::string* why) {
    DWORD attributes = 0, type = 0, error = 0;
    if (!Look(Wide(target), false, &attributes, &type, nullptr, &error)) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        *why = "cannot write " + target + ": " + Reason(error);
        return false;
    }
    bool regular = type == FILE_TYPE_DISK && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (regular && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link to a device or a directory is refused as the thing itself would be; the
        // rename replaces only the link.
        DWORD pointed = 0, pointedType = 0;
        if (Look(Wide(target), true, &pointed, &pointedType, nullptr, &error)) {
            regular = pointedType == FILE_TYPE_DISK && (pointed & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
    }
    if (!regular) {
        *why = target + " is not a regular file";
        return false;
    }
    if (!force) {
        *why = target + " already exists (--force overwrites)";
        return false;
    }
    return true;
}

// The directory entry a rename onto path replaces, spelled in full, in one case.
std::wstring Entry(const std::string& path) {
    const std::wstring wide = Wide(path);
    wchar_t full[NAME_CHARS];
    const DWORD n = GetFullPathNameW(wide.c_str(), NAME_CHARS, full, nullptr);
    std::wstring entry = n > 0 && n < NAME_CHARS ? std::wstring(full, n) : wide;
    std::replace(entry.begin(), entry.end(), L'/', L'\\');
    CharUpperBuffW(entry.data(), static_cast<DWORD>(entry.size()));
    return entry;
}

void Close(OutputFile* out) {
    if (out->fd >= 0) _close(out->fd);
    out->fd = -1;
}

}  // namespace

std::string RefuseOutput(const std::string& target, bool force) {
    std::string why;
    return Replaceable(target, force, &why) ? std::string() : why;
}

bool SameTarget(const std::string& a, const std::string& b) {
    if (Entry(a) == Entry(b)) return true;
    DWORD attributes = 0, type = 0, error = 0;
    BY_HANDLE_FILE_INFORMATION ia = {}, ib = {};
    return Look(Wide(a), true, &attributes, &type, &ia, &error) &&
           Look(Wide(b), true, &attributes, &type, &ib, &error) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool BeginOutput(const std::string& target, OutputFile* out, std::string* why) {
    *out = OutputFile{};
    out->target = target;
    const std::string directory = Directory(target);
    std::string base = BaseName(target);
    if (base.size() > 64) base.resize(64);  // room for the suffix within a name's 255 characters
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), TemporaryCount++);
        const std::string name = directory + "/." + base + suffix;
        const std::wstring wide = Wide(name);
        // Entered in the table before it is made, under the lock until it is known whether
        // the name was ours to make: the handler never deletes somebody else's.
        HoldTable hold;
        const int slot = Register(wide);
        if (slot < 0) {
            *why = "cannot write " + target + ": " +
                   (wide.size() >= NAME_CHARS ? Reason(ERROR_FILENAME_EXCED_RANGE)
                                              : "too many files at once");
            return false;
        }
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                DeleteFileW(wide.c_str());
                Unregister(slot);
                *why = "cannot write " + target + ": " + Reason(ERROR_TOO_MANY_OPEN_FILES);
                return false;
            }
            out->temporary = name;
            out->fd = fd;
            out->slot = slot;
            return true;
        }
        const DWORD error = GetLastError();
        Unregister(slot);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            *why = "cannot write " + target + ": " + Reason(error);
            return false;
        }
    }
    *why = "cannot write " + target + ": no free temporary name beside it";
    return false;
}

bool CommitOutput(OutputFile* out, bool force, std::string* why) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(out->fd));
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) {
        *why = "cannot write " + out->target + ": " + Reason(GetLastError());
        AbandonOutput(out);
        return false;
    }
    const int fd = out->fd;
    out->fd = -1;
    if (_close(fd) != 0) {
        *why = "cannot write " + out->target + ": " + Reason(ERROR_WRITE_FAULT);
        AbandonOutput(out);
        return false;
    }
    // The target may have changed since the tool looked at it before starting.
    if (!Replaceable(out->target, force, why)) {
        AbandonOutput(out);
        return false;
    }
    HoldTable hold;
    const std::wstring temporary = Wide(out->temporary);
    // Without MOVEFILE_REPLACE_EXISTING the move fails where a file has appeared since.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool done = MoveFileExW(temporary.c_str(), Wide(out->target).c_str(), flags) != 0;
    if (!done) {
        const DWORD error = GetLastError();
        *why = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                   ? out->target + " already exists (--force overwrites)"
                   : "cannot write " + out->target + ": " + Reason(error);
        DeleteFileW(temporary.c_str());
    }
    Unregister(out->slot);
    out->slot = -1;
    return done;
}

bool WriteOutput(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t at = 0; at < size;) {
        // _write takes an unsigned count: at most a gigabyte at a time.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size - at, 0x40000000u));
        const int n = _write(fd, bytes + at, chunk);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

void AbandonOutput(OutputFile* out) {
    Close(out);
    if (out->slot >= 0) {
        HoldTable hold;
        DeleteFileW(Wide(out->temporary).c_str());
        Unregister(out->slot);
        out->slot = -1;
    }
}

void AbandonAllOutputs() {
    HoldTable hold;
    for (int k = 0; k < SLOTS; ++k) {
        if (!PendingUsed[k]) continue;
        DeleteFileW(Pending[k]);
        PendingUsed[k] = false;
    }
}

void RemoveOutputsOnSignal() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void EndOnOutOfMemory(const char* tool, int exitCode) {
    const int n =
        std::snprintf(OutOfMemoryLine, sizeof OutOfMemoryLine, "%s: out of memory\n", tool);
    OutOfMemoryLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof OutOfMemoryLine - 1) : 0;
    OutOfMemoryCode = exitCode;
    std::set_new_handler(OnOutOfMemory);
}
