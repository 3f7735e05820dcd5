// SPDX-License-Identifier: MIT
// The image bytes together with the counts that describe their bank chain:
// everything one editing step may change. A step edits a copy of it and the
// model takes the copy over only when the step has completed, so a step that
// fails half-way leaves no trace.
#pragma once

#include <vector>

#include "image/records.h"

namespace pelmora {

struct ChainState {
    RomImageBytes image{};
    bool agcIrBankPresent = false;  // the chain exists and ends with the AGC/IR bank
    int i2cBankCount = 0;           // also the AGC/IR bank's index in the chain
    // The used EQ slots, by position in slot order: slot p lies at
    // EqRegionOffset() + 16p. An empty slot (byte 14 = 0xFF) between two
    // used ones is no bank but keeps its place, so EQ bank j, the j-th entry
    // of the page's list, is slot eqSlots[j], not slot j.
    std::vector<int> eqSlots;

    // I2C initial banks from the end of the header on, then the AGC/IR bank,
    // then the EQ slots.
    unsigned I2cBankOffset(int k) const
    {
        return static_cast<unsigned>(kHeaderBytes + kChainBlockBytes * static_cast<unsigned>(k));
    }
    unsigned AgcIrBankOffset() const { return I2cBankOffset(i2cBankCount); }
    unsigned EqRegionOffset() const
    {
        return AgcIrBankOffset() + (agcIrBankPresent ? static_cast<unsigned>(kChainBlockBytes) : 0u);
    }
    unsigned EqSlotOffset(int position) const
    {
        return EqRegionOffset() + static_cast<unsigned>(kEqSlotBytes) * static_cast<unsigned>(position);
    }
    int EqBankCount() const { return static_cast<int>(eqSlots.size()); }
    // The slots from the region's start through the last used one: what a
    // shift of the chain must keep inside the EEPROM, gaps included.
    int EqSlotSpan() const { return eqSlots.empty() ? 0 : eqSlots.back() + 1; }

    bool operator==(const ChainState&) const = default;
};

}  // namespace pelmora
