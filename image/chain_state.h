// The image bytes together with the counts that describe their bank chain:
// everything one editing step may change. A step edits a copy of it and the
// model takes the copy over only when the step has completed, so a step that
// fails half-way leaves no trace.
#pragma once

#include "image/records.h"

namespace pelmora {

struct ChainState {
    RomImageBytes image{};
    bool agcIrBankPresent = false;  // the chain exists and ends with the AGC/IR bank
    int i2cBankCount = 0;           // also the AGC/IR bank's index in the chain
    int eqBankCount = 0;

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

    bool operator==(const ChainState&) const = default;
};

}  // namespace pelmora
