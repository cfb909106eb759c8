// New files under a free name on Windows: a temporary file made with CREATE_NEW beside the
// names, FlushFileBuffers, then MoveFileExW without replacing to the first free name.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "platform/os/os.h"
#include "platform/os/win32/text.h"

namespace os {

// The content is written once, through the caller's write, before any final name is asked for;
// nameOf(1), nameOf(2) and so on up to nameOf(tries) are then tried until a move succeeds. A taken
// name leads to the next attempt, while another error ends the search. *path is set only with
// Written and *why only with Failed, so AllTaken leaves both as they were.
NewFile WriteNewFile(const std::string& dir, const char* temporaryStem, int tries,
                     const std::function<std::string(int attempt)>& nameOf,
                     const std::function<bool(int fd, std::string* failure)>& write,
                     std::string* path, std::string* why) {
    const std::wstring wideDir = windows_text::Wide(dir);
    wchar_t suffix[48];
    std::swprintf(suffix, 48, L"-%lu.tmp", static_cast<unsigned long>(GetCurrentProcessId()));
    const std::wstring temporary = wideDir + L"\\" + windows_text::Wide(temporaryStem) + suffix;
    const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *why = "cannot write in " + dir + ": " + windows_text::Reason(GetLastError());
        return NewFile::Failed;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    std::string failure;
    bool ok = fd >= 0 && write(fd, &failure) && FlushFileBuffers(h);
    if (!ok && failure.empty()) failure = windows_text::Reason(GetLastError());
    // The descriptor, once made, owns h, so just one of the two calls closes it. This comes before
    // the move because h was opened without sharing, and a rename would fail while it is open.
    if (fd >= 0) {
        _close(fd);
    } else {
        CloseHandle(h);
    }
    // AllTaken doubles as "still searching": with tries at 0 the loop is skipped and it is the
    // answer.
    NewFile result = ok ? NewFile::AllTaken : NewFile::Failed;
    for (int attempt = 1; result == NewFile::AllTaken && attempt <= tries; ++attempt) {
        const std::string name = nameOf(attempt);
        const std::wstring target = wideDir + L"\\" + windows_text::Wide(name);
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            result = NewFile::Written;
            *path = dir + "\\" + name;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            failure = windows_text::Reason(GetLastError());
            result = NewFile::Failed;
        }
    }
    if (result != NewFile::Written) DeleteFileW(temporary.c_str());
    if (result == NewFile::Failed) *why = "cannot write in " + dir + ": " + failure;
    return result;
}

}  // namespace os
