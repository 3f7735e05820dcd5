// SPDX-License-Identifier: MIT
// Serial numbers as a production line hands them out: the six bytes of the
// Generic record's SerialNumber read as one number, the first byte (lowest
// address) most significant, so that the text shown for the field ("12 hex
// digits in address order") is the number in hex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/records.h"

namespace pelmora::production {

using Serial = std::uint64_t;
constexpr Serial kLastSerial = 0xFFFF'FFFF'FFFFull;

// 12 lower-case hex digits.
std::string FormatSerial(Serial serial);
// 1 to 12 hex digits, an optional "0x" before them; nothing for other text.
std::optional<Serial> ParseSerial(std::string_view text);

std::array<std::uint8_t, 6> SerialBytes(Serial serial);
// Through the Generic record's codec, so that no other header bit moves.
void WriteSerial(RomImageBytes& image, Serial serial);
Serial ReadSerial(const RomImageBytes& image);

}  // namespace pelmora::production
