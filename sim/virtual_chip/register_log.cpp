// SPDX-License-Identifier: MIT
#include "sim/virtual_chip/register_log.h"

#include <cstdio>

namespace pelmora {

void RegisterLog::Remember(const SimulatedChip& chip)
{
    for (std::size_t address = 0; address < kRegisters; ++address)
        before_[address] = chip.Register(static_cast<std::uint16_t>(address));
}

std::string RegisterLog::Changes(const SimulatedChip& chip) const
{
    std::string lines;
    for (std::size_t address = 0; address < kRegisters; ++address) {
        const std::uint8_t now = chip.Register(static_cast<std::uint16_t>(address));
        if (now == before_[address]) continue;
        char line[32];
        std::snprintf(line, sizeof line, "register 0x%03zx = 0x%02x\n", address, now);
        lines += line;
    }
    return lines;
}

}  // namespace pelmora
