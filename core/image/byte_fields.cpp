// SPDX-License-Identifier: MIT
#include "image/byte_fields.h"

#include <algorithm>

#include "common/user_services.h"
#include "image/image_model.h"

namespace pelmora {

namespace {

// Indexes an image by byte: for each offset it knows which fields have bits there, and it answers
// lookups by offset, by field or as readable lines. The constructor lists the blocks that fit
// whole in the ROM, then walks the field table and files a path under each byte a field touches in
// each matching block. Lookups then only read that index and the block list. Blocks() reads
// layout_, so layout_ must stay declared ahead of blocks_. The fit test subtracts instead of
// adding, so a huge offset cannot wrap round and pass.
bool Inside(unsigned offset, unsigned length, unsigned size) { return offset <= size && length <= size - offset; }

// The header block carries the 3D fields too, the AGC/IR bank the AGC fields.
FieldSection BlockSectionOf(FieldSection section)
{
    switch (section) {
    case FieldSection::ThreeD: return FieldSection::Header;
    case FieldSection::Agc: return FieldSection::AgcIr;
    default: return section;
    }
}

}  // namespace

ImageLayout ModelLayout(const ImageModel& model)
{
    ImageLayout layout;
    layout.romSize = model.GetRomSize();
    layout.chainFlag = model.AgcIrBankPresent();
    layout.i2cBanks = model.I2cBankCount();
    // Differs from chainFlag when the chain exists but its last bank runs past the ROM's end: the
    // flag stays set while the bank counts as absent.
    layout.agcIrBank = model.AgcIrBankPresent() && model.AgcIrBankInsideRom();
    // The scan skips empty slots; the config keeps them, up to the last used one.
    layout.eqSlots = model.State().EqSlotSpan();
    return layout;
}

std::string ImageBlock::Name() const
{
    std::string name(SectionName(section));
    if (bank >= 0)
        name += "[" + std::to_string(bank) + "]";
    return name;
}

std::vector<unsigned> FieldBlockBytes(const FieldDef& field)
{
    std::vector<unsigned> bytes;
    // A byte run has no bit spans; its bytes are consecutive and come out ascending without a
    // sort.
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text) {
        for (unsigned i = 0; i < field.byteCount; ++i)
            bytes.push_back(field.byteOffset + i);
        return bytes;
    }
    for (const BitSpan& span : field.spans)
        if (span.bitCount != 0)
            bytes.push_back(span.byte);
    // unique drops only neighbouring duplicates, so the sort must come first. A field with two
    // spans in one byte is then listed once, and the index holds one path for it there.
    std::sort(bytes.begin(), bytes.end());
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    return bytes;
}

std::uint8_t FieldBitsInByte(const FieldDef& field, unsigned byte)
{
    // The subtraction is unsigned: byte 27 against a run starting at 28 wraps to a huge number and
    // fails the test, so one comparison covers both ends.
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        return byte - field.byteOffset < field.byteCount ? 0xFF : 0;
    unsigned bits = 0;
    // Two bits from bit 6 give ((1 << 2) - 1) << 6 = 0xC0. Spans in the same byte are joined.
    for (const BitSpan& span : field.spans)
        if (span.bitCount != 0 && span.byte == byte)
            bits |= ((1u << span.bitCount) - 1) << span.firstBit;
    return static_cast<std::uint8_t>(bits);
}

std::string_view RecordTitle(FieldRecord record)
{
    switch (record) {
    case FieldRecord::Generic: return "Generic setting";
    case FieldRecord::ThreeD: return "3D setting";
    case FieldRecord::I2cInitBank: return "I2C initial bank";
    case FieldRecord::AgcIr: return "AGC/IR setting";
    case FieldRecord::IrKeyCodes: return "IR key codes";
    case FieldRecord::Agc: return "AGC setting";
    case FieldRecord::EqBank: return "EQ bank";
    }
    return {};
}

std::vector<std::string> ByteContents::Lines() const
{
    const std::string where = Format("Offset 0x%04x", offset);
    if (!block)
        return {where + ": unused"};
    if (fields.empty())
        return {where + " in " + block->Name() + ": no field uses it, it is kept as it is"};
    // The place comes first and the fields after it, so a byte shared by two fields gives three
    // lines.
    std::vector<std::string> lines = {where + " in " + block->Name()};
    for (const FieldValue& value : fields) {
        std::string line = std::string(RecordTitle(value.path.field->record)) + " \u00b7 " + value.path.Text() + " = " +
                           value.Text();
        const std::string readout = FieldReadout(*value.path.field, value.number);
        if (!readout.empty())
            line += " (" + readout + ")";
        lines.push_back(line);
    }
    return lines;
}

ByteFieldMap::ByteFieldMap(const ImageLayout& layout) : layout_(layout), blocks_(Blocks()), fields_(layout.romSize)
{
    for (const FieldDef& field : FieldTable()) {
        const FieldSection section = BlockSectionOf(field.section);
        for (const ImageBlock& block : blocks_) {
            if (block.section != section)
                continue;
            // The index is not checked here. It holds because a listed block ends within romSize,
            // provided the table keeps each field inside its block's length.
            for (unsigned byte : FieldBlockBytes(field))
                fields_[block.offset + byte].push_back(FieldPath{&field, block.bank});
        }
    }
}

std::vector<ImageBlock> ByteFieldMap::Blocks() const
{
    std::vector<ImageBlock> blocks;
    const auto add = [&](FieldSection section, int bank) {
        const unsigned offset = layout_.BlockOffset(section, bank);
        const unsigned length = SectionBlockBytes(section);
        // A block that is cut off is dropped whole: with 512 bytes of ROM, a 32-byte bank at 496
        // has only 16 left and is not listed.
        if (Inside(offset, length, layout_.romSize))
            blocks.push_back({section, SectionRepeats(section) ? bank : -1, offset, length});
    };
    add(FieldSection::Header, 0);
    for (int k = 0; k < layout_.i2cBanks; ++k)
        add(FieldSection::I2cBank, k);
    if (layout_.agcIrBank)
        add(FieldSection::AgcIr, 0);
    for (int j = 0; j < layout_.eqSlots; ++j)
        add(FieldSection::EqBank, j);
    return blocks;
}

std::span<const FieldPath> ByteFieldMap::FieldsAt(unsigned offset) const
{
    if (offset >= fields_.size())
        return {};
    return fields_[offset];
}

std::vector<FieldPath> ByteFieldMap::FieldsAt(unsigned offset, std::uint8_t bits) const
{
    std::vector<FieldPath> fields;
    // Dereferenced below without a test: where no block lies, FieldsAt gives no paths and the loop
    // body does not run.
    const auto block = BlockAt(offset);
    for (const FieldPath& path : FieldsAt(offset))
        if ((FieldBitsInByte(*path.field, offset - block->offset) & bits) != 0)
            fields.push_back(path);
    return fields;
}

std::optional<ImageBlock> ByteFieldMap::BlockAt(unsigned offset) const
{
    for (const ImageBlock& block : blocks_)
        if (offset >= block.offset && offset - block.offset < block.length)
            return block;
    return std::nullopt;
}

std::vector<unsigned> ByteFieldMap::BytesOf(const FieldPath& path) const
{
    const FieldSection section = BlockSectionOf(path.field->section);
    // Blocks that do not repeat are stored with bank -1, so the path's own number must be ignored
    // for them or the search would miss.
    const int bank = SectionRepeats(section) ? path.bank : -1;
    const auto block = std::find_if(blocks_.begin(), blocks_.end(),
                                    [&](const ImageBlock& b) { return b.section == section && b.bank == bank; });
    if (block == blocks_.end())
        return {};
    std::vector<unsigned> bytes = FieldBlockBytes(*path.field);
    for (unsigned& byte : bytes)
        byte += block->offset;
    return bytes;
}

ByteContents ByteFieldMap::Explain(const RomImageBytes& image, unsigned offset) const
{
    ByteContents contents;
    contents.offset = offset;
    contents.block = BlockAt(offset);
    for (const FieldPath& path : FieldsAt(offset))
        contents.fields.push_back(ReadFieldValue(image, layout_, path));
    return contents;
}

}  // namespace pelmora
