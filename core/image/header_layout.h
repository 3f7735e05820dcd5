// SPDX-License-Identifier: MIT
// Where the fields the program interprets lie in the 256-byte header, as byte
// offsets. Every other header byte and bit is carried unchanged. Multi-byte
// numbers are little-endian; bit 0 is the least significant.
#pragma once

#include <cstddef>

namespace pelmora::header {

constexpr std::size_t kFormatTag = 0;      // whole byte: the format mark
constexpr std::size_t kFormatFlags = 1;    // bits 4-7 format type; bits 0-2 the three string controls
constexpr std::size_t kAudioFlags = 2;     // bit 3 selector unit, bit 4 MIC boost control, bit 5 its default
constexpr std::size_t kVolumes = 13;       // bytes 13-15: a 24-bit word of three 6-bit default volumes
constexpr std::size_t kUsbVid = 24;        // 16 bits
constexpr std::size_t kUsbPid = 26;        // 16 bits
constexpr std::size_t kSerialNumber = 28;  // 6 bytes
constexpr std::size_t kProductString = 34;       // 28 bytes
constexpr std::size_t kManufacturerString = 62;  // 28 bytes
constexpr std::size_t kI2cAddress = 135;   // bits 1-7; bit 0 is carried
constexpr std::size_t kEqFlags = 141;      // bit 0 EQ extend enable, bit 1 a carried flag
constexpr std::size_t kEqBankIndex = 142;  // bits 0-6: the EQ region's offset / 16; bit 7 is carried
constexpr std::size_t kChainFlags = 143;   // bit 4 external initial enable (the bank chain exists)
constexpr std::size_t kPowerGain0 = 161;   // bits 0-5 maximum power gain 0, bit 6 the 3D FBM, bit 7 carried
constexpr std::size_t kAdcHighPass = 181;  // bit 3 R channel, bit 4 L channel
constexpr std::size_t kPowerGain1 = 201;   // bits 0-5 maximum power gain 1
constexpr std::size_t kThreeDLeft = 231;   // bits 4-7 alpha, bits 0-3 beta
constexpr std::size_t kThreeDRight = 232;  // bits 4-7 alpha, bits 0-3 beta
constexpr std::size_t kUserDefineInfo = 248;  // 8 bytes

}  // namespace pelmora::header
