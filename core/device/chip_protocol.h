// SPDX-License-Identifier: MIT
// The chip's register protocol as both ends speak it: the report bytes, the
// registers and their bits. The chip link, the simulated chip and the tests
// all take their names from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora::chip {

// Output reports: [0] report ID 0, [1] tag, [2] [3] payload, [4] form.
// Select: payload = register address, low byte first. Write: payload =
// value and kWriteMark. Input reports carry the selected register in [2].
constexpr std::uint8_t kReportTag = 0x60;
constexpr std::uint8_t kSelectForm = 0x10;
constexpr std::uint8_t kWriteForm = 0x20;
constexpr std::uint8_t kWriteMark = 0x01;
constexpr std::size_t kMinOutputReport = 5;  // report ID byte included
constexpr std::size_t kMinInputReport = 3;
constexpr std::size_t kValueByte = 2;        // of an input report

// The I2C engine in front of the EEPROM.
constexpr std::uint16_t kHalfRegister = 0x008;      // bit 0: which 128-byte half of the block
constexpr std::uint16_t kDataLowRegister = 0x009;
constexpr std::uint16_t kDataHighRegister = 0x00A;
constexpr std::uint16_t kCommandRegister = 0x00B;   // bit 7 start / busy, bit 6 write, bits 0-5 word
constexpr std::uint16_t kControlRegister = 0x100;   // bit 0 transfer enable, bit 2 EQ mode
constexpr std::uint16_t kBlockRegister = 0x110;     // bits 0-2: 256-byte block

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kStartCommand = 0x80;
constexpr std::uint8_t kWriteDirection = 0x40;
constexpr std::uint8_t kReadCommand = kStartCommand;
constexpr std::uint8_t kWriteCommand = kStartCommand | kWriteDirection;
constexpr std::uint8_t kWordMask = 0x3F;
constexpr std::uint8_t kTransferEnable = 0x01;
constexpr std::uint8_t kBlockBits = 0x07;
constexpr std::uint8_t kHalfBit = 0x01;

// The EQ registers: 0x100 bit 2 switches the chip to the page's values,
// 0x120-0x129 hold the five 12-bit band gains.
constexpr std::uint8_t kEqModeBit = 0x04;
constexpr std::uint16_t kEqFirstRegister = 0x120;
constexpr std::uint16_t kEqLastRegister = 0x129;

// The 3D registers: 0x18A bit 6 switches the chip to the page's values.
constexpr std::uint16_t kThreeDModeRegister = 0x18A;
constexpr std::uint8_t kThreeDModeBit = 0x40;
constexpr std::uint16_t kThreeDLeftRegister = 0x18B;
constexpr std::uint16_t kThreeDRightRegister = 0x18C;

}  // namespace pelmora::chip
