// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "image/defaults.h"
#include "image/track_scales.h"

using namespace pelmora;

namespace {

// Checks the arithmetic between bar positions and register values, without any window or device.
// The gain scale is tested in each direction at chosen marks and then as a round trip over all
// 12-bit gains, because several gains share one position. The rest covers the packing of gains, EQ
// switches and 3D coefficients into register bytes.
struct GainCase {
    int position;
    std::uint16_t gain;
};
void PrintTo(const GainCase& c, std::ostream* os) { *os << "position " << c.position; }

class PositionToGainTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(PositionToGainTest, GivesTheGainOfThePosition)
{
    EXPECT_EQ(PositionToGain(GetParam().position), GetParam().gain);
}

// The scale has two slopes. From 1024 on, the gain is 2048 - position; below, it is 3 * (1365 -
// position), so 1023 gives 1026 (0x402) and 683 gives 2046 (0x7FE).
INSTANTIATE_TEST_SUITE_P(Marks, PositionToGainTest,
                         ::testing::Values(GainCase{0, 0xFFF}, GainCase{2048, 0x000}, GainCase{1024, 0x400},
                                           GainCase{1023, 0x402}, GainCase{1025, 0x3FF}, GainCase{683, 0x7FE},
                                           GainCase{1, 0xFFC}, GainCase{2047, 0x001}));

TEST(GainToPosition, PlacesTheMarksOfTheScale)
{
    EXPECT_EQ(GainToPosition(0xFFF), 0);
    EXPECT_EQ(GainToPosition(0x400), 1024);
    EXPECT_EQ(GainToPosition(0), 2048);
    // 2048 / 3 rounds down to 682, and 1365 - 682 = 683.
    EXPECT_EQ(GainToPosition(0x800), 683);
    EXPECT_EQ(GainToPosition(0x402), 1023);
    EXPECT_EQ(GainToPosition(0xFFFF), 0);  // wider than 12 bits stays on the bar
}

// Every 12-bit gain, shown on the bar and read back: up to 0x400 it is
// unchanged; above, the largest multiple of 3 not above it, except 0x401.
TEST(GainRoundTrip, KeepsSmallGainsAndRoundsLargeOnesToMultiplesOfThree)
{
    for (int g = 0; g <= 0xFFF; ++g) {
        const auto gain = static_cast<std::uint16_t>(g);
        const std::uint16_t back = PositionToGain(GainToPosition(gain));
        std::uint16_t expected = gain;
        // No position gives 0x401: the scale steps from 0x402 straight to 0x400. Rounding to a
        // multiple of 3 would give 0x3FF.
        if (g == 0x401)
            expected = 0x400;
        else if (g > 0x400)
            expected = static_cast<std::uint16_t>(g - g % 3);
        ASSERT_EQ(back, expected) << std::hex << g;
        ASSERT_GE(GainToPosition(gain), 0);
        ASSERT_LE(GainToPosition(gain), kGainBarMax);
    }
}

TEST(GainRegisters, SplitTheGainIntoLowByteAndHighNibble)
{
    EXPECT_EQ(GainLowByte(0xABC), 0xBC);
    EXPECT_EQ(GainHighNibble(0xABC), 0x0A);
    EXPECT_EQ(GainHighNibble(0x400), 0x04);
}

TEST(EqSwitchBits, FollowByteSevenOfASlot)
{
    EXPECT_EQ(EqSwitchBits(DefaultEqBank), 0xE0);  // bypass, EQ LED, 3D LED
    // All fields start at zero, so each switch shows its bit alone.
    EqBank bank{};
    bank.ThreeDEnable = 1;
    EXPECT_EQ(EqSwitchBits(bank), 0x10);
    bank.ThreeDEnable = 0;
    bank.ThreeDLedEnable = 7;  // any non-zero value is on
    EXPECT_EQ(EqSwitchBits(bank), 0x20);
}

TEST(ThreeDScales, LeftBarsAreReversedRightBarsDirect)
{
    for (int p = 0; p <= kCoefficientMax; ++p) {
        EXPECT_EQ(LeftValueAt(p), 15 - p);
        EXPECT_EQ(LeftPositionOf(LeftValueAt(p)), p);
        EXPECT_EQ(RightValueAt(p), p);
        EXPECT_EQ(RightPositionOf(RightValueAt(p)), p);
    }
    EXPECT_EQ(LeftPositionOf(10), 5);
    EXPECT_EQ(LeftPositionOf(3), 12);
}

TEST(ThreeDScales, CouplingCopiesOrMirrors)
{
    EXPECT_EQ(CoupledValue(15, false), 15);
    EXPECT_EQ(CoupledValue(15, true), 0);
    EXPECT_EQ(CoupledValue(4, true), 11);
}

TEST(ThreeDScales, CoefficientByteIsAlphaHighBetaLow)
{
    EXPECT_EQ(CoefficientByte(0xA, 3), 0xA3);
    EXPECT_EQ(CoefficientByte(0xF, 3), 0xF3);
    // Unmasked, bit 4 of 0x12 would spill into alpha's nibble.
    EXPECT_EQ(CoefficientByte(0x1F, 0x12), 0xF2);  // four bits each
}

}  // namespace
