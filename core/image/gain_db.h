// SPDX-License-Identifier: MIT
// An EQ band gain in decibels, as the EQ Gain page, the dump's hover text
// and pelmora-cli show it beside the gain's hex value: 0x400 is unity
// (0 dB), 0 is silence.
#pragma once

#include <cstdint>
#include <string>

namespace pelmora {

constexpr std::uint16_t kUnityGain = 0x400;

// 20 * log10(gain / 0x400); minus infinity for 0.
double GainDb(std::uint16_t gain);

// One decimal with its sign and the unit: "+12.0 dB", "0.0 dB", "-6.0 dB";
// "-inf" for 0.
std::string GainDbText(std::uint16_t gain);

}  // namespace pelmora
