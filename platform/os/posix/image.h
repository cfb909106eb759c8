// What GNU linkers place in every executable they make and the POSIX host files read.
#pragma once

// The first byte of the executable's image. The name is the linker's, reserved as it looks.
extern "C" char __executable_start;  // NOLINT(bugprone-reserved-identifier)
