// Recording what the window shows: every frame as it is presented, with the time it was shown,
// into a lossless video (FFV1 in Matroska, 320 x 200 with its 5:6 pixel shape). The encoder
// runs on a thread of its own; the window hands it frames through a queue of QUEUE_FRAMES that
// never makes the window wait: a frame that finds it full is left out and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace recording {

// About one and a half seconds of the intro's frames (65 KB each).
constexpr int QUEUE_FRAMES = 60;

// Whether this build can record (FFmpeg's libraries); when it cannot, the line that says so.
bool Available();
const char* UnavailableLine();

// Where recordings go: os::VideosDirectory, made (mode 0700, with any missing parents) when it
// is missing. False with the reason in *why.
bool VideosDirectory(std::string* dir, std::string* why);

class Recorder {
  public:
    Recorder();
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
    struct Frame {
        uint8_t video[64000];
        uint8_t levels[768];
        uint64_t ms;
    };
    enum class State { IDLE, STARTING, RUNNING, STOPPING, FAILED, DONE };
    void Run(std::string dir, std::tm when);
    bool Encode(int fd, std::string* failure);

    std::mutex lock_;
    std::condition_variable changed_;
    std::unique_ptr<Frame[]> queue_;
    int first_ = 0;  // the oldest frame queued
    int count_ = 0;
    State state_ = State::IDLE;
    uint64_t encoded_ = 0;
    uint64_t leftOut_ = 0;
    std::string path_;
    std::string why_;
    std::thread encoder_;
};

}  // namespace recording
