// Output files of the tools that appear whole or not at all. Each is written to a new file of
// its own beside the target, flushed to the disk and only then renamed over the target; on any
// failure, and on SIGINT, SIGTERM or SIGHUP, only that temporary file is removed. Nothing is
// ever written to a target that is not a regular file (a device, a FIFO, a socket, a terminal,
// a directory). A target that is a symbolic link is written through: the file the chain of
// links finally names is replaced (or made, where it does not exist yet), the links stay.
#pragma once

#include <cstddef>
#include <string>

// Empty when target may be written: nothing is there, or it is a regular file (itself or at the
// end of its links) and force is set; a link whose chain ends at no file yet wants force too.
// Otherwise the reason, ready for "tool: <reason>".
std::string RefuseOutput(const std::string& target, bool force);

// Whether two output paths name one place: the same directory entry however spelled ("a.gif",
// "./a.gif", "d/../a.gif", through a linked directory, through links to it), or, where both
// exist, the same file (a hard link too).
bool SameTarget(const std::string& a, const std::string& b);

struct OutputFile {
    std::string target;     // as the tool was given it, for its messages
    std::string place;      // the file replaced: target, or the file its links finally name
    std::string temporary;  // beside place; empty for an output that has no name
    int fd = -1;            // open for writing while the output is being written
    int slot = -1;          // its place in the table of files to remove on a signal
};

// Creates the temporary file (exclusively, under a name no other file has) beside the place
// and opens it. False with the reason in *why, also for a target that is no regular file.
bool BeginOutput(const std::string& target, OutputFile* out, std::string* why);
// Flushes the file to the disk, closes it and renames it over the place (with force false,
// only if no target has appeared meanwhile; never when the target's links have come to lead
// elsewhere). False with the reason in *why; the temporary file is then gone and the target as
// it was.
bool CommitOutput(OutputFile* out, bool force, std::string* why);
// Writes size bytes from data to fd (an output file's, or any other), again after a write
// that was interrupted. False with the reason in errno (EIO for a write that wrote nothing).
bool WriteOutput(int fd, const void* data, size_t size);
// Closes and removes the temporary file; the target is left as it was.
void AbandonOutput(OutputFile* out);
// Removes every temporary file not yet committed: for a tool that gives up.
void AbandonAllOutputs();

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files not yet committed and then
// end the process by the same signal, as if it had not been caught. A signal that was ignored
// when the tool started stays ignored. SIGXFSZ is ignored: a file size limit is then a write
// that fails like any other.
void RemoveOutputsOnSignal();

// From now on a failed allocation removes the temporary files not yet committed, writes
// "<tool>: out of memory" on standard error and ends the process with exitCode. Nothing is
// thrown, so this holds even when there is no memory left to throw with.
void EndOnOutOfMemory(const char* tool, int exitCode);
