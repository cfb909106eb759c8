// What the display's own libraries would print or do when something goes wrong under them:
// Xlib's error reports and its exit on a lost connection, libwayland's log lines. The window
// backend turns these into one line of its own, and every way of learning that the display
// went away ends here, in that one line.
#pragma once

namespace display_errors {

// Installs the handlers; before the display is opened, so that a display dying during
// start-up is caught as well.
void Catch();
// Where the line about a lost display goes: standard error unless it is set aside for a while.
void SetMessageOutput(int fd);
// Ends the process at once with line (one line, with its line end) on the message output and
// code 1: no exit handlers, no destructors, as other threads still run. However many threads
// come here together, signal handlers too, one line is written: the first writes it and ends
// the process while the others wait for that. Async-signal-safe.
[[noreturn]] void EndWithLine(const char* line);
// The same with "kulvo: the display went away".
[[noreturn]] void EndDisplayGone();
// Whether the program runs beside the window. A library that ends the process meanwhile with
// exit() (Xlib would on a lost display or a destroyed window) must not run the static
// destructors under the program's feet: the display went away, and the process ends so.
void SetProgramRunning(bool running);
// True when the display connection fd (its socket) reads as ended: the server went away.
// Async-signal-safe.
bool ConnectionEnded(int fd);
// The X connection's socket while the window is open, -1 when it closes. Meanwhile a write
// that finds the server gone, which raises SIGPIPE, ends the process with the lost display's
// line; a pipe broken elsewhere ends it as before, and a SIGPIPE ignored from the start stays
// ignored.
void WatchConnection(int fd);
// The X window whose destruction by someone else means the window was closed from outside.
void Watch(unsigned long xWindow);
// True once an X request failed because the watched window no longer exists.
bool WindowGone();
// libwayland's last log line, without its line end; empty when it said nothing.
const char* LastWaylandMessage();

}  // namespace display_errors
