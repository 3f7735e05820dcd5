// SPDX-License-Identifier: MIT
// Byte-exact codecs between the image and its records. They read each
// field's bits from its row (image/field_rows.h). Encoders change only the
// bits of their own fields; every other bit of a touched byte is kept.
// None of them checks its pointer against the EEPROM size: callers do.
#pragma once

#include "image/records.h"

namespace pelmora::codec {

// header: the 256 bytes of RomHeader.
void DecodeGenericSetting(const std::uint8_t* header, GenericSetting& out);
void EncodeGenericSetting(std::uint8_t* header, const GenericSetting& in);
void DecodeThreeDSetting(const std::uint8_t* header, ThreeDSetting& out);
void EncodeThreeDSetting(std::uint8_t* header, const ThreeDSetting& in);

// slot: the 16 bytes of one EQ slot.
void DecodeEqBank(const std::uint8_t* slot, EqBank& out);
void EncodeEqBank(std::uint8_t* slot, const EqBank& in);

// bank: the 32 bytes of the AGC/IR bank.
void DecodeAgcIrSetting(const std::uint8_t* bank, AgcIrSetting& out);
void EncodeAgcIrSetting(std::uint8_t* bank, const AgcIrSetting& in);
void DecodeAgcSetting(const std::uint8_t* bank, AgcSetting& out);
void EncodeAgcSetting(std::uint8_t* bank, const AgcSetting& in);
void ReadIrKeyCodes(const std::uint8_t* bank, IrKeyCodes& out);
void WriteIrKeyCodes(std::uint8_t* bank, const IrKeyCodes& in);

}  // namespace pelmora::codec
