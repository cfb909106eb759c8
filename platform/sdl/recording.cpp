#include "platform/sdl/recording.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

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

// One line from the encoder, without its end; empty when it ended without one.
std::string ReadLine(int fd) {
    std::string line;
    for (char c = 0;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line += c;
    }
}

// All n bytes to the encoder; false when it is gone (no SIGPIPE: the socket says EPIPE).
bool SendAll(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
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
    if (child_ > 0) Stop(&said);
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
    if (child_ > 0) {
        std::string said;
        Stop(&said);
    }
    // Made at the first recording: most runs have none.
    if (queue_ == nullptr) queue_ = std::make_unique<uint8_t[]>(QUEUE_FRAMES * RECORD_BYTES);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = std::string("cannot start the encoder: ") + std::strerror(errno);
        return false;
    }
    // The encoder's standard input and output are its end of the socket; it has a process
    // group of its own, so that a Ctrl+C in the terminal ends the intro (which then ends the
    // recording) rather than the encoder.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const std::string program = EncoderPath();
    std::string stem = view::ScreenshotName(when, 1);
    stem.resize(stem.size() - 4);
    std::string arguments[] = {"kulvo-record", dir, stem};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        *why = "cannot start the encoder " + program + ": " + std::strerror(spawned);
        return false;
    }
    // The file and the encoder are made at once, so that a directory that takes no file is
    // said now rather than at the end.
    const std::string line = ReadLine(ends[0]);
    if (line != "recording") {
        *why = Failure(line);
        close(ends[0]);
        waitpid(child, nullptr, 0);
        return false;
    }
    child_ = child;
    socket_ = ends[0];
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
        const bool sent = SendAll(socket_, record.data(), record.size());
        hold.lock();
        if (!sent) {
            state_ = State::FAILED;
            count_ = 0;
            break;
        }
    }
    hold.unlock();
    // The end of the frames: the encoder finishes the file and names it.
    shutdown(socket_, SHUT_WR);
}

bool Recorder::Stop(std::string* said) {
    if (child_ <= 0) {
        *said = "no recording is running";
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ == State::RUNNING) state_ = State::STOPPING;
        changed_.notify_all();
    }
    sender_.join();
    const std::string line = ReadLine(socket_);
    close(socket_);
    socket_ = -1;
    waitpid(child_, nullptr, 0);
    child_ = -1;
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
