// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/codecs.h"
#include "image/defaults.h"

using namespace pelmora;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string Text(const std::array<std::uint8_t, 28>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

TEST(DefaultHeader, DecodesToTheFactoryGenericSetting)
{
    GenericSetting g;
    codec::DecodeGenericSetting(DefaultHeader.data(), g);
    EXPECT_EQ(g.FormatTag, 0xC7);
    EXPECT_EQ(g.FormatType, 6);
    EXPECT_EQ(g.ProductStringControl, 1);
    EXPECT_EQ(g.SerialNumberControl, 0);
    EXPECT_EQ(g.ManufacturerStringControl, 0);
    EXPECT_EQ(g.SelectorUnit, 1);
    EXPECT_EQ(g.MicBoostControl, 1);
    EXPECT_EQ(g.MicBoostDefault, 1);
    EXPECT_EQ(g.PlayVolumeDefault, 53);
    EXPECT_EQ(g.RecordVolumeDefault, 51);
    EXPECT_EQ(g.MixerVolumeDefault, 1);
    EXPECT_EQ(g.UsbVid, 0x0C76);
    EXPECT_EQ(g.UsbPid, 0x161B);
    EXPECT_EQ(g.SerialNumber, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(Text(g.ProductString), "USB PnP Audio Device");
    EXPECT_EQ(Text(g.ManufacturerString), "Marrowfen Audio Works Corp.");
    EXPECT_EQ(g.I2cAddress, 0x3A);
    EXPECT_EQ(g.EqBankIndex, 0x10);
    EXPECT_EQ(g.EqExtendEnable, 0);
    EXPECT_EQ(g.Flag8DBit1, 0);
    EXPECT_EQ(g.ExternalInitialEnable, 0);
    EXPECT_EQ(g.AdcHpfRChannel, 1);
    EXPECT_EQ(g.AdcHpfLChannel, 1);
    EXPECT_EQ(g.MaxPowerGain0, 59);
    EXPECT_EQ(g.MaxPowerGain1, 56);
    EXPECT_EQ(g.UserDefineInfo, (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DefaultHeader, HasTheFactoryBytes)
{
    // A few rows spelled out, the strings' zero padding and the last row.
    const Bytes row00 = {0xC7, 0x61, 0xFC, 0x17, 0x15, 0xC8, 0xC8, 0x3A, 0x3A, 0x3E, 0x7F, 0x80, 0x1A, 0x40, 0x3D, 0x07};
    const Bytes row80 = {0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x15, 0x74, 0x6F, 0x20, 0x0A, 0xAF, 0x05, 0x10, 0x10, 0x81};
    const Bytes rowF0 = {0xFF, 0x9F, 0x77, 0x77, 0x77, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(DefaultHeader.begin(), DefaultHeader.begin() + 16), row00);
    EXPECT_EQ(Bytes(DefaultHeader.begin() + 0x80, DefaultHeader.begin() + 0x90), row80);
    EXPECT_EQ(Bytes(DefaultHeader.begin() + 0xF0, DefaultHeader.end()), rowF0);
    EXPECT_EQ(DefaultHeader[0x22 + 20], 0);
    EXPECT_EQ(DefaultHeader[0x3D], 0);
    EXPECT_EQ(DefaultHeader[0x59], 0);
    EXPECT_EQ(Bytes(DefaultHeader.begin() + 0x5A, DefaultHeader.begin() + 0x60),
              (Bytes{0x00, 0x01, 0x01, 0x00, 0x18, 0xD7}));
}

TEST(DefaultHeader, DecodesToTheFactoryThreeDSetting)
{
    ThreeDSetting t;
    codec::DecodeThreeDSetting(DefaultHeader.data(), t);
    EXPECT_EQ(t, (ThreeDSetting{0, 1, 0xA, 3, 0xA, 3}));
}

TEST(GenericSetting, PlayVolume63PacksIntoBytes13To15)
{
    HeaderBytes h = DefaultHeader;
    GenericSetting g;
    codec::DecodeGenericSetting(h.data(), g);
    g.PlayVolumeDefault = 63;
    codec::EncodeGenericSetting(h.data(), g);
    EXPECT_EQ(Bytes(h.begin() + 13, h.begin() + 16), (Bytes{0xC0, 0x3F, 0x07}));
}

TEST(GenericSetting, EncodersCutWideValuesToTheirBitsAndKeepForeignBits)
{
    HeaderBytes h{};
    h.fill(0xFF);
    GenericSetting g;
    codec::DecodeGenericSetting(h.data(), g);
    g.FormatType = 0x15;     // 4 bits: 5
    g.I2cAddress = 0x81;     // 7 bits: 1
    g.EqBankIndex = 0x82;    // 7 bits: 2
    g.MaxPowerGain0 = 0x41;  // 6 bits: 1
    codec::EncodeGenericSetting(h.data(), g);
    EXPECT_EQ(h[1], 0x5F);   // bit 3 kept
    EXPECT_EQ(h[135], 0x03);  // bit 0 kept
    EXPECT_EQ(h[142], 0x82);  // bit 7 kept
    EXPECT_EQ(h[161], 0xC1);  // the 3D flags kept
}

TEST(EqBank, DefaultEncodesIntoAZeroedSlot)
{
    std::array<std::uint8_t, 16> slot{};
    codec::EncodeEqBank(slot.data(), DefaultEqBank);
    EXPECT_EQ(Bytes(slot.begin(), slot.end()),
              (Bytes{0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0xE4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}));
}

TEST(EqBank, Byte15TakesTheLowBitsOfTheSlotState)
{
    std::array<std::uint8_t, 16> slot{};
    slot[14] = 0x05;
    slot[15] = 0x80;
    EqBank bank;
    codec::DecodeEqBank(slot.data(), bank);
    codec::EncodeEqBank(slot.data(), bank);
    EXPECT_EQ(slot[15], 0x85);
}

TEST(EqBank, GainsAndFlagsRoundTrip)
{
    EqBank bank;
    bank.Gain = {0x123, 0xABC, 0xFFF, 0x001, 0x800};
    bank.EqBypass = 0;
    bank.ThreeDLedEnable = 1;
    bank.EqLedEnable = 0;
    bank.ThreeDEnable = 7;  // any non-zero sets the flag
    bank.SlotState = 0x12;
    bank.EqBankEnd = 0;
    std::array<std::uint8_t, 16> slot{};
    slot.fill(0xEE);
    codec::EncodeEqBank(slot.data(), bank);
    EXPECT_EQ(Bytes(slot.begin() + 8, slot.begin() + 14), Bytes(6, 0xEE));  // not interpreted, untouched
    EqBank back;
    codec::DecodeEqBank(slot.data(), back);
    bank.ThreeDEnable = 1;
    EXPECT_EQ(back, bank);
}

TEST(AgcIrBank, DefaultRecordsEncodeIntoAZeroedBlock)
{
    std::array<std::uint8_t, 32> block{};
    codec::EncodeAgcSetting(block.data(), DefaultAgcSetting);
    codec::EncodeAgcIrSetting(block.data(), DefaultAgcIrSetting);
    codec::WriteIrKeyCodes(block.data(), DefaultIrKeyCodes(0));
    const Bytes expected = {0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33, 0x00, 0x0C, 0x76, 0x16, 0x00,
                            0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF};
    EXPECT_EQ(Bytes(block.begin(), block.end()), expected);
}

TEST(AgcIrBank, Byte10IsReadWholeAndWrittenAsSixBits)
{
    std::array<std::uint8_t, 32> block{};
    block[10] = 0xF3;
    AgcSetting agc;
    codec::DecodeAgcSetting(block.data(), agc);
    EXPECT_EQ(agc.AgcAdcGain, 0xF3);
    codec::EncodeAgcSetting(block.data(), agc);
    EXPECT_EQ(block[10], 0x33);
}

TEST(AgcIrBank, IrSettingKeepsTheForeignBitsOfByte30AndWritesByte31)
{
    std::array<std::uint8_t, 32> block{};
    block[30] = 0xE8;  // bits 3, 5, 6, 7: not ours
    AgcIrSetting ir = DefaultAgcIrSetting;
    ir.IrMode = 3;
    ir.IrEnable = 1;
    ir.AgcSetEnable = 1;
    ir.IrGpoTogNum = 0x1A;  // 4 bits: A
    ir.IrGpoNum = 0x15;     // 4 bits: 5
    codec::EncodeAgcIrSetting(block.data(), ir);
    EXPECT_EQ(block[30], 0xFF);
    EXPECT_EQ(block[31], 0xFF);
    EXPECT_EQ(block[11], 0xA5);
    AgcIrSetting back = DefaultAgcIrSetting;
    back.TailCode = 0x11;  // written only: decoding leaves it
    codec::DecodeAgcIrSetting(block.data(), back);
    EXPECT_EQ(back.IrMode, 3);
    EXPECT_EQ(back.TailCode, 0x11);
}

TEST(IrKeyCodes, DefaultTablesPerMode)
{
    EXPECT_EQ(DefaultIrKeyCodes(0)[11], 0x00);
    EXPECT_EQ(DefaultIrKeyCodes(1)[11], 0x10);
    EXPECT_EQ(DefaultIrKeyCodes(3), DefaultIrKeyCodes(1));
    EXPECT_EQ(DefaultIrKeyCodes(2), DefaultIrKeyCodes(3));  // mode 2 shows as the 8-key mode
}

// Randomized round trips: decoding and encoding again leaves the bytes as
// they were, except where the layout itself says otherwise.
class RandomRoundTrip : public ::testing::Test {
protected:
    template <std::size_t N>
    std::array<std::uint8_t, N> RandomBytes()
    {
        std::array<std::uint8_t, N> bytes;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        return bytes;
    }
    std::mt19937 rng{20190916};
};

TEST_F(RandomRoundTrip, HeaderRecordsLeaveTheHeaderUnchanged)
{
    for (int i = 0; i < 2000; ++i) {
        const auto original = RandomBytes<256>();
        auto h = original;
        GenericSetting g;
        codec::DecodeGenericSetting(h.data(), g);
        codec::EncodeGenericSetting(h.data(), g);
        ThreeDSetting t;
        codec::DecodeThreeDSetting(h.data(), t);
        codec::EncodeThreeDSetting(h.data(), t);
        ASSERT_EQ(h, original) << "round " << i;
    }
}

TEST_F(RandomRoundTrip, EqSlotChangesOnlyTheLowBitsOfByte15)
{
    for (int i = 0; i < 2000; ++i) {
        const auto original = RandomBytes<16>();
        auto s = original;
        EqBank bank;
        codec::DecodeEqBank(s.data(), bank);
        codec::EncodeEqBank(s.data(), bank);
        auto expected = original;
        expected[15] = static_cast<std::uint8_t>((original[15] & 0x80) | (original[14] & 0x7F));
        ASSERT_EQ(s, expected) << "round " << i;
    }
}

TEST_F(RandomRoundTrip, AgcIrBankChangesOnlyByte10Bits6And7AndByte31)
{
    for (int i = 0; i < 2000; ++i) {
        const auto original = RandomBytes<32>();
        auto b = original;
        AgcIrSetting ir = DefaultAgcIrSetting;
        AgcSetting agc;
        IrKeyCodes keys;
        codec::DecodeAgcIrSetting(b.data(), ir);
        codec::DecodeAgcSetting(b.data(), agc);
        codec::ReadIrKeyCodes(b.data(), keys);
        codec::EncodeAgcIrSetting(b.data(), ir);
        codec::EncodeAgcSetting(b.data(), agc);
        codec::WriteIrKeyCodes(b.data(), keys);
        auto expected = original;
        expected[10] &= 0x3F;
        expected[31] = 0xFF;
        ASSERT_EQ(b, expected) << "round " << i;
    }
}

}  // namespace
