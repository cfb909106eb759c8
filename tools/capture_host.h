// What kulvo-capture asks of the host's file system and processes, one file per system:
// capture_posix.cpp and capture_win32.cpp. Paths are UTF-8 with '/' between names; a failure
// leaves its reason in errno.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vpc/host.h"

namespace capture_host {

// The command line as UTF-8 strings, the program's name first.
std::vector<std::string> Arguments(int argc, char** argv);
// A path as the user gave it, with the system's own separators made '/'.
std::string GivenPath(const std::string& path);
// The absolute path with no links and no "." or ".." in it, of something that exists.
bool RealPath(const std::string& path, std::string* real);

enum class Kind { MISSING, DIRECTORY, REGULAR, OTHER };
// What path is; MISSING with errno when it cannot be looked at (ENOENT: nothing is there).
Kind KindOf(const std::string& path);
// Whether new files can be made in directory.
bool CanWriteInto(const std::string& directory);
bool MakeDirectory(const std::string& path);
void RemoveMadeDirectory(const std::string& path);
// The size of the regular file at path, opened without waiting (a FIFO does not hold the tool
// up). False with the message in *why.
bool RegularFileSize(const std::string& path, int64_t* size, std::string* why);

// Writes all n bytes at byte position at of the file open on fd, leaving where the next write
// goes as it was. False with errno telling why.
bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at);

// Whether the file open on fd is a terminal (on Windows, a console).
bool IsTerminal(int fd);
// Standard output kept for one file, written there whole at the end (--gif -): from now on
// what else is written to standard output (a run-time error's report) goes to standard error.
// A descriptor of the real standard output; -1 with errno.
int KeepStandardOutput();
// A file of no name, open for reading and writing, in the directory for temporary files
// (TMPDIR, else /tmp; on Windows, GetTempPath); the system removes it when it is closed, also
// when the tool is killed. -1 with errno.
int UnnamedFile();
// Copies all that the file open on from holds, from its beginning, to the file open on to.
// False with errno telling why.
bool CopyAll(int from, int to);

// Runs entry on the virtual PC set up with options, so that nothing of the run stays in this
// process's state and what it writes on standard output is dropped. Returns result() after
// a run that ended with exit code 0, 255 after any other end, -1 when it could not be run.
int RunApart(const host::Options& options, void (*entry)(), int (*result)());

}  // namespace capture_host
