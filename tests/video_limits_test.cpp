// kulvo-capture's videos at the edges of what their encoders take: every size the command line
// takes is recorded and decodes, or is refused before anything is made with one line naming the
// limit; a size whose recording would not fit in the memory there is is refused the same way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/files_fixture.h"

namespace {

class VideoLimits : public InTempDir {
  protected:
    VideoLimits() : InTempDir("kulvo-video") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InTempDir::SetUp());
        if (!KULVO_HAVE_FFMPEG) GTEST_SKIP() << "built without FFmpeg";
        if (!Have("ffprobe") || !Have("ffmpeg")) GTEST_SKIP() << "no ffmpeg or ffprobe";
    }
    // The tool with arguments from a shell under limits, its standard output left out.
    static Ran Run(const std::string& arguments, const Limits& limits = {}) {
        return RunShell("exec '" + std::string(KULVO_CAPTURE) + "' " + arguments + " >/dev/null",
                        limits);
    }
    static bool OneLine(const Ran& r) {
        return r.errors.rfind("kulvo-capture: ", 0) == 0 &&
               std::count(r.errors.begin(), r.errors.end(), '\n') == 1;
    }
};

constexpr int FRAMES = 2;

struct Edge {
    const char* file;
    int width, height;
    const char* extra;  // more arguments
    const char* codec;  // as ffprobe names it; null for a size refused
    const char* says;   // what the refusal says
};

// The smallest and the thinnest sizes of each kind, and the largest FFmpeg takes: from one side
// of each limit to the other, where a size on the recorded side is small enough to record here.
const Edge EDGES[] = {
    {"a.mkv", 1, 1, "", "ffv1", nullptr},
    {"b.mkv", 1, 2, "", "ffv1", nullptr},
    {"c.mkv", 1, 2000, "", "ffv1", nullptr},  // one pixel wide: FFV1 has no slices for it
    {"d.mkv", 1, 16384, "", "ffv1", nullptr},
    {"e.mkv", 16384, 1, "", "ffv1", nullptr},
    {"f.mkv", 2, 16384, "", "ffv1", nullptr},
    {"g.mkv", 3, 2, "", "ffv1", nullptr},
    {"h.mkv", 16384, 16129, "", nullptr, "takes at most 16384x16128 at that width"},
    {"i.mkv", 16213, 16300, "", nullptr, "takes at most 16213x16299 at that width"},
    {"a.mp4", 2, 2, "", "h264", nullptr},
    {"b.mp4", 2, 16384, "", "h264", nullptr},
    {"c.mp4", 16384, 2, " --crf 51", "h264", nullptr},
    {"d.mp4", 3, 2, "", nullptr, "wants an even width and height (4:2:0), not 3x2"},
    {"e.mp4", 16384, 16384, "", nullptr, "takes at most 16384x16128 at that width"},
    {"f.mp4", 16384, 16130, "", nullptr, "(width + 128) x (height + 128) up to 268435455"},
    {"g.mp4", 2, 2, " --crf 52", nullptr, "--crf wants 0 to 51 for"},
    {"a.webm", 2, 2, " --crf 63", "vp9", nullptr},
    {"b.webm", 2, 16384, "", "vp9", nullptr},
    {"c.webm", 16384, 2, "", "vp9", nullptr},
    {"d.webm", 2, 15, "", nullptr, "wants an even width and height (4:2:0), not 2x15"},
    {"e.webm", 16384, 16130, "", nullptr, "takes at most 16384x16128 at that width"},
    {"f.webm", 2, 2, " --crf 64", nullptr, "--crf wants 0 to 63 for"},
};

TEST_F(VideoLimits, EveryEdgeSizeIsRecordedOrRefusedWithItsLimit) {
    for (const Edge& e : EDGES) {
        const std::string size = std::to_string(e.width) + "x" + std::to_string(e.height);
        SCOPED_TRACE(std::string(e.file) + " " + size + e.extra);
        const std::string path = dir + "/" + e.file;
        const Ran r = Run("--frames " + std::to_string(FRAMES) + " --video '" + path + "' --size " +
                          size + e.extra);
        if (e.codec == nullptr) {
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(OneLine(r)) << r.errors;
            EXPECT_NE(r.errors.find(e.says), std::string::npos) << r.errors;
            EXPECT_EQ(Listing(dir), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                         path + "'"),
                  std::string(e.codec) + "," + std::to_string(e.width) + "," +
                      std::to_string(e.height) + "," + std::to_string(FRAMES) + "\n");
        const std::string raw =
            Output("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
        EXPECT_EQ(raw.size(), static_cast<size_t>(e.width) * e.height * 3 * FRAMES);
        std::remove(path.c_str());
    }
}

// Under a limit on its address space (a real one: ulimit -v, as a user or a service manager
// sets it), a size whose recording needs more than the limit leaves is refused before anything
// is made, with one line giving both figures; the small sizes still record under it.
TEST_F(VideoLimits, SizeBeyondTheMemoryThereIsIsRefusedUpFront) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not fit such a limit";
    // About 4 GB, below every kind's estimate at 7680 x 4320 and far above its need at
    // 640 x 480 (x264's threads, 1.5 a processor, each take address space of their own).
    const Limits limit{0, 4000000 * KIB};
    for (const char* file : {"a.mkv", "a.mp4", "a.webm"}) {
        SCOPED_TRACE(file);
        const std::string path = dir + "/" + file;
        Ran r = Run("--frames 2 --video '" + path + "' --size 7680x4320", limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(OneLine(r)) << r.errors;
        EXPECT_NE(r.errors.find(" at 7680x4320 needs about "), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(" GB of memory; "), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(" GB is available\n"), std::string::npos) << r.errors;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{});
        r = Run("--frames 2 --video '" + path + "' --size 640x480", limit);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{file});
        std::remove(path.c_str());
    }
}

}  // namespace
