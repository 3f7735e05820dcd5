// SPDX-License-Identifier: MIT
// The virtual chip's --log-registers: which registers a report from the host
// changed, for a test that must see a write reach the chip when it cannot
// read the chip back (a host whose HID stack answers no input reports).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/simulated_chip.h"

namespace pelmora {

class RegisterLog {
public:
    // Taken before the chip handles a report.
    void Remember(const SimulatedChip& chip);
    // One line "register 0x009 = 0x5a" for each register that differs from
    // what was remembered, in address order; "" when none does (a write of
    // the value a register holds changes nothing).
    std::string Changes(const SimulatedChip& chip) const;

private:
    static constexpr std::size_t kRegisters = 0x200;
    std::array<std::uint8_t, kRegisters> before_{};
};

}  // namespace pelmora
