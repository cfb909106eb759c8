// kulvo-capture's frames on their way to the files. The virtual PC makes each frame on its own
// thread and hands it over (Put); worker threads scale it, bring it to 256 colours, compress
// its PNG and code its GIF frame, several frames at once; one writing thread then writes the
// files and feeds the video encoder in frame order. A fixed number of frames is in flight:
// Put waits while all of them are, so memory stays bounded however slow the files are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tools/capture_gif.h"
#include "tools/capture_options.h"
#include "tools/capture_progress.h"
#include "tools/video_writer.h"

namespace capture {

// Where the frames go: each pointer null (or the directory empty) for an output not wanted.
struct Outlets {
    std::string outDir;
    GifWriter* gif = nullptr;
    video::Writer* video = nullptr;
    std::string title;  // of the PNG frames
};

class Pipeline {
  public:
    Pipeline(const Settings& s, const Outlets& outlets, Progress* progress);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // About the most memory the frames in flight take, in bytes.
    static uint64_t MemoryFor(const Settings& s, bool gif);

    // Frame number frame of the intro (the next one wanted): video memory and the colour
    // table, copied before it returns.
    void Put(uint64_t frame, const uint8_t* video, const uint8_t* dac);
    // Waits until every frame put is written, and ends the threads. The frames' files are then
    // all in place and flushed to the disk.
    void Finish();
    // Whether a file could not be written; the message, once Finish has returned.
    bool Failed() const;
    std::string Failure() const;
    // The last frame written, 0 for none.
    uint64_t Written() const;

  private:
    struct Job;
    void Work();
    void WriteInOrder();
    void Prepare(Job& job);
    void Write(Job& job);
    bool CommitFrames();
    void Fail(const std::string& why);

    const Settings& s_;
    Outlets outlets_;
    Progress* progress_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t submitted_ = 0;  // frames put, counted from 0
    uint64_t taken_ = 0;      // of those, taken by a worker
    uint64_t writtenCount_ = 0;
    uint64_t written_ = 0;  // the last frame written
    bool finishing_ = false;
    bool threaded_ = false;  // false: every frame prepared and written as it is put
    bool finished_ = false;
    bool failed_ = false;
    std::string failure_;
    std::mutex gifMutex_;  // the animation's global table, read by the workers
    uint64_t nextOutput_ = 0;
    uint64_t outputs_ = 0;  // of the video
    std::vector<os::OutputFile> batch_;
};

}  // namespace capture
