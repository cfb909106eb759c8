// Recording what the window shows (platform/sdl/recording.h), as the window feeds it: frames
// with the times they were shown go into a lossless video that decodes to exactly those
// frames at exactly those times, named as a screenshot is and replacing nothing; a queue that
// is full leaves frames out and says how many; a directory that takes no file, or an encoder
// that is not there, is said at once.
#include "platform/sdl/recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "platform/vpc/backend.h"

namespace {

class Recording : public InTempDir {
  protected:
    Recording() : InTempDir("recording") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        if (!recording::Available()) GTEST_SKIP() << "built without FFmpeg's libraries";
        if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "no ffmpeg or ffprobe";
    }
};

// Frame n of a test: indices that move with n, and a colour table of its own.
struct Frame {
    std::vector<uint8_t> video = std::vector<uint8_t>(64000);
    std::vector<uint8_t> levels = std::vector<uint8_t>(768);
    explicit Frame(int n) {
        for (size_t k = 0; k < video.size(); ++k) {
            video[k] = static_cast<uint8_t>(k / 320 + k % 320 * 3 + n * 5);
        }
        for (size_t k = 0; k < levels.size(); ++k) levels[k] = static_cast<uint8_t>((k + n) % 64);
    }
    // As 8-bit red, green, blue: what the video must decode to.
    std::string Rgb() const {
        std::string rgb;
        for (const uint8_t index : video) {
            const uint32_t c = host::WideColour(levels.data(), index);
            rgb += static_cast<char>(c >> 16);
            rgb += static_cast<char>(c >> 8);
            rgb += static_cast<char>(c);
        }
        return rgb;
    }
};

std::string Probe(const std::string& path, const std::string& entries) {
    return Output("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                  " -of csv=p=0 '" + path + "'");
}

TEST_F(Recording, EveryFrameAtTheTimeItWasShown) {
    recording::Recorder recorder(KULVO_RECORD);
    std::string why;
    ASSERT_TRUE(recorder.Start(dir, SomeTime(), &why)) << why;
    EXPECT_TRUE(recorder.Running());
    // Shown at these times (ms of some clock); two in the same millisecond come one apart.
    const uint64_t times[] = {5000, 5025, 5051, 5051, 5102, 6000};
    const uint64_t expected[] = {0, 25, 51, 52, 102, 1000};
    std::string rgb;
    for (int n = 0; n < 6; ++n) {
        const Frame f(n);
        recorder.Offer(f.video.data(), f.levels.data(), times[n]);
        rgb += f.Rgb();
        // Never faster than the encoder here: none is left out.
        usleep(20000);
    }
    std::string said;
    ASSERT_TRUE(recorder.Stop(&said)) << said;
    const std::string path = dir + "/kulvo-20261221-010203.mkv";
    EXPECT_EQ(said, "saved as " + path + " (6 frames)");
    EXPECT_FALSE(recorder.Running());
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"kulvo-20261221-010203.mkv"});
    EXPECT_EQ(Probe(path, "stream=codec_name,width,height,sample_aspect_ratio"),
              "ffv1,320,200,5:6\n");
    std::string times_ms;
    for (const uint64_t t : expected) times_ms += std::to_string(t) + "\n";
    EXPECT_EQ(Probe(path, "frame=pts"), times_ms);
    const std::string decoded = Output("ffmpeg -v error -i '" + path +
                                       "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    EXPECT_EQ(decoded.size(), rgb.size());
    EXPECT_TRUE(decoded == rgb) << "the frames differ";
}

// Frames far faster than any encoder: the queue fills, the frames that find it full are left
// out and counted, and every frame taken is in the file.
TEST_F(Recording, AFullQueueLeavesFramesOutAndSaysHowMany) {
    recording::Recorder recorder(KULVO_RECORD);
    std::string why;
    ASSERT_TRUE(recorder.Start(dir, SomeTime(), &why)) << why;
    constexpr int OFFERED = 600;
    const Frame f(1);
    for (int n = 0; n < OFFERED; ++n) recorder.Offer(f.video.data(), f.levels.data(), n);
    std::string said;
    ASSERT_TRUE(recorder.Stop(&said)) << said;
    const std::string path = dir + "/kulvo-20261221-010203.mkv";
    const int frames = std::stoi(Probe(path, "stream=nb_read_frames -count_frames"));
    EXPECT_GE(frames, recording::QUEUE_FRAMES);
    EXPECT_LT(frames, OFFERED);
    EXPECT_EQ(said, "saved as " + path + " (" + std::to_string(frames) + " frames; " +
                        std::to_string(OFFERED - frames) +
                        " frames left out: the encoder fell behind)");
}

// A name taken stays as it was; the recording takes the next. Two recordings, one after the
// other, in the same second.
TEST_F(Recording, NeverReplacesAFile) {
    {
        FILE* f = std::fopen((dir + "/kulvo-20261221-010203.mkv").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("mine", f);
        std::fclose(f);
    }
    recording::Recorder recorder(KULVO_RECORD);
    const Frame f(2);
    for (const char* name : {"kulvo-20261221-010203-2.mkv", "kulvo-20261221-010203-3.mkv"}) {
        std::string why;
        ASSERT_TRUE(recorder.Start(dir, SomeTime(), &why)) << why;
        recorder.Offer(f.video.data(), f.levels.data(), 1);
        std::string said;
        ASSERT_TRUE(recorder.Stop(&said)) << said;
        EXPECT_EQ(said, "saved as " + dir + "/" + name + " (1 frame)");
    }
    EXPECT_EQ(Contents(dir + "/kulvo-20261221-010203.mkv"), "mine");
    EXPECT_EQ(Listing(dir).size(), 3u);
}

// A directory that takes no file: Start says why at once and nothing is left; a recording
// stopped with no frame at all is still a video.
TEST_F(Recording, ADirectoryThatTakesNoFileIsSaidAtOnce) {
    recording::Recorder recorder(KULVO_RECORD);
    std::string why;
    EXPECT_FALSE(recorder.Start(dir + "/missing", SomeTime(), &why));
    EXPECT_EQ(why.rfind("cannot write in " + dir + "/missing: ", 0), 0u) << why;
    EXPECT_FALSE(recorder.Running());
    if (geteuid() != 0) {  // root writes anywhere
        chmod(dir.c_str(), 0555);
        EXPECT_FALSE(recorder.Start(dir, SomeTime(), &why));
        chmod(dir.c_str(), 0755);
        EXPECT_TRUE(Listing(dir).empty());
    }
    ASSERT_TRUE(recorder.Start(dir, SomeTime(), &why)) << why;
    std::string said;
    EXPECT_TRUE(recorder.Stop(&said)) << said;
    EXPECT_EQ(said, "saved as " + dir + "/kulvo-20261221-010203.mkv (0 frames)");
}

// Without its encoder (a kulvo copied away from kulvo-record) nothing starts, and the line says
// which program is missing.
TEST_F(Recording, WithoutTheEncoderNothingStarts) {
    recording::Recorder recorder(dir + "/no-kulvo-record");
    std::string why;
    EXPECT_FALSE(recorder.Start(dir, SomeTime(), &why));
    EXPECT_EQ(why,
              "cannot start the encoder " + dir + "/no-kulvo-record: No such file or directory");
    EXPECT_FALSE(recorder.Running());
    EXPECT_TRUE(Listing(dir).empty());
}

}  // namespace
