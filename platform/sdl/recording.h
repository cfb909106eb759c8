// Recording what the window shows: every frame as it is presented, with the time it was shown,
// into a lossless video (FFV1 in Matroska, 320 x 200 with its 5:6 pixel shape). The window hands
// frames to a queue of QUEUE_FRAMES that never makes it wait (a frame that finds the queue full
// is left out and counted); a thread of the recorder's own sends them to the encoder,
// kulvo-record (platform/sdl/record_helper.cpp), a process of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/os.h"

namespace recording {

// About one and a half seconds of the intro's frames.
constexpr int QUEUE_FRAMES = 60;
// A frame as the encoder reads it: the time it was shown (milliseconds, 8 bytes in this host's
// order), the colour table's 768 6-bit levels, the 64,000 colour indices.
constexpr size_t RECORD_BYTES = 8 + 768 + 64000;

// Whether this build can record (FFmpeg's libraries were found); when it cannot, the line that
// says so.
bool Available();
const char* UnavailableLine();

// Where recordings go: os::VideosDirectory, made (mode 0700, with any missing parents) when it
// is missing. False with the reason in *why.
bool VideosDirectory(std::string* dir, std::string* why);

class Recorder {
  public:
    // encoder: the kulvo-record program; empty for the one installed with this program (beside
    // it, or in ../libexec/kulvo/).
    explicit Recorder(std::string encoder = "");
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a recording in dir, to be named for when ("kulvo-YYYYMMDD-HHMMSS.mkv", or the
    // first free one after it) once it ends. False with the reason in *why.
    bool Start(const std::string& dir, const std::tm& when, std::string* why);
    // Whether a recording is running: started, not stopped, and not ended by a failure.
    bool Running();
    // A frame as shown at ms milliseconds on any steady clock: video memory and the colour
    // table's 6-bit levels. Copied into the queue; never waits.
    void Offer(const uint8_t* video, const uint8_t* levels, uint64_t ms);
    // Ends the recording: the frames queued are encoded and the file takes its name. True with
    // what to say in *said ("saved as PATH (N frames ...)"); false with the reason.
    bool Stop(std::string* said);

  private:
    enum class State { IDLE, RUNNING, STOPPING, FAILED };
    void Send();
    std::string EncoderPath() const;

    std::string encoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::unique_ptr<uint8_t[]> queue_;  // QUEUE_FRAMES records of RECORD_BYTES
    int first_ = 0;                     // the oldest frame queued
    int count_ = 0;
    State state_ = State::IDLE;
    uint64_t leftOut_ = 0;
    os::Helper helper_;  // frames out, its lines back
    std::thread sender_;
};

}  // namespace recording
