// SPDX-License-Identifier: MIT
// The format mark a write to the chip's EEPROM needs in header bytes 0 and
// 1: FormatTag 0xC7 and FormatType 6. The window asks before it converts;
// pelmora-cli converts when told to (--convert-format). Both use these.
#pragma once

#include <cstdint>
#include <span>

namespace pelmora {

constexpr std::uint8_t kDeviceFormatTag = 0xC7;
constexpr std::uint8_t kDeviceFormatType = 6;

// The image (its first two bytes at least) carries the device's mark.
bool HasDeviceFormatMark(std::span<const std::uint8_t> image);
// Byte 0 becomes 0xC7 and the high nibble of byte 1 becomes 6; the low
// nibble of byte 1 (the string controls) stays. Nothing for a shorter span.
void ConvertToDeviceFormat(std::span<std::uint8_t> image);

}  // namespace pelmora
