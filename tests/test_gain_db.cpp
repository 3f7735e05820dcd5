// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "image/field_table.h"
#include "image/gain_db.h"

using namespace pelmora;

namespace {

struct DbCase {
    std::uint16_t gain;
    const char* text;
};

// The scale's marks, the ends and the gains either side of unity, whose
// rounding must keep the side they lie on.
TEST(GainDbText, ShowsOneDecimalWithSignAndUnit)
{
    const DbCase cases[] = {
        {0x000, "-inf"},      {0x001, "-60.2 dB"},  {0x100, "-12.0 dB"}, {0x200, "-6.0 dB"},
        {0x123, "-10.9 dB"},  {0x3FF, "-0.0 dB"},   {0x400, "0.0 dB"},   {0x401, "+0.0 dB"},
        {0x48D, "+1.1 dB"},   {0x7FE, "+6.0 dB"},   {0x800, "+6.0 dB"},  {0xABC, "+8.6 dB"},
        {0xFFF, "+12.0 dB"},
    };
    for (const DbCase& c : cases)
        EXPECT_EQ(GainDbText(c.gain), c.text) << std::hex << c.gain;
}

TEST(GainDb, IsTwentyLogTenOfTheGainOverUnity)
{
    EXPECT_TRUE(std::isinf(GainDb(0)) && GainDb(0) < 0);
    EXPECT_DOUBLE_EQ(GainDb(0x400), 0.0);
    EXPECT_NEAR(GainDb(0x800), 6.0206, 1e-4);
    EXPECT_NEAR(GainDb(0x200), -6.0206, 1e-4);
    // Rising with the gain over the whole 12-bit range.
    for (int g = 2; g <= 0xFFF; ++g)
        ASSERT_GT(GainDb(static_cast<std::uint16_t>(g)), GainDb(static_cast<std::uint16_t>(g - 1))) << g;
}

// Only the EQ gains have a readout of their own; every other number shows
// as a config shows it.
TEST(FieldReadout, GivesDecibelsForTheEqGainsOnly)
{
    int gains = 0;
    for (const FieldDef& field : FieldTable()) {
        const std::string readout = FieldReadout(field, 0x800);
        if (field.section == FieldSection::EqBank && field.name == "Gain") {
            ++gains;
            EXPECT_EQ(readout, "+6.0 dB") << FieldName(field);
            EXPECT_EQ(FieldReadout(field, 0), "-inf");
        } else {
            EXPECT_EQ(readout, "") << SectionName(field.section) << "." << FieldName(field);
        }
    }
    EXPECT_EQ(gains, 5);
}

}  // namespace
