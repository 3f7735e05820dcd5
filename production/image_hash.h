// SPDX-License-Identifier: MIT
// Which image a chip was burned with: the SHA-256 of the image's EEPROM
// bytes as loaded, before a serial number goes in, so that every chip of one
// run shares it and it matches `sha256sum` of a .bin file of that size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelmora::production {

// 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace pelmora::production
