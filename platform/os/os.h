// The operating-system layer: what the programs (the virtual PC, the backends, the tools) ask of
// the system they run on. POSIX's way is in posix/, Windows' in win32/, a file and a library per
// concern (kulvo_os_files, ...) so that each build links only what it uses; a build for another
// system brings a folder of its own, and nothing outside platform/os/ changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

// ---- Files (files.cpp) --------------------------------------------------------------------------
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

// What a file's permissions are (POSIX mode bits, owner and group), for the file that replaces
// it.
struct Permissions {
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
};
// The whole of the regular file at path, at most limit bytes (limitText names the limit in the
// message), and its permissions. A device, a FIFO or a directory is refused without waiting
// on it, and a file that grows while it is read is not read far past the limit. False with
// the reason in *why. POSIX alone: it is the build's own tool (kulvo-attach) that reads so.
bool ReadRegularFile(const std::string& path, size_t limit, const char* limitText,
                     std::vector<uint8_t>* bytes, Permissions* permissions, std::string* why);
// Gives the file open on fd those permissions (the owner and group too, where this process may
// set them). False with errno when the mode cannot be set.
bool SetPermissions(int fd, const Permissions& permissions);

// ---- The process (process.cpp) ------------------------------------------------------------------
// The full path of the running executable, or empty when the system cannot say.
std::string OwnExecutablePath();
// Replaces this process with a new run of its own program file (the one it was started from,
// even if that has been renamed since) with arguments, the first the program's name: the same
// process id. Returns only when that fails, with errno telling why (always on Windows, which
// cannot).
void RunAgain(const std::vector<std::string>& arguments);
// The address of the first byte of the executable's image: code addresses in run-time error
// reports are counted from it.
uintptr_t ImageBase();
// The memory this process could still take: the least of what the system has free for it
// (Linux's MemAvailable) and what its address-space and data limits leave; UINT64_MAX when
// nothing says.
uint64_t AvailableMemory();
// The processors this process may run on (1 or more).
int ProcessorsAvailable();
// Runs body so that nothing it does stays in this process's state, with what it writes on
// standard output dropped: in a child process where the system has them (POSIX). Where it has
// not (Windows), body runs in this process and putBack() then undoes what it changed. Returns
// what body returned (0 to 255), or -1 when it could not be run or did not end by returning.
int RunApart(int (*body)(), void (*putBack)());

// ---- Console and error output (console.cpp) -----------------------------------------------------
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

// ---- The terminal the program was started from (terminal.cpp, terminfo.cpp) ------------------
// A full-screen program's hold on the terminal of its standard input and output (on Windows,
// its console): raw keys, output that never holds the caller up where the system has such, its
// size and what happens to it. Used from one thread, except WakeTerminal.

// The colour count that the terminfo description of the terminal called term gives (through
// ncurses' tinfo library), DESCRIBED_NO_COLOURS when it gives none, NOT_DESCRIBED when there is
// no description of term (on Windows, which has no terminfo database, never one).
constexpr int NOT_DESCRIBED = -2;
constexpr int DESCRIBED_NO_COLOURS = -1;
int DescribedColours(const char* term);
// Whether the terminal takes 24-bit colour whatever TERM says: the Windows console does once its
// escape sequences are turned on (ENABLE_VIRTUAL_TERMINAL_PROCESSING), where it can turn them on;
// on POSIX TERM and COLORTERM tell, and this says no.
bool TerminalTakesTrueColour();

// Takes the terminal: its settings kept to be put back, an output of its own that never blocks
// (POSIX: the terminal opened afresh), its resizes noted. False with the reason in *why.
bool TakeTerminal(std::string* why);
// After the last PutTerminalBack: the output of its own closed, resizes no longer noted.
void ReleaseTerminal();
// Raw mode: each key's bytes as they come, unechoed, Ctrl+C and Ctrl+Z among them; on Windows
// also the escape sequences of the output obeyed and the console's size changes reported.
void SetTerminalRaw();
// The settings as they were when taken, once what was written has gone out.
void PutTerminalBack();
// Writes text and puts the settings back with calls that are safe in a signal handler (on
// Windows, the console's control handler): for a process that ends at once.
void PutTerminalBackAtOnce(const char* text, size_t length);
// The size in cells, across and down (on Windows, of the console's visible window, not of its
// scrollback); false, with all left as they were, when the terminal does not say. With
// pixelsAcross and pixelsDown, also the size in pixels where the terminal says it (POSIX's
// TIOCGWINSZ, its border included in some terminals), else 0 (the Windows console never says).
bool TerminalSize(int* across, int* down, int* pixelsAcross = nullptr, int* pixelsDown = nullptr);
// Writes as much of bytes as the terminal takes now: how many went (0: none can now), or -1
// when the terminal is gone. On Windows a console takes everything, as UTF-8 whatever its code
// page.
int64_t WriteTerminal(const char* bytes, size_t length);
// The keys typed, as the bytes a terminal sends for them (on Windows, the console's key records
// made into the characters and xterm's sequences): how many bytes (0: none now), or -1 when the
// terminal is gone (the end of its input, EIO).
int64_t ReadTerminal(uint8_t* bytes, size_t size);
// Waits up to ms for a wake-up, keys to read (with keys) or room for output (with room); says
// which of those two are there.
enum : unsigned { TERMINAL_KEYS = 1, TERMINAL_ROOM = 2 };
unsigned WaitTerminal(bool keys, bool room, int ms);
// Ends the wait at once; from any thread, and safe in a signal handler.
void WakeTerminal();
// What happened to the terminal since the last call, each told once: resized, a stop asked for
// (SIGTSTP), continued after a stop (SIGCONT). Windows has no stops; a change of the console
// window's size shows here within 100 ms even where the console sends no event for it.
enum : unsigned { TERMINAL_RESIZED = 1, TERMINAL_STOP_ASKED = 2, TERMINAL_CONTINUED = 4 };
unsigned TerminalNews();
// Job control (POSIX; Windows has none). Whether stops were ignored when the process started
// (a shell without job control): they stay so, and Ctrl+Z is a key like any other.
bool TerminalStopsIgnored();
// Notes SIGTSTP and SIGCONT for TerminalNews (on), or gives them their own actions (off).
void CatchTerminalStops(bool on);
// Stops the process (with wholeJob its whole process group, as Ctrl+Z does outside raw mode)
// by SIGTSTP's own action; returns once it is continued.
void StopForJobControl(bool wholeJob);

// ---- Quit signals (signals.cpp) -----------------------------------------------------------------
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

// ---- Paths and the file system (paths.cpp) ------------------------------------------------------
// Paths are UTF-8 with '/' between names; a failure leaves its reason in errno.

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
// Makes directory path and whatever of its parents is missing, each for its owner alone (mode
// 0700 on POSIX, as the XDG directories are made). False with errno when it cannot be had,
// ENOTDIR where something else has the name.
bool MakeDirectories(const std::string& path);
// The current directory; false when it cannot be told.
bool CurrentDirectory(std::string* path);
// Where pictures go when the current directory cannot take them. On POSIX the XDG pictures
// directory (XDG_PICTURES_DIR, or as user-dirs.dirs sets it, or ~/Pictures), whether it exists
// yet or not; false when none can be named (no HOME). On Windows the user's Pictures folder,
// which Windows makes when it is missing; false when there is none.
bool PicturesDirectory(std::string* dir);
// Where the window's recordings go, found the same way: XDG_VIDEOS_DIR, or as user-dirs.dirs
// sets it, or ~/Videos; on Windows the user's Videos folder.
bool VideosDirectory(std::string* dir);
// The size of the regular file at path, opened without waiting (a FIFO does not hold the tool
// up). False with the message in *why.
bool RegularFileSize(const std::string& path, int64_t* size, std::string* why);

// ---- Descriptors and standard output (streams.cpp) ----------------------------------------------
// Writes all n bytes at byte position at of the file open on fd, leaving where the next write
// goes as it was. False with errno telling why.
bool WriteAt(int fd, const uint8_t* bytes, size_t n, int64_t at);
// The descriptors of standard input, output and error, on every system (the C run-time's on
// Windows).
constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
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

// ---- New files under a free name (new_file.cpp) -------------------------------------------------
// A file written into a directory that replaces nothing there: whole under a temporary name
// beginning with temporaryStem, flushed to the disk, and only then given the first of
// nameOf(1), nameOf(2), ... nameOf(tries) that no file has (on POSIX a hard link, or where the
// file system has none a rename that refuses to replace; on Windows MoveFileExW without
// replacing). write puts the bytes into the descriptor it is given; false when it fails, with
// *failure set where it can say more than the system's error. Written: *path is the file's path
// (dir, the system's separator, the name). Failed: *why is "cannot write in DIR: reason".
// AllTaken: every name was taken, and nothing is left behind either way.
enum class NewFile { Written, Failed, AllTaken };
NewFile WriteNewFile(const std::string& dir, const char* temporaryStem, int tries,
                     const std::function<std::string(int attempt)>& nameOf,
                     const std::function<bool(int fd, std::string* failure)>& write,
                     std::string* path, std::string* why);

// ---- A helper program (helper.cpp) --------------------------------------------------------------
// A program this one talks to both ways, over one local connection: its standard input and
// output are the other end. It runs in a process group of its own, so that a Ctrl+C at the
// terminal reaches this program alone, which ends the helper as it chooses.
struct Helper {
    int connection = -1;
    int64_t id = -1;  // the system's name for the process
};
// Starts program with arguments (the first its own name). False with the reason alone in *why.
bool StartHelper(const std::string& program, const std::vector<std::string>& arguments,
                 Helper* helper, std::string* why);
// Sends all n bytes; false once the helper is gone (never a signal for it).
bool SendToHelper(const Helper& helper, const void* bytes, size_t n);
// One line from the helper, without its end; empty when it ended without one.
std::string ReadHelperLine(const Helper& helper);
// Tells the helper that nothing more comes: its reads then see the end.
void EndSending(const Helper& helper);
// Closes the connection and waits for the helper to end.
void EndHelper(Helper* helper);

// ---- Whole-or-nothing output files (output.cpp) -------------------------------------------------
// Output files that appear whole or not at all. Each is written to a new file of its own beside
// the target, flushed to the disk and only then renamed over the target; on any failure, and on
// SIGINT, SIGTERM or SIGHUP (on Windows, the console's control events), only that temporary
// file is removed. Nothing is
// ever written to a target that is not a regular file (a device, a FIFO, a socket, a terminal,
// a directory). A target that is a symbolic link is written through: the file the chain of
// links finally names is replaced (or made, where it does not exist yet), the links stay.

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
// it was. With flush false (for many files in one directory) neither the file nor its directory
// is flushed here: FlushOutputs before the commit does it for all of them at once. Windows
// flushes each file either way.
bool CommitOutput(OutputFile* out, bool force, std::string* why, bool flush = true);
// Flushes to the disk every file written so far on the file system that holds directory, and
// the directory itself: one flush for all the outputs made there. False with the reason in *why.
bool FlushOutputs(const std::string& directory, std::string* why);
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
// The calling thread (a tool's helper thread) takes none of those signals from now on: they
// come to the threads that did not call this, the handler there removing every temporary file.
void LeaveSignalsToOtherThreads();

// From now on a failed allocation removes the temporary files not yet committed, writes
// "<tool>: out of memory" on standard error and ends the process with exitCode. Nothing is
// thrown, so this holds even when there is no memory left to throw with.
void EndOnOutOfMemory(const char* tool, int exitCode);

}  // namespace os
