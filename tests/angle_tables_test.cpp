// The angle tables: rounded scaled values, the bits clamped, and a heap too small for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "display/display.h"
#include "driver/interrupt_services.h"
#include "mesh/mesh.h"
#include "platform/pc.h"
#include "platform/vpc/host.h"
#include "tests/mesh_fixture.h"

namespace {

// ---- Angle tables -----------------------------------------------------------------------------

TEST_F(MeshTest, AngleTablesHoldTheRoundedScaledValues) {
    EXPECT_EQ(AngleMask, 1023);
    // Two tables of 1,024 two-byte entries make 4,096 bytes, so the check also fails if anything
    // else is left on the heap.
    EXPECT_EQ(host::HeapInUse(), 2u * 2u * 1024u);
    struct {
        // One step is 1/1024 of a turn. Entry 1 is sin(0.00614) x 256 = 1.57, rounded to 2; entry
        // 530 lies 18 steps past half a turn, where the sine gives -28.2 and the cosine -254.4.
        int i, sine, cosine;
    } cases[] = {{0, 0, 256},   {1, 2, 256},    {2, 3, 256},      {64, 98, 237},  {128, 181, 181},
                 {256, 256, 0}, {512, 0, -256}, {530, -28, -254}, {768, -256, 0}, {1023, -2, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(SineTable[c.i], c.sine) << c.i;
        EXPECT_EQ(CosineTable[c.i], c.cosine) << c.i;
    }
    for (int i = 0; i < 1024; ++i) {
        // Cosine is sine a quarter turn (256 steps) ahead. The mask wraps the sum: i = 1000 gives
        // 1256, which becomes 232.
        EXPECT_EQ(CosineTable[i], SineTable[(i + 256) & AngleMask]) << i;
        EXPECT_GE(SineTable[i], -256);
        EXPECT_LE(SineTable[i], 256);
    }
}

// Every entry of every table size is the double computation's: sine and cosine of
// i pi / (n / 2), times 256, halves away from zero.
TEST(AngleTables, EveryEntryOfEverySizeEqualsTheDoubleComputation) {
    for (uint8_t bits = 1; bits <= 14; ++bits) {
        // The lambda captures nothing, so the bit count reaches it through a static variable; the
        // loop's own variable could not be used inside it.
        static uint8_t b;
        b = bits;
        host::Reset(host::Options{});
        ASSERT_EQ(host::Run([] { BuildAngleTables(b); }), 0) << int{bits};
        const uint32_t n = 1u << bits;
        const double half = static_cast<double>(n) / 2.0;
        for (uint32_t i = 0; i < n; ++i) {
            // Half the table spans pi: with one bit, n is 2, half is 1 and entry 1 stands at pi.
            const double angle = static_cast<double>(i) * std::numbers::pi / half;
            ASSERT_EQ(SineTable[i], static_cast<int16_t>(std::round(std::sin(angle) * 256.0)))
                << int{bits} << " " << i;
            ASSERT_EQ(CosineTable[i], static_cast<int16_t>(std::round(std::cos(angle) * 256.0)))
                << int{bits} << " " << i;
        }
    }
}

TEST(AngleTables, BitsAreClampedIntoOneToFourteen) {
    struct {
        uint8_t bits;
        uint32_t n;
    } cases[] = {{0, 2}, {1, 2}, {2, 4}, {13, 8192}, {14, 16384}, {15, 16384}, {200, 16384}};
    for (const auto& c : cases) {
        static uint8_t bits;
        bits = c.bits;
        // The heap count below must cover this case's two tables alone, so each case starts from a
        // reset host.
        host::Reset(host::Options{});
        ASSERT_EQ(host::Run([] { BuildAngleTables(bits); }), 0) << int{c.bits};
        EXPECT_EQ(AngleMask, c.n - 1) << int{c.bits};
        EXPECT_EQ(host::HeapInUse(), 2 * 2 * c.n) << int{c.bits};
        // With two entries, n / 4 is 0 and the index falls on angle 0, whose sine is 0; from four
        // entries up it is the quarter turn, the peak.
        EXPECT_EQ(SineTable[c.n / 4], c.n >= 4 ? 256 : 0) << int{c.bits};
        EXPECT_EQ(CosineTable[c.n / 2], -256) << int{c.bits};
        // Two entries have no quarter-turn step: the shift would be 0 and cosine would be compared
        // with sine at the same angle.
        for (uint32_t i = 0; c.n >= 4 && i < c.n; ++i) {
            ASSERT_EQ(CosineTable[i], SineTable[(i + c.n / 4) & AngleMask]) << int{c.bits};
        }
    }
    // Two steps to a turn: 0 and half a turn.
    host::Reset(host::Options{});
    ASSERT_EQ(host::Run([] { BuildAngleTables(0); }), 0);
    EXPECT_EQ(SineTable[0], 0);
    EXPECT_EQ(SineTable[1], 0);
    EXPECT_EQ(CosineTable[0], 256);
    EXPECT_EQ(CosineTable[1], -256);
}

TEST(AngleTables, AHeapTooSmallForEitherTableStopsWithError203) {
    // Nothing left for the sine table; room for the sine table but not for the cosine table.
    for (uint32_t limit : {100u, 2048u + 100u}) {
        host::Options options;
        // 2,148 bytes hold one 2,048-byte table and leave 100, too few for the second.
        options.heapLimit = limit;
        host::Reset(options);
        testing::internal::CaptureStdout();
        const int code = host::Run([] { BuildAngleTables(ANGLE_TABLE_BITS); });
        // This also ends the capture, so failures of the checks below are printed as usual.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 203) << limit;
        EXPECT_EQ(out.rfind("Runtime error 203 at ", 0), 0u) << out;
        // The letters only supply the length: the address may vary, but not its width.
        EXPECT_EQ(out.size(), std::string("Runtime error 203 at SSSS:OOOO.\n").size()) << out;
        EXPECT_EQ(out.back(), '\n');
    }
}

}  // namespace
