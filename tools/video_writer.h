// kulvo-capture's video files, through FFmpeg's libraries: lossless FFV1 in Matroska for an
// archive, H.264 in MP4 and VP9 in WebM (4:2:0, BT.709, limited range) for players and video
// sites. Frames are 51 timer ticks apart exactly. Built without FFmpeg, there is no video.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace video {

enum class Kind { NONE, MKV, MP4, WEBM };

// By the file name's extension, case aside; NONE for any other.
Kind KindOf(const std::string& path);

// Whether this build can write video at all.
bool Available();

// Why a video of this kind cannot be width x height, in one line naming the limit (the encoder's
// or FFmpeg's own) and the size; empty when it can. Every other size from 1 x 1 to 16384 x 16384
// is recorded.
std::string SizeRefused(Kind kind, int width, int height);

// The most memory a recording of this kind at width x height takes, in bytes: a model fitted to
// the peaks measured (docs/recording.md), at or a little above each.
uint64_t PeakMemory(Kind kind, int width, int height);
// The memory this process may still take, in bytes: the kernel's MemAvailable, within what the
// process's address-space and data limits (ulimit -v, ulimit -d) leave; UINT64_MAX when none of
// these is known.
uint64_t AvailableMemory();

// The --crf an encoder takes when none is given, and the highest it takes.
int DefaultCrf(Kind kind);
int MaxCrf(Kind kind);

struct Settings {
    Kind kind = Kind::NONE;
    int width = 0;
    int height = 0;
    bool widePixels = false;  // 320 x 200 shown at 4:3: a sample aspect ratio of 5:6
    int crf = -1;             // -1 for the default
    // Frames a second as rateNum / rateDen; 0 for the intro's own, 51 timer ticks a frame.
    // MP4 keeps the rate exactly; Matroska and WebM store times to the millisecond.
    uint64_t rateNum = 0;
    uint64_t rateDen = 1;
    // The file's title, date and encoder ("kulvo-capture VERSION"); no title when empty.
    std::string title;
};

class Writer;
// Abandons a video not closed: its temporary file is removed.
struct Abandon {
    void operator()(Writer* w) const;
};
using WriterPtr = std::unique_ptr<Writer, Abandon>;

// Starts the video in a temporary file beside path (see platform/os/os.h). Null with the
// reason in *why.
WriterPtr Open(const std::string& path, const Settings& s, std::string* why);
// frame k of the video, from 0 (shown k / rate seconds in): width x height colours 0x00RRGGBB, rows
// top to bottom.
bool Put(Writer* w, uint64_t k, const uint32_t* rgb, std::string* why);
// Ends the video; with keep, puts it in place (an existing target only with force), else
// removes it. False with the reason in *why; nothing is then left.
bool Close(WriterPtr w, bool keep, bool force, std::string* why);

// ---- Frames at times of the caller's own (the kulvo window's recording) ----
// A lossless video as Open makes for Kind::MKV (FFV1 in Matroska, s.width x s.height), written
// to fd, which the caller made and publishes once Finish is done (it stays open); the frame
// given to Put as k is shown k milliseconds after the video's start, k rising. Null with the
// reason in *why.
WriterPtr OpenTimed(int fd, const Settings& s, std::string* why);
// Ends a video from OpenTimed: the frames still in the encoder and the file's index written.
// False with the reason in *why.
bool Finish(WriterPtr w, std::string* why);

}  // namespace video
