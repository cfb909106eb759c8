#include "platform/sdl/recording.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "platform/view/screenshot_name.h"
#include "platform/vpc/backend.h"
#include "tools/video_writer.h"

namespace recording {
namespace {

constexpr int MAX_ATTEMPTS = 1000;

std::string VideoName(const std::tm& when, int attempt) {
    std::string name = view::ScreenshotName(when, attempt);
    return name.replace(name.size() - 4, 4, ".mkv");
}

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool Available() {
    return video::Available();
}

const char* UnavailableLine() {
    return "kulvo: no recording: this kulvo was built without FFmpeg's libraries";
}

bool VideosDirectory(std::string* dir, std::string* why) {
    if (!os::VideosDirectory(dir)) {
        *why = "no videos directory (HOME is not set)";
        return false;
    }
    if (!os::MakeDirectories(*dir)) {
        *why = "cannot create directory " + *dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
    std::string said;
    if (encoder_.joinable()) Stop(&said);
}

bool Recorder::Start(const std::string& dir, const std::tm& when, std::string* why) {
    if (encoder_.joinable()) {
        std::string said;
        Stop(&said);
    }
    // Made at the first recording: most runs have none.
    if (queue_ == nullptr) queue_ = std::make_unique<Frame[]>(QUEUE_FRAMES);
    {
        std::lock_guard<std::mutex> hold(lock_);
        state_ = State::STARTING;
        first_ = 0;
        count_ = 0;
        encoded_ = 0;
        leftOut_ = 0;
        path_.clear();
        why_.clear();
    }
    encoder_ = std::thread(&Recorder::Run, this, dir, when);
    // The file and the encoder are made at once, so that a directory that takes no file is
    // said now rather than at the end.
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return state_ != State::STARTING; });
    if (state_ == State::RUNNING) return true;
    *why = why_;
    hold.unlock();
    encoder_.join();
    state_ = State::IDLE;
    return false;
}

bool Recorder::Running() {
    std::lock_guard<std::mutex> hold(lock_);
    return state_ == State::RUNNING;
}

void Recorder::Offer(const uint8_t* video, const uint8_t* levels, uint64_t ms) {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ != State::RUNNING) return;
    if (count_ == QUEUE_FRAMES) {
        ++leftOut_;
        return;
    }
    Frame& f = queue_[(first_ + count_) % QUEUE_FRAMES];
    std::memcpy(f.video, video, sizeof f.video);
    std::memcpy(f.levels, levels, sizeof f.levels);
    f.ms = ms;
    ++count_;
    changed_.notify_all();
}

bool Recorder::Stop(std::string* said) {
    if (!encoder_.joinable()) {
        *said = "no recording is running";
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ == State::RUNNING) state_ = State::STOPPING;
        changed_.notify_all();
    }
    encoder_.join();
    std::lock_guard<std::mutex> hold(lock_);
    const bool saved = state_ == State::DONE;
    if (saved) {
        *said = "saved as " + path_ + " (" + Count(encoded_, "frame", "frames");
        if (leftOut_ > 0) {
            *said +=
                "; " + Count(leftOut_, "frame", "frames") + " left out: the encoder fell behind";
        }
        *said += ")";
    } else {
        *said = why_;
    }
    state_ = State::IDLE;
    return saved;
}

void Recorder::Run(std::string dir, std::tm when) {
    std::string path;
    std::string why;
    const os::NewFile result = os::WriteNewFile(
        dir, ".kulvo-recording", MAX_ATTEMPTS,
        [&when](int attempt) { return VideoName(when, attempt); },
        [this](int fd, std::string* failure) { return Encode(fd, failure); }, &path, &why);
    std::lock_guard<std::mutex> hold(lock_);
    if (result == os::NewFile::Written) {
        path_ = path;
        state_ = State::DONE;
    } else {
        // A failure inside the encoding has said why already.
        if (why_.empty()) {
            why_ = result == os::NewFile::AllTaken
                       ? "cannot write in " + dir + ": every name for this second is taken"
                       : why;
        }
        state_ = State::FAILED;
    }
    changed_.notify_all();
}

// The encoder's thread: frames from the queue into the file on fd until the recording stops
// and the queue is empty.
bool Recorder::Encode(int fd, std::string* failure) {
    video::Settings settings;
    settings.kind = video::Kind::MKV;
    settings.width = 320;
    settings.height = 200;
    settings.widePixels = true;
    std::string why;
    video::WriterPtr writer = video::OpenTimed(fd, settings, &why);
    std::unique_lock<std::mutex> hold(lock_);
    if (writer == nullptr) {
        why_ = why;
        state_ = State::FAILED;
        changed_.notify_all();
        return false;
    }
    state_ = State::RUNNING;
    changed_.notify_all();
    std::vector<uint32_t> rgb(64000);
    auto frame = std::make_unique<Frame>();
    bool begun = false;
    uint64_t startMs = 0;
    uint64_t lastK = 0;
    for (;;) {
        changed_.wait(hold, [this] { return count_ > 0 || state_ != State::RUNNING; });
        if (count_ == 0) break;  // stopped, and every frame queued is in
        *frame = queue_[first_];
        first_ = (first_ + 1) % QUEUE_FRAMES;
        --count_;
        hold.unlock();
        uint32_t colours[256];
        for (int k = 0; k < 256; ++k) colours[k] = host::WideColour(frame->levels, k);
        for (int k = 0; k < 64000; ++k) rgb[k] = colours[frame->video[k]];
        // Milliseconds from the first frame, each frame at least one after the one before.
        if (!begun) startMs = frame->ms;
        uint64_t k = frame->ms >= startMs ? frame->ms - startMs : 0;
        if (begun && k <= lastK) k = lastK + 1;
        begun = true;
        lastK = k;
        const bool put = video::Put(writer.get(), k, rgb.data(), &why);
        hold.lock();
        if (!put) {
            why_ = why;
            state_ = State::FAILED;
            count_ = 0;
            return false;
        }
        ++encoded_;
    }
    hold.unlock();
    const bool finished = video::Finish(std::move(writer), &why);
    hold.lock();
    if (!finished) why_ = why;
    *failure = why;
    return finished;
}

}  // namespace recording
