// SPDX-License-Identifier: MIT
// How the track bars of the EQ Gain and 3D Option pages map their positions
// to record values, and how those values reach the chip's registers.
#pragma once

#include <cstdint>

#include "image/records.h"

namespace pelmora {

// --- EQ band gains ------------------------------------------------------------
// A gain bar runs from 0 (top, gain 0xFFF) to 2048 (bottom, gain 0). Position
// 1024 is 0x400, the 0 dB mark; below it one step is one gain unit, above it
// three.
constexpr int kGainBarMax = 2048;
constexpr int kGainBarZeroDb = 1024;

constexpr std::uint16_t PositionToGain(int position)
{
    const int fromBottom = kGainBarMax - position;
    return static_cast<std::uint16_t>(fromBottom <= kGainBarZeroDb ? fromBottom : 4095 - 3 * position);
}

constexpr int GainToPosition(std::uint16_t gain)
{
    const int fromBottom = gain <= kGainBarZeroDb ? gain : kGainBarZeroDb + (gain - 1023) / 3;
    return fromBottom > kGainBarMax ? 0 : kGainBarMax - fromBottom;
}

// Register contents of band k (0-4): 0x120 + 2k holds the low 8 bits, the
// next register bits 8-11 in its low nibble.
constexpr std::uint8_t GainLowByte(std::uint16_t gain) { return static_cast<std::uint8_t>(gain & 0xFF); }
constexpr std::uint8_t GainHighNibble(std::uint16_t gain) { return static_cast<std::uint8_t>(gain >> 8 & 0x0F); }

// Bits 4-7 of register 0x129 (the layout of byte 7 of an EQ slot).
constexpr std::uint8_t kThreeDEnableBit = 0x10;
constexpr std::uint8_t kThreeDLedEnableBit = 0x20;
constexpr std::uint8_t kEqLedEnableBit = 0x40;
constexpr std::uint8_t kEqBypassBit = 0x80;
constexpr std::uint8_t kEqSwitchBits = 0xF0;

constexpr std::uint8_t EqSwitchBits(const EqBank& bank)
{
    return static_cast<std::uint8_t>((bank.ThreeDEnable ? kThreeDEnableBit : 0) |
                                     (bank.ThreeDLedEnable ? kThreeDLedEnableBit : 0) |
                                     (bank.EqLedEnable ? kEqLedEnableBit : 0) | (bank.EqBypass ? kEqBypassBit : 0));
}

// --- 3D coefficients ---------------------------------------------------------
// The bars run 0..15. The left channel's bars are reversed (15 at their left
// end); the right channel's show the value as it is.
constexpr int kCoefficientMax = 15;

constexpr std::uint8_t LeftValueAt(int position) { return static_cast<std::uint8_t>(kCoefficientMax - position); }
constexpr int LeftPositionOf(std::uint8_t value) { return kCoefficientMax - value; }
constexpr std::uint8_t RightValueAt(int position) { return static_cast<std::uint8_t>(position); }
constexpr int RightPositionOf(std::uint8_t value) { return value; }

// The partner channel's value while a coefficient is coupled: the same, or
// mirrored when "Inv." is ticked.
constexpr std::uint8_t CoupledValue(std::uint8_t value, bool inverted)
{
    return static_cast<std::uint8_t>(inverted ? kCoefficientMax - value : value);
}

// Registers 0x18B and 0x18C: alpha in the high nibble, beta in the low one
// (the layout of header bytes 231 and 232).
constexpr std::uint8_t CoefficientByte(std::uint8_t alpha, std::uint8_t beta)
{
    return static_cast<std::uint8_t>((alpha & 0x0F) << 4 | (beta & 0x0F));
}

}  // namespace pelmora
