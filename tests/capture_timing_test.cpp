// kulvo-capture's timing: which of the intro's frames each frame of a video at a standard rate
// shows, and how many frames a stretch of seconds holds, against the same worked out here by
// walking the intro's frames one at a time in exact integers.
#include "tools/capture_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using capture::Rate;

// A frame lasts 51 ticks of 596 clocks at 1,193,182 Hz.
constexpr uint64_t CLOCKS = 51 * 596;
constexpr uint64_t HZ = 1193182;

__extension__ typedef unsigned __int128 Wide;

struct Standard {
    const char* text;
    uint64_t num, den;
};

const Standard RATES[] = {
    {"24", 24, 1}, {"25", 25, 1}, {"30", 30, 1},
    {"50", 50, 1}, {"60", 60, 1}, {"60000/1001", 60000, 1001},
};

// Over the first minute, output frame j (at j / R s) shows the intro frame whose span
// [k x CLOCKS / HZ, (k + 1) x CLOCKS / HZ) holds that moment.
TEST(StandardRates, EachOutputFrameShowsTheIntroFrameOnScreenThen) {
    for (const Standard& s : RATES) {
        SCOPED_TRACE(s.text);
        Rate rate;
        ASSERT_TRUE(capture::ParseRate(s.text, &rate));
        EXPECT_EQ(rate.num, s.num);
        EXPECT_EQ(rate.den, s.den);
        uint64_t k = 0;
        uint64_t outputs = 0;
        // j / R < 60 s: j x den < 60 x num.
        for (uint64_t j = 0; j * s.den < 60 * s.num; ++j) {
            // The moment j x den / num s against frame starts k x CLOCKS / HZ, both sides
            // multiplied by num x HZ.
            const Wide moment = Wide{j} * s.den * HZ;
            while (Wide{k + 1} * CLOCKS * s.num <= moment) ++k;
            ASSERT_EQ(capture::FrameShown(j, rate), k) << "output frame " << j;
            ++outputs;
        }
        // The last moment before the minute's end is in one of its last frames (of 2,356).
        EXPECT_LE(k, 2355u);
        EXPECT_GE(k, 2353u);
        // Its frames at the rate: every moment before the end of the 2,356th frame.
        uint64_t covering = 0;
        while (Wide{covering} * s.den * HZ < Wide{2356} * CLOCKS * s.num) ++covering;
        EXPECT_EQ(capture::OutputFrames(2356, rate), covering);
        EXPECT_GE(covering, outputs);
    }
}

TEST(StandardRates, TheIntroOwnRateShowsEveryFrameOnce) {
    const Rate own;
    for (uint64_t j = 0; j < 3000; ++j) ASSERT_EQ(capture::FrameShown(j, own), j);
    EXPECT_EQ(capture::OutputFrames(2356, own), 2356u);
}

TEST(StandardRates, OnlyRatesFromOneToAThousandAreTaken) {
    Rate rate;
    for (const char* bad : {"", "0", "0/1", "1/0", "1001", "1/2", "60/", "/1", "6O", "2002/2",
                            "-60", "60.0", "60000/1001/1", "1000001/1000000"}) {
        EXPECT_FALSE(capture::ParseRate(bad, &rate)) << bad;
    }
    for (const char* good : {"1", "1000", "1000000/1000", "30000/1001", "24000/1001"}) {
        EXPECT_TRUE(capture::ParseRate(good, &rate)) << good;
    }
}

// Every frame that begins within S seconds: frame k (from 0) begins at k x CLOCKS / HZ.
TEST(Seconds, EveryFrameThatBeginsWithinThem) {
    const struct {
        const char* text;
        uint64_t millis;
    } cases[] = {{"30", 30000}, {"60", 60000}, {"1", 1000},      {"0.001", 1},
                 {"2.5", 2500}, {"0.05", 50},  {"10.25", 10250}, {"25474", 25474000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t millis = 0;
        ASSERT_TRUE(capture::ParseSeconds(c.text, &millis));
        EXPECT_EQ(millis, c.millis);
        uint64_t frames = 0;
        while (Wide{frames} * CLOCKS * 1000 < Wide{millis} * HZ) ++frames;
        EXPECT_EQ(capture::FramesWithin(millis), frames);
    }
    EXPECT_EQ(capture::FramesWithin(30000), 1178u);
    EXPECT_EQ(capture::FramesWithin(60000), 2356u);
    uint64_t millis = 0;
    for (const char* bad : {"", ".5", "1.", "1.2345", "1,5", "-1", "1e3", "1.5s"}) {
        EXPECT_FALSE(capture::ParseSeconds(bad, &millis)) << bad;
    }
}

}  // namespace
