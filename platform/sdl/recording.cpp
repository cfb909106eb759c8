#include "platform/sdl/recording.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "platform/view/screenshot_name.h"

namespace recording {
namespace {

std::string Count(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

// What the encoder says after "failed<TAB>", or what its silence means.
std::string Failure(const std::string& line) {
    if (line.rfind("failed\t", 0) == 0) return line.substr(7);
    return "the encoder (kulvo-record) ended without a word";
}

}  // namespace

bool Available() {
#if KULVO_RECORDING
    return true;
#else
    return false;
#endif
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

Recorder::Recorder(std::string encoder) : encoder_(std::move(encoder)) {}

Recorder::~Recorder() {
    std::string said;
    if (helper_.id > 0) Stop(&said);
}

std::string Recorder::EncoderPath() const {
    if (!encoder_.empty()) return encoder_;
    const std::string self = os::OwnExecutablePath();
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    std::string beside = dir + "kulvo-record";
    if (access(beside.c_str(), X_OK) == 0) return beside;
    return dir + KULVO_RECORD_FROM_BIN;
}

bool Recorder::Start(const std::string& dir, const std::tm& when, std::string* why) {
    if (helper_.id > 0) {
        std::string said;
        Stop(&said);
    }
    // Made at the first recording: most runs have none.
    if (queue_ == nullptr) queue_ = std::make_unique<uint8_t[]>(QUEUE_FRAMES * RECORD_BYTES);
    // The encoder has a process group of its own, so that a Ctrl+C in the terminal ends the
    // intro (which then ends the recording) rather than the encoder.
    const std::string program = EncoderPath();
    std::string stem = view::ScreenshotName(when, 1);
    stem.resize(stem.size() - 4);
    os::Helper helper;
    if (!os::StartHelper(program, {"kulvo-record", dir, stem}, &helper, why)) {
        *why = "cannot start the encoder " + program + ": " + *why;
        return false;
    }
    // The file and the encoder are made at once, so that a directory that takes no file is
    // said now rather than at the end.
    const std::string line = os::ReadHelperLine(helper);
    if (line != "recording") {
        *why = Failure(line);
        os::EndHelper(&helper);
        return false;
    }
    helper_ = helper;
    {
        std::lock_guard<std::mutex> hold(lock_);
        first_ = 0;
        count_ = 0;
        leftOut_ = 0;
        state_ = State::RUNNING;
    }
    sender_ = std::thread(&Recorder::Send, this);
    return true;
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
    uint8_t* record = &queue_[static_cast<size_t>((first_ + count_) % QUEUE_FRAMES) * RECORD_BYTES];
    std::memcpy(record, &ms, 8);
    std::memcpy(record + 8, levels, 768);
    std::memcpy(record + 8 + 768, video, 64000);
    ++count_;
    changed_.notify_all();
}

// The sender's thread: frames from the queue to the encoder until the recording stops and the
// queue is empty, or the encoder is gone.
void Recorder::Send() {
    std::vector<uint8_t> record(RECORD_BYTES);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return count_ > 0 || state_ != State::RUNNING; });
        if (count_ == 0) break;  // stopped, and every frame queued is sent
        std::memcpy(record.data(), &queue_[static_cast<size_t>(first_) * RECORD_BYTES],
                    RECORD_BYTES);
        first_ = (first_ + 1) % QUEUE_FRAMES;
        --count_;
        hold.unlock();
        const bool sent = os::SendToHelper(helper_, record.data(), record.size());
        hold.lock();
        if (!sent) {
            state_ = State::FAILED;
            count_ = 0;
            break;
        }
    }
    hold.unlock();
    // The end of the frames: the encoder finishes the file and names it.
    os::EndSending(helper_);
}

bool Recorder::Stop(std::string* said) {
    if (helper_.id <= 0) {
        *said = "no recording is running";
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ == State::RUNNING) state_ = State::STOPPING;
        changed_.notify_all();
    }
    sender_.join();
    const std::string line = os::ReadHelperLine(helper_);
    os::EndHelper(&helper_);
    std::lock_guard<std::mutex> hold(lock_);
    state_ = State::IDLE;
    // "saved<TAB>PATH<TAB>FRAMES"
    const size_t tab = line.rfind('\t');
    if (line.rfind("saved\t", 0) != 0 || tab < 6) {
        *said = Failure(line);
        return false;
    }
    *said = "saved as " + line.substr(6, tab - 6) + " (" +
            Count(std::strtoull(line.c_str() + tab + 1, nullptr, 10));
    if (leftOut_ > 0) *said += "; " + Count(leftOut_) + " left out: the encoder fell behind";
    *said += ")";
    return true;
}

}  // namespace recording
