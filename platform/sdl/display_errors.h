// What the display's own libraries would print or do when something goes wrong under them:
// Xlib's error reports and its exit on a lost connection, libwayland's log lines. The window
// backend turns these into one line of its own.
#pragma once

namespace display_errors {

// Installs the handlers; before the display is opened, so that a display dying during
// start-up is caught as well.
void Catch();
// Where the line about a lost display goes: standard error unless it is set aside for a while.
void SetMessageOutput(int fd);
// The X window whose destruction by someone else means the window was closed from outside.
void Watch(unsigned long xWindow);
// True once an X request failed because the watched window no longer exists.
bool WindowGone();
// libwayland's last log line, without its line end; empty when it said nothing.
const char* LastWaylandMessage();

}  // namespace display_errors
