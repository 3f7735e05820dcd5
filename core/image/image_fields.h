// SPDX-License-Identifier: MIT
// An image as named fields and back: where its blocks lie (the chain scan's
// view), the value of every field of every block, and the bytes that no
// field covers. Building an image from such a description gives back every
// byte of the image it was taken from, which is what makes a text config
// of an image safe to keep instead of the image.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/field_table.h"
#include "image/records.h"

namespace pelmora {

// Where the blocks of an image lie inside its EEPROM.
struct ImageLayout {
    unsigned romSize = 256;
    bool chainFlag = false;  // ExternalInitialEnable: the 32-byte chain exists
    int i2cBanks = 0;
    bool agcIrBank = false;  // the AGC/IR bank lies inside the EEPROM
    int eqSlots = 0;         // EQ slots from the region's start through the last used one

    unsigned EqRegionOffset() const;
    // Block `bank` of the section exists (bank is ignored for the single sections).
    bool Has(FieldSection section, int bank = 0) const;
    unsigned BlockOffset(FieldSection section, int bank = 0) const;
    int Blocks(FieldSection section) const;

    bool operator==(const ImageLayout&) const = default;
};

// The layout as the window's chain scan sees the image.
ImageLayout ScanLayout(const RomImageBytes& image, int eepromType);

// One field's value in one block.
struct FieldValue {
    FieldPath path;
    std::uint64_t number = 0;           // Number and Flag
    std::vector<std::uint8_t> bytes;    // Bytes and Text

    // How a config shows the value (see FormatFieldNumber).
    std::string Text() const;
    bool SameValue(const FieldValue& other) const { return number == other.number && bytes == other.bytes; }
};

struct ImageDescription {
    int eepromType = 0;
    ImageLayout layout;
    std::vector<FieldValue> fields;     // block by block, each in table order
    std::map<unsigned, std::uint8_t> raw;  // offset -> byte, where the image differs from its fields over the base
};

// Every field of every block and the rest as raw bytes.
ImageDescription DescribeImage(const RomImageBytes& image, int eepromType);

// The bytes an image starts from before its raw bytes and fields: 0xFF, the
// default header, and each block as the window adds it (the default I2C
// bank, the default AGC/IR bank, an EQ slot holding DefaultEqBank whose
// byte 15 follows the slot's SlotState, as the EQ encoder writes it).
// `slotStates` gives each EQ slot's SlotState (0 when missing).
RomImageBytes BaseImage(const ImageLayout& layout, const std::vector<std::uint8_t>& slotStates);

// Builds the image: base, raw bytes, then every field given. Fields not
// given keep the base's bits, except the header's ExternalInitialEnable,
// EqExtendEnable and EqBankIndex, which then follow the blocks as the
// window's chain steps keep them. Nothing when the description does not hold
// together; `error` then says why and `where` names the field or block
// ("header.ExternalInitialEnable", "eq_bank[2]", "raw").
std::optional<RomImageBytes> BuildImage(const ImageDescription& description, std::string& error, std::string& where);

// Writes one value into its block's bytes (Number and Flag as bits, Bytes
// and Text as they are).
void WriteFieldValue(RomImageBytes& image, const ImageLayout& layout, const FieldValue& value);
FieldValue ReadFieldValue(const RomImageBytes& image, const ImageLayout& layout, const FieldPath& path);

// The name of an EEPROM type ("24C04") and back (0..3; nothing when unknown).
std::string EepromTypeName(int eepromType);
std::optional<int> EepromTypeFromName(std::string_view name);
// The type whose size is `bytes` exactly.
std::optional<int> EepromTypeForSize(std::size_t bytes);

// A field-level difference of two images: a field or raw byte whose values
// differ, or that one of them lacks.
struct FieldDifference {
    std::string name;                  // "header.UsbPid", "eq_bank[1]", "raw[0x0003]", "eeprom"
    std::optional<std::string> a, b;   // shown as a config shows them; nothing when absent
};
std::vector<FieldDifference> DiffImages(const ImageDescription& a, const ImageDescription& b);

}  // namespace pelmora
