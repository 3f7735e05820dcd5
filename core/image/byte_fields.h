// SPDX-License-Identifier: MIT
// What each byte of an image holds: the named fields whose bits lie in it
// (from the field table), else the block it belongs to, else nothing. The
// window explains a hovered byte of its dump with it; the command line can
// name a byte the same way.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/field_table.h"
#include "image/image_fields.h"
#include "image/records.h"

namespace pelmora {

class ImageModel;

// One block of the image: the header (which also holds the 3D setting), an
// I2C initial bank, the AGC/IR bank or an EQ slot.
struct ImageBlock {
    FieldSection section = FieldSection::Header;  // Header, I2cBank, AgcIr or EqBank
    int bank = -1;                                // the index of a repeating block, else -1
    unsigned offset = 0;
    unsigned length = 0;
    // "header", "i2c_bank[1]", "agc_ir", "eq_bank[0]".
    std::string Name() const;
};

// The bytes of its block that a field's bits lie in, ascending.
std::vector<unsigned> FieldBlockBytes(const FieldDef& field);

// The bits of block byte `byte` that the field occupies (0 for none).
std::uint8_t FieldBitsInByte(const FieldDef& field, unsigned byte);

// "Generic setting", "EQ bank", ...: the record a page edits.
std::string_view RecordTitle(FieldRecord record);

// What one byte holds.
struct ByteContents {
    unsigned offset = 0;
    std::optional<ImageBlock> block;  // nothing: the byte lies in no block
    std::vector<FieldValue> fields;   // the fields with bits in it, in table order
    // One line per field: "Generic setting · header.UsbVid = 0x0c76"; a
    // byte without a field says where it lies ("... in eq_bank[0]: no field
    // uses it") or that nothing does ("... unused").
    std::vector<std::string> Lines() const;
};

// The layout of the model's image as its chain state holds it.
ImageLayout ModelLayout(const ImageModel& model);

// The fields of every byte of an image of one layout. Only blocks that lie
// wholly inside the EEPROM count.
class ByteFieldMap {
public:
    explicit ByteFieldMap(const ImageLayout& layout);

    const ImageLayout& Layout() const { return layout_; }
    std::span<const FieldPath> FieldsAt(unsigned offset) const;
    // Those of them with bits among `bits` of the byte (0xf0: the high digit).
    std::vector<FieldPath> FieldsAt(unsigned offset, std::uint8_t bits) const;
    std::optional<ImageBlock> BlockAt(unsigned offset) const;
    // The image offsets a field of a block covers, ascending; empty when the
    // block is not in the image.
    std::vector<unsigned> BytesOf(const FieldPath& path) const;
    // The byte at `offset` with the values of its fields in `image`.
    ByteContents Explain(const RomImageBytes& image, unsigned offset) const;

private:
    std::vector<ImageBlock> Blocks() const;

    ImageLayout layout_;
    std::vector<ImageBlock> blocks_;
    std::vector<std::vector<FieldPath>> fields_;  // by offset, romSize entries
};

}  // namespace pelmora
