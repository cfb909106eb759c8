// Where kulvo-capture's files go: the frames' names in the --out directory, and every output
// checked before anything is made or run.
#pragma once

#include <cstdint>
#include <string>

#include "tools/capture_options.h"

namespace capture {

// DIR/frame-0001.png for frame 1 (four digits at least).
std::string FramePath(const std::string& dir, uint64_t frame);

// Where the frames go, by real path, and whether that directory is to be made before the run.
struct Outputs {
    std::string outDir;  // the real path of --out, or where it is to be made
    bool makeOutDir = false;
};

// Everything is checked before anything is made or run, so that a wrong path costs no frames
// and leaves nothing behind: two outputs that are one file, a file that is there already (or is
// no regular file), a directory that cannot be made or written into, an output that is the
// file the picture is read from. Two outputs named for one file are a wrong command line; the
// rest is about the files and exits with 1. An output is compared by where its name will stand
// (a symbolic link is replaced, not followed), the --out directory by where it leads.
Outputs CheckPaths(const Settings& s);

}  // namespace capture
