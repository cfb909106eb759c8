// The operating-system layer: what the programs (the virtual PC, the backends, the tools) ask of
// the system they run on. POSIX's way is in posix/, Windows' in win32/, a file and a library per
// concern (kulvo_os_files, ...) so that each build links only what it uses; a build for another
// system brings a folder of its own, and nothing outside platform/os/ changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// ---- Files (files.cpp) ------------------------------------------------------------------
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

// ---- The process (process.cpp) ---------------------------------------------------------
// The full path of the running executable, or empty when the system cannot say.
std::string OwnExecutablePath();
// The address of the first byte of the executable's image: code addresses in run-time error
// reports are counted from it.
uintptr_t ImageBase();

// ---- Console and error output (console.cpp) --------------------------------------------
// Makes standard input, output and error usable before anything else opens a file: on POSIX,
// descriptors 0, 1 and 2 the parent left closed are opened onto the null device (otherwise a
// display connection could become standard output, and the exit box be written into it); on
// Windows, a GUI program's standard output and error that lead nowhere are pointed at the
// console of the process that started it, when there is one.
void OpenStandardStreams();
// Whether the user's locale writes text as UTF-8; settled on the first call, which should come
// before any thread starts.
bool LocaleIsUtf8();
// Writes all of text to the terminal the program was started from (its controlling terminal),
// or to standard output without one. False when the write fails.
bool WriteConsole(const char* text, size_t length);
// Writes to standard output, after what stdio holds for it; false when it refuses the bytes.
bool WriteStandardOutput(const char* text, size_t length);
void WriteStandardError(const char* text, size_t length);

// ---- Quit signals (signals.cpp) --------------------------------------------------------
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
