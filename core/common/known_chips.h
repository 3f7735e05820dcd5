// SPDX-License-Identifier: MIT
// The USB IDs of the chips Pelmora knows. The first pair is the default of
// every face (the settings file, pelmora-cli, the station, the virtual
// chip), and the udev rule that opens the chips' hidraw nodes to their
// user is generated from this table at build time (packaging/), so that
// it grants access to these chips and to no other device of the vendor.
#pragma once

#include <cstdint>

namespace pelmora {

struct UsbIds {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
};

// One pair a line, as {0xVVVV, 0xPPPP}: packaging/CMakeLists.txt reads it.
inline constexpr UsbIds kKnownChips[] = {
    {0x0C76, 0x161B},
};

inline constexpr UsbIds kDefaultChip = kKnownChips[0];

}  // namespace pelmora
