// SPDX-License-Identifier: MIT
#include "image/codecs.h"

#include <algorithm>

#include "image/header_layout.h"

namespace pelmora::codec {

namespace {

using u8 = std::uint8_t;

std::int32_t Bit(u8 byte, int bit) { return (byte >> bit) & 1; }

// Sets or clears one bit of a byte; any non-zero flag counts as set.
void PutBit(u8& byte, int bit, std::int32_t flag)
{
    // The complement is taken at int width and the cast drops the upper bits, leaving the other
    // seven bits of the byte as they were.
    byte = static_cast<u8>(flag ? (byte | (1u << bit)) : (byte & ~(1u << bit)));
}

// Replaces the bits of mask with value (already shifted into place).
void PutBits(u8& byte, unsigned mask, unsigned value)
{
    byte = static_cast<u8>((byte & ~mask) | (value & mask));
}

}  // namespace

using namespace header;

void DecodeGenericSetting(const u8* h, GenericSetting& out)
{
    out.FormatTag = h[kFormatTag];
    out.FormatType = h[kFormatFlags] >> 4;
    out.ProductStringControl = Bit(h[kFormatFlags], 0);
    out.SerialNumberControl = Bit(h[kFormatFlags], 1);
    out.ManufacturerStringControl = Bit(h[kFormatFlags], 2);
    out.SelectorUnit = Bit(h[kAudioFlags], 3);
    out.MicBoostControl = Bit(h[kAudioFlags], 4);
    out.MicBoostDefault = Bit(h[kAudioFlags], 5);
    // Three 6-bit volumes sit in bits 6-23 of a little-endian 24-bit word. Bytes 40 31 08 make
    // 0x083140, which gives play 5, record 3 and mixer 2. Bits 0-5 are not decoded.
    const unsigned w = h[kVolumes] | (h[kVolumes + 1] << 8) | (h[kVolumes + 2] << 16);
    out.PlayVolumeDefault = (w >> 6) & 0x3F;
    out.RecordVolumeDefault = (w >> 12) & 0x3F;
    out.MixerVolumeDefault = (w >> 18) & 0x3F;
    out.UsbVid = static_cast<std::uint16_t>(h[kUsbVid] | (h[kUsbVid + 1] << 8));
    out.UsbPid = static_cast<std::uint16_t>(h[kUsbPid] | (h[kUsbPid + 1] << 8));
    std::copy_n(h + kSerialNumber, out.SerialNumber.size(), out.SerialNumber.begin());
    std::copy_n(h + kProductString, out.ProductString.size(), out.ProductString.begin());
    std::copy_n(h + kManufacturerString, out.ManufacturerString.size(), out.ManufacturerString.begin());
    out.I2cAddress = h[kI2cAddress] >> 1;
    out.EqExtendEnable = Bit(h[kEqFlags], 0);
    out.Flag8DBit1 = Bit(h[kEqFlags], 1);
    out.EqBankIndex = h[kEqBankIndex] & 0x7F;
    out.ExternalInitialEnable = Bit(h[kChainFlags], 4);
    out.AdcHpfRChannel = Bit(h[kAdcHighPass], 3);
    out.AdcHpfLChannel = Bit(h[kAdcHighPass], 4);
    // Bits 6 and 7 of this byte belong to the 3D setting and are read by DecodeThreeDSetting.
    out.MaxPowerGain0 = h[kPowerGain0] & 0x3F;
    out.MaxPowerGain1 = h[kPowerGain1] & 0x3F;
    std::copy_n(h + kUserDefineInfo, out.UserDefineInfo.size(), out.UserDefineInfo.begin());
}

// This edits a header in place: h must already hold the current bytes, because the PutBit and
// PutBits calls keep the bits no field here names, such as bit 3 of kFormatFlags. Encoding into an
// uninitialised buffer would leave those bits undefined.
void EncodeGenericSetting(u8* h, const GenericSetting& in)
{
    h[kFormatTag] = in.FormatTag;
    PutBits(h[kFormatFlags], 0xF0, in.FormatType << 4);
    PutBit(h[kFormatFlags], 0, in.ProductStringControl);
    PutBit(h[kFormatFlags], 1, in.SerialNumberControl);
    PutBit(h[kFormatFlags], 2, in.ManufacturerStringControl);
    PutBit(h[kAudioFlags], 3, in.SelectorUnit);
    PutBit(h[kAudioFlags], 4, in.MicBoostControl);
    PutBit(h[kAudioFlags], 5, in.MicBoostDefault);
    // Play and record volume each straddle a byte boundary, so each is written in two parts. A
    // play volume of 0x2D puts its low two bits into bits 6-7 (0x40) and 0x2D >> 2 = 0x0B into the
    // low half of the next byte. The masks cut off anything above six bits.
    PutBits(h[kVolumes], 0xC0, in.PlayVolumeDefault << 6);
    PutBits(h[kVolumes + 1], 0x0F, in.PlayVolumeDefault >> 2);
    PutBits(h[kVolumes + 1], 0xF0, in.RecordVolumeDefault << 4);
    PutBits(h[kVolumes + 2], 0x03, in.RecordVolumeDefault >> 4);
    PutBits(h[kVolumes + 2], 0xFC, in.MixerVolumeDefault << 2);
    h[kUsbVid] = in.UsbVid & 0xFF;
    h[kUsbVid + 1] = in.UsbVid >> 8;
    h[kUsbPid] = in.UsbPid & 0xFF;
    h[kUsbPid + 1] = in.UsbPid >> 8;
    std::copy(in.SerialNumber.begin(), in.SerialNumber.end(), h + kSerialNumber);
    std::copy(in.ProductString.begin(), in.ProductString.end(), h + kProductString);
    std::copy(in.ManufacturerString.begin(), in.ManufacturerString.end(), h + kManufacturerString);
    // The address takes the upper seven bits; bit 0 keeps what the header had.
    PutBits(h[kI2cAddress], 0xFE, in.I2cAddress << 1);
    PutBit(h[kEqFlags], 0, in.EqExtendEnable);
    PutBit(h[kEqFlags], 1, in.Flag8DBit1);
    PutBits(h[kEqBankIndex], 0x7F, in.EqBankIndex);
    PutBit(h[kChainFlags], 4, in.ExternalInitialEnable);
    PutBit(h[kAdcHighPass], 3, in.AdcHpfRChannel);
    PutBit(h[kAdcHighPass], 4, in.AdcHpfLChannel);
    // The mask spares the two 3D bits, so this encoder and EncodeThreeDSetting can run in either
    // order without undoing each other in this byte.
    PutBits(h[kPowerGain0], 0x3F, in.MaxPowerGain0);
    PutBits(h[kPowerGain1], 0x3F, in.MaxPowerGain1);
    std::copy(in.UserDefineInfo.begin(), in.UserDefineInfo.end(), h + kUserDefineInfo);
}

void DecodeThreeDSetting(const u8* h, ThreeDSetting& out)
{
    out.FlagA1Bit7 = Bit(h[kPowerGain0], 7);
    out.Fbm = Bit(h[kPowerGain0], 6);
    out.LeftAlpha = h[kThreeDLeft] >> 4;
    out.LeftBeta = h[kThreeDLeft] & 0x0F;
    out.RightAlpha = h[kThreeDRight] >> 4;
    out.RightBeta = h[kThreeDRight] & 0x0F;
}

void EncodeThreeDSetting(u8* h, const ThreeDSetting& in)
{
    PutBit(h[kPowerGain0], 7, in.FlagA1Bit7);
    PutBit(h[kPowerGain0], 6, in.Fbm);
    // Each half is cut to four bits, so an oversized alpha cannot carry further and an oversized
    // beta cannot spill into alpha: alpha 0x1A is stored as 0xA.
    h[kThreeDLeft] = static_cast<u8>(((in.LeftAlpha << 4) & 0xFF) | (in.LeftBeta & 0x0F));
    h[kThreeDRight] = static_cast<u8>(((in.RightAlpha << 4) & 0xFF) | (in.RightBeta & 0x0F));
}

void DecodeEqBank(const u8* s, EqBank& out)
{
    // Two 12-bit gains share three bytes, low byte first. Bytes 23 61 45 make 0x456123, so Gain[0]
    // is 0x123 and Gain[1] is 0x456. The fifth gain has s[6] and the low half of s[7]; the high
    // half of s[7] holds four flags.
    const unsigned w01 = s[0] | (s[1] << 8) | (s[2] << 16);
    const unsigned w23 = s[3] | (s[4] << 8) | (s[5] << 16);
    const unsigned w4 = s[6] | (s[7] << 8);
    out.Gain = {static_cast<std::uint16_t>(w01 & 0xFFF), static_cast<std::uint16_t>(w01 >> 12),
                static_cast<std::uint16_t>(w23 & 0xFFF), static_cast<std::uint16_t>(w23 >> 12),
                static_cast<std::uint16_t>(w4 & 0xFFF)};
    out.ThreeDEnable = Bit(s[7], 4);
    out.ThreeDLedEnable = Bit(s[7], 5);
    out.EqLedEnable = Bit(s[7], 6);
    out.EqBypass = Bit(s[7], 7);
    out.SlotState = s[14];
    out.EqBankEnd = Bit(s[15], 7);
}

void EncodeEqBank(u8* s, const EqBank& in)
{
    const auto pack = [](u8* p, unsigned lo, unsigned hi) {
        // This is the inverse of the split in DecodeEqBank: 0x123 and 0x456 become 23 61 45. The
        // middle byte takes the top four bits of lo and the bottom four of hi.
        p[0] = lo & 0xFF;
        p[1] = static_cast<u8>(((lo >> 8) & 0x0F) | ((hi & 0x0F) << 4));
        p[2] = (hi >> 4) & 0xFF;
    };
    pack(s, in.Gain[0], in.Gain[1]);
    pack(s + 3, in.Gain[2], in.Gain[3]);
    s[6] = in.Gain[4] & 0xFF;
    // This plain assignment clears the upper half of the byte, so it must come before the four
    // PutBit calls or it would erase their flags.
    s[7] = (in.Gain[4] >> 8) & 0x0F;
    PutBit(s[7], 4, in.ThreeDEnable);
    PutBit(s[7], 5, in.ThreeDLedEnable);
    PutBit(s[7], 6, in.EqLedEnable);
    PutBit(s[7], 7, in.EqBypass);
    // Bytes 8-13 of the slot are neither read nor written by this pair of functions, so they keep
    // what the image holds.
    s[14] = in.SlotState;
    // Bits 0-6 of byte 15 take the slot state's low bits; the chip ignores them.
    s[15] = static_cast<u8>((in.SlotState & 0x7F) | (in.EqBankEnd ? 0x80 : 0));
}

// One bank is shared by three pairs of functions: the AGC fields use bytes 0-10, this record bytes
// 11-13, 30 and 31, and the key codes bytes 14-29. None writes another's bytes, so the order of
// encoding does not matter.
void DecodeAgcIrSetting(const u8* b, AgcIrSetting& out)
{
    out.IrGpoTogNum = b[11] >> 4;
    out.IrGpoNum = b[11] & 0x0F;
    out.IrCustomCode0 = b[12];
    out.IrCustomCode1 = b[13];
    out.AgcSetEnable = Bit(b[30], 4);
    // A byte 30 of 0x15 reads as IrEnable 1, IrMode 2 and AgcSetEnable 1.
    out.IrMode = (b[30] >> 1) & 3;
    out.IrEnable = Bit(b[30], 0);
    // TailCode and ChainEnd are written only: the record keeps what it holds.
}

void EncodeAgcIrSetting(u8* b, const AgcIrSetting& in)
{
    b[11] = static_cast<u8>(((in.IrGpoTogNum << 4) & 0xFF) | (in.IrGpoNum & 0x0F));
    b[12] = in.IrCustomCode0;
    b[13] = in.IrCustomCode1;
    // Byte 30 is changed bit by bit, so its bits 3 and 5-7 survive an encode.
    PutBits(b[30], 0x06, in.IrMode << 1);
    PutBit(b[30], 0, in.IrEnable);
    PutBit(b[30], 4, in.AgcSetEnable);
    // This byte is replaced whole from the record. Decoding does not fill TailCode or ChainEnd, so
    // the caller must have both right before encoding.
    b[31] = static_cast<u8>((in.TailCode & 0x7F) | (in.ChainEnd ? 0x80 : 0));
}

void DecodeAgcSetting(const u8* b, AgcSetting& out)
{
    out.AgcEnMode = Bit(b[0], 7);
    out.AgcMaxMode = Bit(b[0], 6);
    out.AgcMax = b[0] & 0x3F;
    out.AgcAdGainMode = Bit(b[1], 7);
    out.AgcAdGainBoost = Bit(b[1], 6);
    out.AgcErr = b[1] & 0x3F;
    out.AgcVad = b[2];
    out.VadMode = b[3] >> 6;
    out.VadMuteMode = Bit(b[3], 5);
    out.AgcTax = b[3] & 0x1F;
    // The hold times are 10 bits wide, with their top two bits in the low end of the byte that
    // also holds a 6-bit gain. Bytes 2C 0D give AgcHoldMax 0x12C (300) and AgcGainMax 3.
    out.AgcHoldMax = static_cast<std::uint16_t>(b[4] | ((b[5] & 3) << 8));
    out.AgcGainMax = b[5] >> 2;
    out.AgcHoldMin = static_cast<std::uint16_t>(b[6] | ((b[7] & 3) << 8));
    out.AgcGainDef = b[7] >> 2;
    out.AgcActUpStep = b[8];
    out.AgcActDnStep = b[9];
    out.AgcAdcGain = b[10];  // read whole; written back as 6 bits
}

// Unlike the header encoder, this one builds bytes 0-10 entirely from the record, so nothing of
// their old contents remains.
void EncodeAgcSetting(u8* b, const AgcSetting& in)
{
    const auto flags = [](std::int32_t hi, std::int32_t lo) {
        return static_cast<unsigned>((hi ? 0x80 : 0) | (lo ? 0x40 : 0));
    };
    b[0] = static_cast<u8>(flags(in.AgcEnMode, in.AgcMaxMode) | (in.AgcMax & 0x3F));
    b[1] = static_cast<u8>(flags(in.AgcAdGainMode, in.AgcAdGainBoost) | (in.AgcErr & 0x3F));
    b[2] = in.AgcVad;
    b[3] = static_cast<u8>(((in.VadMode << 6) & 0xFF) | (in.VadMuteMode ? 0x20 : 0) | (in.AgcTax & 0x1F));
    b[4] = in.AgcHoldMax & 0xFF;
    // Bits above the tenth of the hold time and above the sixth of the gain are dropped, so
    // neither can disturb the other in the shared byte.
    b[5] = static_cast<u8>(((in.AgcHoldMax >> 8) & 3) | ((in.AgcGainMax << 2) & 0xFF));
    b[6] = in.AgcHoldMin & 0xFF;
    b[7] = static_cast<u8>(((in.AgcHoldMin >> 8) & 3) | ((in.AgcGainDef << 2) & 0xFF));
    b[8] = in.AgcActUpStep;
    b[9] = in.AgcActDnStep;
    b[10] = in.AgcAdcGain & 0x3F;
}

// The sixteen codes fill bytes 14-29, ending just before the flags in byte 30. The count is fixed,
// so IrKeyCodes must hold at least 16 entries.
void ReadIrKeyCodes(const u8* b, IrKeyCodes& out) { std::copy_n(b + 14, 16, out.begin()); }
void WriteIrKeyCodes(u8* b, const IrKeyCodes& in) { std::copy_n(in.begin(), 16, b + 14); }

}  // namespace pelmora::codec
