/*
 * Carries recorded frames through a fixed ring of jobs, frame n of the recording using slot n
 * modulo the ring's size. A slot goes from FREE to PUT when the caller has filled it, to TAKEN and
 * PREPARED in a worker, and back to FREE only once the frame after it is through the writer.
 * Workers claim frames in order but may finish them out of order; the writer restores the order by
 * waiting for each sequence in turn. The counters and states change under mutex_, and changed_
 * wakes whoever waits on them. Finish drains the ring, joins the threads and commits the last PNG
 * files.
 */
#include "tools/capture_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "driver/interrupt_services.h"
#include "platform/shared.h"
#include "tools/capture_paths.h"
#include "tools/capture_recorder.h"
#include "tools/capture_timing.h"
#include "tools/png_writer.h"

namespace capture {

namespace {

constexpr size_t VIDEO_BYTES = size_t{WIDTH} * HEIGHT;
// Frames whose files are flushed to the disk together, then put in place.
constexpr size_t BATCH = 32;
// What the frames in flight may take together, beyond the first two.
constexpr uint64_t FLIGHT_BYTES = 512ull << 20;

int Workers() {
    return std::min(std::max(1, os::ProcessorsAvailable()), 6);
}

// A job's frame at the recording's size: its colours, its indices, for a GIF the screen after
// it, and video memory.
uint64_t JobBytes(const Settings& s, bool gif) {
    const uint64_t pixels = static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height);
    return pixels * (4 + 1 + (gif ? 4 : 0)) + VIDEO_BYTES;
}

// Two jobs are the least that work, since a frame's slot is held until the next frame is written.
// With jobs of 200 MiB the room is 512 / 200 = 2, so there are at most four; with small ones the
// worker count decides, six workers giving nine.
size_t Jobs(const Settings& s, bool gif) {
    const uint64_t room = FLIGHT_BYTES / std::max<uint64_t>(JobBytes(s, gif), 1);
    return static_cast<size_t>(std::min<uint64_t>(2 + room, Workers() + 3));
}

}  // namespace

uint64_t Pipeline::MemoryFor(const Settings& s, bool gif) {
    return Jobs(s, gif) * JobBytes(s, gif);
}

struct Pipeline::Job {
    Job(int width, int height, bool fullColour) : recorder(width, height, fullColour) {}
    uint64_t sequence = 0;  // among the frames recorded, from 0
    uint64_t frame = 0;     // the intro's number
    uint8_t video[VIDEO_BYTES] = {};
    uint8_t dac[768] = {};
    Recorder recorder;
    std::vector<uint8_t> png;
    Frame indexed{0, 0, nullptr, nullptr};
    std::vector<uint32_t> screen;  // what the GIF shows after this frame
    gif::Animation::Coded coded;
    const uint32_t* before = nullptr;  // what it shows before: the frame before's screen
    const uint32_t* rgb = nullptr;     // the frame in full colour, for the video
    enum class State { FREE, PUT, TAKEN, PREPARED } state = State::FREE;
    bool screenReady = false;
};

// Keeps a reference to s, which must therefore outlive the pipeline; progress is used without a
// null check.
Pipeline::Pipeline(const Settings& s, const Outlets& outlets, Progress* progress)
    : s_(s), outlets_(outlets), progress_(progress) {
    if (outlets_.video != nullptr) outputs_ = OutputFrames(s.frames, s.rate);
    const int workers = Workers();
    const size_t jobs = Jobs(s, outlets_.gif != nullptr);
    for (size_t k = 0; k < jobs; ++k) {
        jobs_.push_back(std::make_unique<Job>(s.width, s.height, s.rgb || outlets_.video));
    }
    const int running = static_cast<int>(std::min<size_t>(workers, jobs - 1));
    // Where no thread can be started (a tight address-space limit), every frame is prepared and
    // written on the caller's thread as it is put.
    try {
        threads_.emplace_back([this] { WriteInOrder(); });
        for (int k = 0; k < running; ++k) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        if (threads_.empty()) return;
    }
    // The writer and at least one worker run: the rest of the workers are a matter of speed.
    if (threads_.size() == 1) {
        // With nothing submitted the writer ends at once. threaded_ is still false here, so Finish
        // returns before setting finished_, and a later Finish still commits the batch.
        Finish();
        threads_.clear();
    }
    threaded_ = !threads_.empty();
}

Pipeline::~Pipeline() {
    Finish();
}

// Calls must come one at a time, since the slot is chosen from submitted_ before that is counted
// up.
void Pipeline::Put(uint64_t frame, const uint8_t* video, const uint8_t* dac) {
    if (!threaded_) {
        Job& job = *jobs_[submitted_ % jobs_.size()];
        job.sequence = submitted_++;
        job.frame = frame;
        std::memcpy(job.video, video, sizeof job.video);
        std::memcpy(job.dac, dac, sizeof job.dac);
        job.screenReady = true;
        Prepare(job);
        if (!failed_) Write(job);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Job& job = *jobs_[submitted_ % jobs_.size()];
    changed_.wait(lock, [&] { return job.state == Job::State::FREE; });
    // Nobody else touches a FREE slot, so the copies can run unlocked. Counting submitted_ up only
    // afterwards keeps workers from claiming a half-filled job.
    lock.unlock();
    job.sequence = submitted_;
    job.frame = frame;
    std::memcpy(job.video, video, sizeof job.video);
    std::memcpy(job.dac, dac, sizeof job.dac);
    job.screenReady = false;
    lock.lock();
    job.state = Job::State::PUT;
    ++submitted_;
    changed_.notify_all();
}

void Pipeline::Work() {
    os::LeaveSignalsToOtherThreads();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return taken_ < submitted_ || finishing_; });
        // A request to finish ends a worker only when no frame is left to claim, so all that was
        // put still gets prepared.
        if (taken_ == submitted_) return;
        Job& job = *jobs_[taken_ % jobs_.size()];
        ++taken_;
        job.state = Job::State::TAKEN;
        lock.unlock();
        Prepare(job);
        lock.lock();
        job.state = Job::State::PREPARED;
        changed_.notify_all();
    }
}

void Pipeline::Prepare(Job& job) {
    Recorder& r = job.recorder;
    r.Take(job.video, job.dac);
    const auto w = static_cast<uint32_t>(s_.width);
    const auto h = static_cast<uint32_t>(s_.height);
    if (!outlets_.outDir.empty()) {
        job.png.clear();
        if (s_.rgb) {
            RgbPngBytes(w, h, r.Rgb(), outlets_.title, &job.png);
        } else {
            const Frame f = r.Indexed();
            IndexedPngBytes(w, h, f.pixels, f.palette, outlets_.title, &job.png);
        }
    }
    if (outlets_.gif != nullptr) {
        job.indexed = r.Indexed();
        const size_t n = size_t{w} * h;
        job.screen.resize(n);
        const uint8_t* pal = job.indexed.palette;
        for (size_t p = 0; p < n; ++p) {
            const uint8_t* c = pal + 3 * job.indexed.pixels[p];
            job.screen[p] =
                static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Announced before waiting for the previous screen, so neighbouring frames wait only for
        // each other's pixels, not for each other's coding.
        job.screenReady = true;
        changed_.notify_all();
        job.before = nullptr;
        if (job.sequence > 0) {
            // The ring has at least two slots and this frame is not yet written, so the previous
            // slot cannot have been reused, and its screen stays valid through Write.
            const Job& previous = *jobs_[(job.sequence - 1) % jobs_.size()];
            changed_.wait(lock, [&] {
                return previous.sequence == job.sequence - 1 && previous.screenReady;
            });
            job.before = previous.screen.data();
        }
        lock.unlock();
        uint8_t global[768];
        int used = 0;
        {
            // The writer's Take runs under the same lock; copying the table lets CodeFrame run
            // without holding it.
            std::lock_guard<std::mutex> gif(gifMutex_);
            std::memcpy(global, outlets_.gif->animation->GlobalTable(), sizeof global);
            used = outlets_.gif->animation->GlobalUsed();
        }
        job.coded = gif::Animation::CodeFrame(static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                              job.indexed.pixels, job.indexed.palette, job.before,
                                              global, used, GifDelay(job.frame));
    }
    // Must come after Indexed, which may paint the bars of the same buffer in colour 0; Rgb paints
    // them black again.
    if (outlets_.video != nullptr) job.rgb = r.Rgb();
}

// With a ring of four, frame 5 waits in slot 1. Once it is written, slot 0, which holds frame 4,
// becomes FREE, and a Put waiting to place frame 8 there goes on.
void Pipeline::WriteInOrder() {
    os::LeaveSignalsToOtherThreads();
    for (uint64_t sequence = 0;; ++sequence) {
        std::unique_lock<std::mutex> lock(mutex_);
        Job& job = *jobs_[sequence % jobs_.size()];
        changed_.wait(lock, [&] {
            return (job.state == Job::State::PREPARED && job.sequence == sequence) ||
                   (finishing_ && sequence == submitted_);
        });
        if (sequence == submitted_) {
            if (sequence > 0) jobs_[(sequence - 1) % jobs_.size()]->state = Job::State::FREE;
            changed_.notify_all();
            return;
        }
        // After a failure frames still pass through the ring unwritten; otherwise their slots
        // would never come free and Put would wait for ever.
        const bool failed = failed_;
        lock.unlock();
        if (!failed) Write(job);
        lock.lock();
        // The frame before is free now: its screen was the last this one's GIF frame needed.
        if (sequence > 0) jobs_[(sequence - 1) % jobs_.size()]->state = Job::State::FREE;
        changed_.notify_all();
    }
}

// Runs on the writer thread, or on the caller's when there are no threads, so batch_ and
// nextOutput_ need no lock.
void Pipeline::Write(Job& job) {
    std::string why;
    if (!outlets_.outDir.empty()) {
        os::OutputFile file;
        const std::string path = FramePath(outlets_.outDir, job.frame);
        if (!os::BeginOutput(path, &file, &why)) return Fail(why);
        if (!os::WriteOutput(file.fd, job.png.data(), job.png.size())) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            os::AbandonOutput(&file);
            return Fail(why);
        }
        batch_.push_back(std::move(file));
        if (batch_.size() == BATCH && !CommitFrames()) return;
    }
    if (outlets_.gif != nullptr) {
        gif::Bytes bytes;
        {
            std::lock_guard<std::mutex> gif(gifMutex_);
            bytes =
                outlets_.gif->animation->Take(std::move(job.coded), job.indexed.pixels,
                                              job.indexed.palette, job.before, GifDelay(job.frame));
        }
        if (!os::WriteOutput(outlets_.gif->file.fd, bytes.data(), bytes.size())) {
            return Fail("cannot write " + outlets_.gif->file.target + ": " + std::strerror(errno));
        }
    }
    if (outlets_.video != nullptr) {
        // One frame may fill several output frames or none. At 60 a second, frame 0 takes outputs
        // 0 and 1 and frame 1 takes 2 and 3; at 25 a second output 1 shows frame 1 and output 2
        // frame 3, so frame 2 is skipped.
        while (nextOutput_ < outputs_ && FrameShown(nextOutput_, s_.rate) == job.sequence) {
            if (!video::Put(outlets_.video, nextOutput_, job.rgb, &why)) return Fail(why);
            ++nextOutput_;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ = job.frame;
        ++writtenCount_;
    }
    progress_->Done(writtenCount_);
}

bool Pipeline::CommitFrames() {
    if (batch_.empty()) return true;
    std::string why;
    // Every frame's bytes on the disk first, so that no name stands for a file that is not.
    bool ok = os::FlushOutputs(outlets_.outDir, &why);
    // After the first failure the remaining files are abandoned; those already put in place stay.
    for (os::OutputFile& file : batch_) {
        if (!ok) {
            os::AbandonOutput(&file);
        } else if (!os::CommitOutput(&file, s_.force, &why, false)) {
            ok = false;
        }
    }
    batch_.clear();
    if (ok) ok = os::FlushOutputs(outlets_.outDir, &why);
    if (!ok) Fail(why);
    return ok;
}

// Keeps the first message, which later failures would otherwise replace. Takes mutex_, so it must
// not be called with that held.
void Pipeline::Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) failure_ = why;
    failed_ = true;
}

// May be called again, as the destructor does after an explicit call: with threads_ empty and
// finished_ set nothing is left to do.
void Pipeline::Finish() {
    if (threads_.empty()) {
        if (!finished_) CommitFrames();
        finished_ = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (!threaded_) return;  // the writer alone had started, and is ended
    finished_ = true;
    // The frames written before any failure stay, as each would have had it been the last.
    CommitFrames();
}

bool Pipeline::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string Pipeline::Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

uint64_t Pipeline::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

}  // namespace capture
