// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "image/defaults.h"
#include "image/field_edit.h"
#include "support/recording_services.h"

using namespace pelmora;

namespace {

// Drives the path a field edit takes from text to image bytes: FindField resolves the path,
// ParseFieldValue turns the text into a value and SetFieldThroughModel stores it in the model. Set
// chains the three and stops at the first refusal, so a test compares one string. The constructor
// leaves an image that still lacks the banks some paths need; AddBanks supplies them, and it has
// to run before those edits. The last test parses numbers without a model.
class FieldEdit : public ::testing::Test {
protected:
    FieldEdit() : model(services)
    {
        model.ResetToDefaultImage();
        model.SetEepromType(1);
        model.ScanBankChain();
    }
    void AddBanks()
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
        ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    }
    // Sets path=text; the error, or "" when it was set.
    std::string Set(const char* path, const char* text)
    {
        std::string why;
        const auto field = FindField(path, &why);
        if (!field)
            return why;
        const auto value = ParseFieldValue(*field, text, why);
        if (!value)
            return why;
        // Of the three steps only this one gets the model, so a refusal such as "no AGC/IR bank"
        // can come from here alone.
        return SetFieldThroughModel(model, *value, why) ? "" : why;
    }

    // Declared before the model, which is constructed from it: members are initialised in
    // declaration order.
    test::RecordingServices services;
    ImageModel model;
};

TEST_F(FieldEdit, ValuesLandWhereThePagesPutThem)
{
    AddBanks();
    struct Case {
        const char* path;
        const char* value;
        unsigned offset;
        std::vector<std::uint8_t> bytes;
    };
    const unsigned agcIr = model.AgcIrBankOffset(), eq = model.EqRegionOffset();
    // The cases share one model and run in order, so each edit lands on top of the earlier ones.
    // Where a field fills part of a byte, the expected byte holds its neighbours' bits too: IrMode
    // 3 is stored one bit up as 0x06, and Gain[1] 0xabc puts its C in the high half of the first
    // byte (0xC4) and AB in the next.
    const Case cases[] = {
        {"header.UsbPid", "0x1234", 26, {0x34, 0x12}},
        {"header.PlayVolumeDefault", "63", 13, {0xC0, 0x3F, 0x07}},
        {"header.ProductString", "Board 7", 34, {'B', 'o', 'a', 'r', 'd', ' ', '7', 0, 0}},
        {"header.SerialNumber", "0123456789ab", 28, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}},
        {"header.SerialNumberControl", "on", 1, {0x63}},
        {"three_d.RightBeta", "9", 232, {0xA9}},
        {"i2c_bank[0].InitRegData[1]", "0x5a", 256 + 3, {0x5A}},
        {"i2c_bank[0].SlaveAddress", "0x7f", 256 + 31, {0x7F}},
        {"agc_ir.IrMode", "3", agcIr + 30, {0x06}},
        {"agc_ir.IrKeyCodes[0]", "0x42", agcIr + 14, {0x42}},
        {"agc.AgcHoldMax", "0x3ff", agcIr + 4, {0xFF, 0xFF}},
        {"eq_bank[0].Gain[1]", "0xabc", eq + 1, {0xC4, 0xAB}},
        {"eq_bank[0].EqBankEnd", "false", eq + 15, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "=" + c.value);
        EXPECT_EQ(Set(c.path, c.value), "");
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), model.RomImage().begin() + c.offset));
    }
}

TEST_F(FieldEdit, TheAgcIrRecordIsWrittenAsThePageWritesIt)
{
    AddBanks();
    const unsigned bank = model.AgcIrBankOffset();
    model.EditableRomImage()[bank + 31] = 0x80;  // a tail code of 0 in the image
    EXPECT_EQ(Set("agc_ir.IrEnable", "true"), "");
    EXPECT_EQ(model.RomImage()[bank + 31], 0xFF);  // the record's defaults: 0x7f and the end flag
}

// Without banks at first, each refused edit must leave the whole image equal to the copy taken
// before the loop.
TEST_F(FieldEdit, RefusalsNameTheReason)
{
    struct Case {
        const char* path;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"header.PlayVolumeDefault", "0", "out of range (1..63)"},
        {"header.PlayVolumeDefault", "64", "out of range (1..63)"},
        {"agc_ir.IrMode", "2", "out of range (0, 1 or 3)"},
        {"header.UsbPid", "0x10000", "out of range (0x0000..0xffff)"},
        {"header.UsbPid", "12ab", "expected a number"},
        {"header.MicBoostControl", "maybe", "expected true or false"},
        {"header.SerialNumber", "0123", "expected 12 hex digits"},
        {"header.ProductString", "this text is longer than 28 chars", "at most 28 characters"},
        {"header.ProductString", "caf\xc3\xa9", "printable ASCII"},
        {"header.ExternalInitialEnable", "true", "no page edits this field"},
        {"agc.AgcMax", "1", "no AGC/IR bank"},
        {"i2c_bank[0].SlaveAddress", "1", "no I2C initial bank 0"},
        {"eq_bank[3].Gain[0]", "1", "no EQ slot 3"},
    };
    const RomImageBytes before = model.RomImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "=" + c.value);
        const std::string error = Set(c.path, c.value);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(model.RomImage(), before);
    }
    // With the banks there, an agc path gets as far as storing: 0x40 is one past the limit, 0x3f
    // is the limit itself.
    AddBanks();
    EXPECT_NE(Set("agc.AgcAdcGain", "0x40").find("out of range (0x00..0x3f)"), std::string::npos);
    EXPECT_EQ(Set("agc.AgcAdcGain", "0x3f"), "");
}

TEST(ParseFieldValue, NumbersAsAConfigWritesThem)
{
    const FieldPath path = *FindField("header.UsbPid");
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // A prefix needs digits after it, and an underscore may only stand singly between digits:
    // "1_000" is 1000, while "1__0" and "_1" are refused.
    const Case cases[] = {{"0x1a", 0x1A}, {"0X1A", 0x1A}, {"26", 26}, {"0b11", 3}, {"0o17", 15}, {"1_000", 1000},
                          {"", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt}, {"1__0", std::nullopt},
                          {"_1", std::nullopt}, {"0z1", std::nullopt}};
    for (const Case& c : cases) {
        std::string why;
        const auto value = ParseFieldValue(path, c.text, why);
        EXPECT_EQ(value ? std::optional(value->number) : std::nullopt, c.value) << c.text;
    }
}

}  // namespace
