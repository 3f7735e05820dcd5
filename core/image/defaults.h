// SPDX-License-Identifier: MIT
// The factory contents: the 256-byte default header and the default records
// that a page shows when the block it edits does not exist.
#pragma once

#include "image/records.h"

namespace pelmora {

extern const HeaderBytes DefaultHeader;
extern const I2cInitBank DefaultI2cInitBank;
extern const AgcIrSetting DefaultAgcIrSetting;
extern const AgcSetting DefaultAgcSetting;
extern const EqBank DefaultEqBank;

// The default key-code table of an IR mode (0, 1 or 3; any other mode gets
// the table of mode 3, as the IR pages treat it as the 8-key mode).
const IrKeyCodes& DefaultIrKeyCodes(int irMode);

}  // namespace pelmora
