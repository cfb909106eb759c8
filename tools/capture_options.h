// kulvo-capture's command line: what each option means, checked as it is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture_timing.h"
#include "tools/video_writer.h"

namespace capture {

// Video memory's size; a recording is other than this only with --size.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr uint64_t MAX_FRAMES = 1000000;

struct Settings {
    uint64_t start = 1;   // the first frame recorded, counted from 1
    uint64_t frames = 0;  // how many from there
    Rate rate;            // of the video: the intro's own unless --fps
    std::string outDir;
    std::string gifPath;
    std::string videoPath;
    video::Kind videoKind = video::Kind::NONE;
    int crf = -1;
    std::string picturePath;
    int64_t offset = 0;
    bool offsetGiven = false;
    bool force = false;
    bool rgb = false;
    int width = WIDTH;  // of the recording; other than 320 x 200 only with --size
    int height = HEIGHT;
};

// The last frame recorded.
inline uint64_t LastFrame(const Settings& s) {
    return s.start + s.frames - 1;
}

// The name that stands for standard output, as --gif's value.
bool IsStandardOutput(const std::string& path);

// The settings of the command line argv (argv[0] the program); a wrong command line ends the
// tool with one line and status 2, --help and --version with their text and status 0.
Settings ParseArguments(const std::vector<std::string>& argv);

}  // namespace capture
