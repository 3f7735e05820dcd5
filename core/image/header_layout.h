// SPDX-License-Identifier: MIT
// Where the fields the program interprets lie in the 256-byte header, as byte
// offsets, taken from the fields' rows. Every other header byte and bit is
// carried unchanged. Multi-byte numbers are little-endian; bit 0 is the least
// significant.
#pragma once

#include <cstddef>

#include "image/field_rows.h"

namespace pelmora::header {

namespace detail {
// The first block byte of a field.
constexpr std::size_t At(FieldKey key)
{
    const FieldDef& row = FieldRow(key);
    return row.kind == FieldKind::Bytes || row.kind == FieldKind::Text ? row.byteOffset : row.spans[0].byte;
}
}  // namespace detail

constexpr std::size_t kFormatTag = detail::At(FieldKey::FormatTag);        // whole byte: the format mark
constexpr std::size_t kFormatFlags = detail::At(FieldKey::FormatType);     // bits 4-7 format type; bits 0-2 the three string controls
constexpr std::size_t kAudioFlags = detail::At(FieldKey::SelectorUnit);    // bit 3 selector unit, bit 4 MIC boost control, bit 5 its default
constexpr std::size_t kVolumes = detail::At(FieldKey::PlayVolumeDefault);  // bytes 13-15: three 6-bit default volumes
constexpr std::size_t kUsbVid = detail::At(FieldKey::UsbVid);              // 16 bits
constexpr std::size_t kUsbPid = detail::At(FieldKey::UsbPid);              // 16 bits
constexpr std::size_t kSerialNumber = detail::At(FieldKey::SerialNumber);  // 6 bytes
constexpr std::size_t kProductString = detail::At(FieldKey::ProductString);            // 28 bytes
constexpr std::size_t kManufacturerString = detail::At(FieldKey::ManufacturerString);  // 28 bytes
constexpr std::size_t kI2cAddress = detail::At(FieldKey::I2cAddress);      // bits 1-7; bit 0 is carried
constexpr std::size_t kEqFlags = detail::At(FieldKey::EqExtendEnable);     // bit 0 EQ extend enable, bit 1 a carried flag
constexpr std::size_t kEqBankIndex = detail::At(FieldKey::EqBankIndex);    // bits 0-6: the EQ region's offset / 16; bit 7 is carried
constexpr std::size_t kChainFlags = detail::At(FieldKey::ExternalInitialEnable);  // bit 4 external initial enable
constexpr std::size_t kPowerGain0 = detail::At(FieldKey::MaxPowerGain0);   // bits 0-5 maximum power gain 0, bit 6 the 3D FBM, bit 7 carried
constexpr std::size_t kAdcHighPass = detail::At(FieldKey::AdcHpfRChannel); // bit 3 R channel, bit 4 L channel
constexpr std::size_t kPowerGain1 = detail::At(FieldKey::MaxPowerGain1);   // bits 0-5 maximum power gain 1
constexpr std::size_t kThreeDLeft = detail::At(FieldKey::LeftAlpha);       // bits 4-7 alpha, bits 0-3 beta
constexpr std::size_t kThreeDRight = detail::At(FieldKey::RightAlpha);     // bits 4-7 alpha, bits 0-3 beta
constexpr std::size_t kUserDefineInfo = detail::At(FieldKey::UserDefineInfo);  // 8 bytes

}  // namespace pelmora::header
