// SPDX-License-Identifier: MIT
// The EEPROM as the transfer moves it: two-byte words, word w holding bytes
// 2w and 2w + 1, in whole 256-byte blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelmora {

// Every word of the whole blocks within `size` bytes (at most 2048).
std::vector<unsigned> AllWords(unsigned size);

// The words of the whole blocks within the shorter of the two whose two
// bytes are not both the same, in address order.
std::vector<unsigned> DifferingWords(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace pelmora
