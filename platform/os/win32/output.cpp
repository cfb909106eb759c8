// Whole-or-nothing output files on Windows: a temporary file beside the target made with
// CREATE_NEW, FlushFileBuffers, and MoveFileExW onto the target (replacing it only with force,
// written through to the disk). A target that is a symbolic link is written through: the
// temporary file goes beside the file the link finally names and replaces that, the link stays.
// Paths are taken in their \\?\ form, so that no 260-character limit applies. The temporary
// files not yet committed sit in a fixed table that the console's control handler walks
// without allocating when Ctrl+C, Ctrl+Break, a closed console, log-off or shut-down ends the
// tool; it deletes them (they are open to deletion while being written) and ends the process
// with 130, the status a shell gives a tool ended by Ctrl+C on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

using windows_text::Reason;
using windows_text::Wide;

namespace os {

namespace {

// A tool has at most an animation, a video and a batch of frames (flushed together) open at once.
constexpr int SLOTS = 40;
constexpr size_t NAME_CHARS = 4096;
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

// What a tool ended by Ctrl+C returns, as a shell shows it on Linux (128 + SIGINT).
constexpr UINT INTERRUPTED = 130;

BOOL WINAPI OnControl(DWORD) {
    AcquireSRWLockExclusive(&TableLock);
    // Each is open (shared for deletion) on the thread writing it: deleted now, it is gone
    // when the process ends and its handle is closed.
    for (int k = 0; k < SLOTS; ++k) {
        if (PendingUsed[k]) DeleteFileW(Pending[k]);
    }
    // Ended here rather than by the system's handler, whose status is not the tool's and
    // differs between Windows and wine; no other thread runs on to write or rename.
    TerminateProcess(GetCurrentProcess(), INTERRUPTED);
    return TRUE;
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

// A reparse point's data as FSCTL_GET_REPARSE_POINT gives it for a symbolic link (the SDK has
// it only in the driver kit's headers).
struct SymbolicLinkData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    DWORD flags;
    wchar_t names[1];
};

// A link leads at most this far, as Windows' own limit on the links a name passes through.
constexpr int MAX_LINKS = 63;
// The longest name a folder takes, in UTF-16 units.
constexpr size_t MAX_NAME = 255;

size_t LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"/\\");
}

std::wstring Directory(const std::wstring& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring BaseName(const std::wstring& path) {
    const size_t slash = LastSeparator(path);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// What a link at path (opened as a link, on h) names, as a long path; empty when it is no
// symbolic link. A relative link is taken from the link's own folder.
std::wstring LinkTarget(HANDLE h, const std::wstring& path) {
    alignas(DWORD) unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD size = 0;
    if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &size,
                         nullptr)) {
        return std::wstring();
    }
    const auto* link = reinterpret_cast<const SymbolicLinkData*>(data);
    const size_t fixed = offsetof(SymbolicLinkData, names);
    if (size < fixed || link->tag != IO_REPARSE_TAG_SYMLINK ||
        fixed + link->substituteOffset + link->substituteLength > size) {
        return std::wstring();
    }
    std::wstring name(link->names + link->substituteOffset / sizeof(wchar_t),
                      link->substituteLength / sizeof(wchar_t));
    if ((link->flags & SYMLINK_FLAG_RELATIVE) != 0) {
        // Joined to the folder without its \\?\, so that ".." in the link is taken out.
        std::wstring folder = Directory(path);
        if (folder.rfind(L"\\\\?\\", 0) == 0) folder = folder.substr(4);
        return windows_text::LongPath(windows_text::Utf8((folder + L"\\" + name).c_str()));
    }
    // An absolute link names its file as the object manager does: \??\C:\dir\file.
    if (name.rfind(L"\\??\\", 0) == 0) name = L"\\\\?\\" + name.substr(4);
    return name;
}

// The name of what is open on h as the system has it, links resolved, as a long path; name
// when that cannot be told (wine tells none longer than MAX_PATH).
std::wstring FinalName(HANDLE h, const std::wstring& name) {
    std::wstring full(32768, L'\0');
    const DWORD n =
        GetFinalPathNameByHandleW(h, full.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n > 0 && n < 32768 ? full.substr(0, n) : name;
}

// Whether the folder holds an entry of that name although it cannot be opened, as wine shows a
// Unix symbolic link to nothing (its target cannot be read from Windows). Windows itself opens
// such a link as a reparse point.
bool HiddenEntry(const std::wstring& path) {
    if (BaseName(path).find_first_of(L"*?") != std::wstring::npos) return false;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(path.c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Where a write to target lands: target itself, or, where target is a symbolic link, the file
// it finally names (through a chain of links), so that the link stays as it was and what it
// names gets the output. *final is that file's long path and *named whether anything is at the
// target's name: a file, or a link (even to nothing yet), which only force replaces. False when
// nothing is to be written there at all: a device's name, a directory, a device, a pipe or a
// console (however linked), with the reason in *why.
bool Resolve(const std::string& target, std::wstring* final, bool* named, std::string* why) {
    if (windows_text::DeviceName(target)) {
        *why = target + " is not a regular file";
        return false;
    }
    std::wstring path = windows_text::LongPath(target);
    if (BaseName(path).size() > MAX_NAME) {
        *why = "cannot write " + target + ": " + Reason(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        // Links followed: the file at the end, if there is one.
        const HANDLE h = CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info = {};
            const bool regular = GetFileType(h) == FILE_TYPE_DISK &&
                                 GetFileInformationByHandle(h, &info) &&
                                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            *final = FinalName(h, path);
            CloseHandle(h);
            if (!regular) {
                *why = target + " is not a regular file";
                return false;
            }
            *named = true;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            *why = "cannot write " + target + ": " + Reason(error);
            return false;
        }
        // Nothing at the end: either nothing at all or a link to something not there yet.
        const HANDLE link =
            CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (link == INVALID_HANDLE_VALUE) {
            if (HiddenEntry(path)) {
                *why = "cannot write " + target +
                       ": a link to a file that is not there (name that file instead)";
                return false;
            }
            // The file is to be made in the folder the name is in, spelled as that folder's own
            // (a drive's root with its backslash: without, the name is the volume's).
            std::wstring directory = Directory(path);
            if (!directory.empty() && directory.back() == L':') directory += L'\\';
            const HANDLE folder = CreateFileW(directory.c_str(), 0, SHARE_ALL, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            *final = path;
            if (folder != INVALID_HANDLE_VALUE) {
                directory = FinalName(folder, directory);
                CloseHandle(folder);
                if (directory.back() != L'\\') directory += L'\\';
                *final = directory + BaseName(path);
            }
            *named = links > 0;
            return true;
        }
        const std::wstring next = LinkTarget(link, path);
        CloseHandle(link);
        if (next.empty()) {
            *why = target + " is not a regular file";
            return false;
        }
        path = next;
    }
    *why = "cannot write " + target + ": " + Reason(ERROR_CANT_RESOLVE_FILENAME);
    return false;
}

// The start of the temporary file's name for the file at path: a dot and the file's name,
// kept short to leave room for the suffix within a name's 255 characters.
std::wstring TemporaryBase(const std::wstring& path) {
    return L"." + BaseName(path).substr(0, 64);
}

// Whether two names are one as Windows compares names (in any case).
bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// What the target is now: false when it exists and must not be replaced. *final is where the
// output goes (see Resolve).
bool Replaceable(const std::string& target, bool force, std::wstring* final, std::string* why) {
    bool named = false;
    if (!Resolve(target, final, &named, why)) return false;
    if (named && !force) {
        *why = target + " already exists (--force overwrites)";
        return false;
    }
    return true;
}

// The file a write onto path lands in, spelled in full, in one case.
std::wstring Entry(const std::string& path) {
    std::wstring entry;
    bool named = false;
    std::string why;
    if (!Resolve(path, &entry, &named, &why)) entry = windows_text::LongPath(path);
    CharUpperBuffW(entry.data(), static_cast<DWORD>(entry.size()));
    return entry;
}

// The file's identity (volume and index), following links; false when it cannot be opened.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE h = CreateFileW(windows_text::LongPath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return known;
}

void Close(OutputFile* out) {
    if (out->fd >= 0) _close(out->fd);
    out->fd = -1;
}

}  // namespace

std::string RefuseOutput(const std::string& target, bool force) {
    std::wstring final;
    std::string why;
    return Replaceable(target, force, &final, &why) ? std::string() : why;
}

bool SameTarget(const std::string& a, const std::string& b) {
    if (Entry(a) == Entry(b)) return true;
    BY_HANDLE_FILE_INFORMATION ia = {}, ib = {};
    return Identity(a, &ia) && Identity(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool BeginOutput(const std::string& target, OutputFile* out, std::string* why) {
    *out = OutputFile{};
    out->target = target;
    std::wstring final;
    bool named = false;
    if (!Resolve(target, &final, &named, why)) return false;
    const std::wstring directory = Directory(final);
    const std::wstring base = TemporaryBase(final);
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[48];
        std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), TemporaryCount++);
        const std::wstring wide = directory + L"\\" + base + suffix;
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
        // Shared for deletion only: the control handler deletes it while it is open.
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                DeleteFileW(wide.c_str());
                Unregister(slot);
                *why = "cannot write " + target + ": " + Reason(ERROR_TOO_MANY_OPEN_FILES);
                return false;
            }
            out->temporary = windows_text::Utf8(wide.c_str());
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

// The console's control events come on a thread of their own whatever the others do.
void LeaveSignalsToOtherThreads() {}

// Each file flushed as it is committed, with flush false too: FlushOutputs has nothing left.
bool FlushOutputs(const std::string&, std::string*) {
    return true;
}

bool CommitOutput(OutputFile* out, bool force, std::string* why, bool) {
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
    std::wstring final;
    if (!Replaceable(out->target, force, &final, why)) {
        AbandonOutput(out);
        return false;
    }
    const std::wstring temporary = Wide(out->temporary);
    // The temporary file is beside the file it is to replace: one the target's links lead to
    // now is another.
    if (!SameName(Directory(temporary), Directory(final)) ||
        !SameName(BaseName(temporary).substr(0, TemporaryBase(final).size()),
                  TemporaryBase(final))) {
        *why = "cannot write " + out->target + ": it has come to lead to another file meanwhile";
        AbandonOutput(out);
        return false;
    }
    HoldTable hold;
    // Without MOVEFILE_REPLACE_EXISTING the move fails where a file has appeared since.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force ? MOVEFILE_REPLACE_EXISTING : 0);
    const bool done = MoveFileExW(temporary.c_str(), final.c_str(), flags) != 0;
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

}  // namespace os
