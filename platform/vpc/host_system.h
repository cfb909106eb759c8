// What the virtual PC asks of the operating system it runs on, each group in a file of its
// own (posix_*.cpp on Linux and other POSIX systems): a build for another system supplies
// those files instead, and nothing else of the virtual PC changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// ---- Files (posix_files.cpp) ------------------------------------------------------------------
// A regular file opened for reading, or -1. Directories, devices and pipes are refused without
// being opened (a FIFO would otherwise wait for a writer).
int OpenRegularFile(const char* path);
// Up to count bytes into into, retrying interrupted reads: how many arrived (0 at the end), or
// -1 with the system's error code in *error.
int64_t ReadFile(int file, void* into, size_t count, int* error);
// Moves to an absolute byte position; false when it cannot be set.
bool SeekFile(int file, int64_t position);
// The current byte position and the file's size, the position left as it was.
int64_t FilePosition(int file);
int64_t FileSize(int file);
void CloseFile(int file);

// ---- The process (posix_process.cpp) ---------------------------------------------------------
// The full path of the running executable, or empty when the system cannot say.
std::string OwnExecutablePath();
// The address of the first byte of the executable's image: code addresses in run-time error
// reports are counted from it.
uintptr_t ImageBase();

// ---- Console and error output (posix_console.cpp) --------------------------------------------
// Whether the user's locale writes text as UTF-8; settled on the first call, which should come
// before any thread starts.
bool LocaleIsUtf8();
// Writes all of text to the terminal the program was started from (its controlling terminal),
// or to standard output without one. False when the write fails.
bool WriteConsole(const char* text, size_t length);
// Writes to standard output, after what stdio holds for it; false when it refuses the bytes.
bool WriteStandardOutput(const char* text, size_t length);
void WriteStandardError(const char* text, size_t length);

// ---- Quit signals (posix_signals.cpp) --------------------------------------------------------
// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP on POSIX) call onQuit, which
// must be safe to run inside a signal handler, on their first coming; repeated a second or
// more later, one ends the process the system's way. Signals ignored when the process started
// stay ignored.
void InstallQuitSignals(void (*onQuit)());
// Forgets any signal that came: the next one is a first one again.
void ForgetQuitSignals();
// Run inside the signal handler just before a repeated quit signal ends the process, so that
// what a backend changed outside the process (a terminal's modes) is put back even then; it
// must be safe to run there. Null for none.
void SetForcedEndRoutine(void (*routine)());

}  // namespace os
