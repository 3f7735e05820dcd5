// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "device/report_descriptor.h"

using namespace pelmora;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A vendor-defined interface with one 8-byte input and one 8-byte output
// report and no report IDs, as small HID gadgets and audio chips use.
const Bytes kVendorEightBytes = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// The boot keyboard: 8 input bytes (modifiers, reserved, six keys) and the
// 5 LED bits padded to one output byte.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// A wheel mouse: 3 buttons + 5 padding bits, X, Y, wheel; nothing to output.
const Bytes kWheelMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03,
    0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03,
    0x81, 0x06, 0xC0, 0xC0,
};

// The HID interface of a USB headset: consumer keys on report 1 (1 byte in),
// a vendor status on report 2 (4 bytes in), vendor commands on reports 3
// (15 bytes out) and 4 (3 bytes out), and a feature report that does not
// count towards the input and output lengths.
const Bytes kHeadsetWithReportIds = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x09, 0xE9, 0x09, 0xEA, 0x09, 0xE2, 0x09, 0xCD,
    0x09, 0xB5, 0x09, 0xB6, 0x75, 0x01, 0x95, 0x06, 0x81, 0x02, 0x95, 0x02, 0x81, 0x01,
    0x85, 0x02, 0x06, 0x00, 0xFF, 0x09, 0x01, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
    0x85, 0x03, 0x09, 0x02, 0x95, 0x0F, 0x91, 0x02,
    0x85, 0x04, 0x09, 0x03, 0x95, 0x03, 0x91, 0x02,
    0x85, 0x05, 0x09, 0x04, 0x95, 0x40, 0xB1, 0x02,
    0xC0,
};

// Push/Pop restore the report size; a long item is skipped; a 4-byte Report
// Count; 12 output bits round up to 2 bytes.
const Bytes kPushPopLongItem = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x75, 0x08, 0xA4,              // Report Size (8), Push
    0x75, 0x01, 0x97, 0x0C, 0, 0, 0,  // Report Size (1), Report Count (12, 4 data bytes)
    0x91, 0x02,                    // Output: 12 bits
    0xB4,                          // Pop: Report Size 8, Report Count unset (0)
    0xFE, 0x03, 0x10, 0xAA, 0xBB, 0xCC,  // a long item with 3 data bytes
    0x95, 0x05, 0x81, 0x02,        // Input: 5 x 8 bits
    0xC0,
};

struct GoodCase {
    const char* name;
    const Bytes& descriptor;
    ReportLengths expected;
};
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodDescriptor : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodDescriptor, LengthsAreTheLargestReportPlusTheIdByte)
{
    const auto lengths = ParseReportDescriptor(GetParam().descriptor);
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(*lengths, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(RealWorld, GoodDescriptor,
    ::testing::Values(GoodCase{"VendorEightBytes", kVendorEightBytes, {9, 9, false}},
                      GoodCase{"BootKeyboard", kBootKeyboard, {2, 9, false}},
                      GoodCase{"WheelMouse", kWheelMouse, {0, 5, false}},
                      GoodCase{"HeadsetWithReportIds", kHeadsetWithReportIds, {16, 5, true}},
                      GoodCase{"PushPopLongItem", kPushPopLongItem, {3, 6, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, EmptyDescriptorHasNoReports)
{
    EXPECT_EQ(ParseReportDescriptor({}), (ReportLengths{0, 0, false}));
}

// 12288 + 4095 bytes is the longest report the kernel takes; one byte more is refused.
TEST(ReportDescriptor, LongestReportIsAcceptedAndOneByteMoreIsNot)
{
    const Bytes longest = {0x75, 0x08, 0x96, 0x00, 0x30, 0x81, 0x02, 0x96, 0xFF, 0x0F, 0x81, 0x02};
    EXPECT_EQ(ParseReportDescriptor(longest), (ReportLengths{0, 16384, false}));
    Bytes tooLong = longest;
    tooLong[8] = 0x00;
    tooLong[9] = 0x10;  // 4096
    EXPECT_EQ(ParseReportDescriptor(tooLong), std::nullopt);
}

struct BadCase {
    const char* name;
    Bytes descriptor;
};
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadDescriptor : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptor, IsRefused)
{
    EXPECT_EQ(ParseReportDescriptor(GetParam().descriptor), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Malformed, BadDescriptor,
    ::testing::Values(BadCase{"TruncatedShortItem", {0x75, 0x08, 0x96, 0x08}},
                      BadCase{"TruncatedFourByteItem", {0x97, 0x01, 0x00, 0x00}},
                      BadCase{"TruncatedLongItemHeader", {0xFE, 0x05}},
                      BadCase{"TruncatedLongItemData", {0xFE, 0x05, 0x10, 0x01, 0x02}},
                      BadCase{"PopWithoutPush", {0x75, 0x08, 0xB4}},
                      BadCase{"PushFiveDeep", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}},
                      BadCase{"ReportIdZero", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
                      BadCase{"ReportIdTooLarge", {0x86, 0x00, 0x01}},
                      BadCase{"ReportSizeAbove256", {0x76, 0x01, 0x01}},
                      BadCase{"ReportCountAbove12288", {0x96, 0x01, 0x30}},
                      BadCase{"FieldBeyondLongestReport", {0x75, 0xFF, 0x96, 0x00, 0x30, 0x91, 0x02, 0x91, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

// A report's bits add up over its fields, separately for each report ID.
TEST(ReportDescriptor, FieldsAddUpPerReportId)
{
    const Bytes descriptor = {
        0x75, 0x08, 0x95, 0x02,
        0x85, 0x01, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02,  // report 1: 6 bytes in
        0x85, 0x02, 0x95, 0x05, 0x81, 0x02,              // report 2: 5 bytes in
        0x85, 0x01, 0x81, 0x02,                          // report 1 again: 11 bytes in total
    };
    EXPECT_EQ(ParseReportDescriptor(descriptor), (ReportLengths{0, 12, true}));
}

}  // namespace
