// SPDX-License-Identifier: MIT
#include "image/image_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>

#include "common/quiet_services.h"
#include "image/byte_fields.h"
#include "image/codecs.h"
#include "image/defaults.h"
#include "image/field_rows.h"
#include "image/image_model.h"

namespace pelmora {

namespace {

// Turns an image into field values plus leftover raw bytes, builds an image from such a
// description, and compares two descriptions. Reading starts with the chain scan, which fixes the
// layout; the layout then gives each block's offset, and the field table gives the bits inside the
// block. Describing, building and comparing share one composition step that lays defaults, raw
// bytes and fields over each other in that order, so the raw bytes are exactly what defaults and
// fields fail to reproduce. Building ends by scanning its own result and refuses it if the chain
// or the EQ slots read back differently.
constexpr std::array<const char*, 4> kTypeNames = {"24C02", "24C04", "24C08", "24C16"};

// Repeating sections get their index, as in "eq_bank[2]"; for the others the bank is ignored, so
// the -1 they carry never shows.
std::string BlockName(FieldSection section, int bank)
{
    std::string name(SectionName(section));
    if (SectionRepeats(section))
        name += "[" + std::to_string(bank) + "]";
    return name;
}

std::string HexOffset(unsigned offset) { return Format("0x%04x", offset); }

// The blocks of a layout, in image order.
std::vector<std::pair<FieldSection, int>> BlocksOf(const ImageLayout& layout)
{
    // Header and ThreeD are listed for every layout, and both count their bytes from image offset
    // 0. AgcIr and Agc likewise share one bank, so these entries are views of the image and not
    // separate stretches of it.
    std::vector<std::pair<FieldSection, int>> blocks = {{FieldSection::Header, -1}, {FieldSection::ThreeD, -1}};
    for (int k = 0; k < layout.i2cBanks; ++k)
        blocks.emplace_back(FieldSection::I2cBank, k);
    if (layout.agcIrBank) {
        blocks.emplace_back(FieldSection::AgcIr, -1);
        blocks.emplace_back(FieldSection::Agc, -1);
    }
    for (int j = 0; j < layout.eqSlots; ++j)
        blocks.emplace_back(FieldSection::EqBank, j);
    return blocks;
}

// Compares with the room left instead of adding offset and length, so a huge unsigned value cannot
// wrap round and pass. At offset 250 in 256 bytes, a length of 16 is refused because only 6 bytes
// remain.
bool Fits(unsigned offset, unsigned length, unsigned size) { return offset <= size && length <= size - offset; }

}  // namespace

// --- layout ------------------------------------------------------------------

unsigned ImageLayout::EqRegionOffset() const
{
    // The AGC/IR bank's 32 bytes are counted from chainFlag and not from agcIrBank, so the flag
    // must be final before this is called. Two I2C banks with the flag set give 256 + 64 + 32 =
    // 352; without the flag the region starts at 320.
    return static_cast<unsigned>(kHeaderBytes + kChainBlockBytes * static_cast<unsigned>(i2cBanks)) +
           (chainFlag ? static_cast<unsigned>(kChainBlockBytes) : 0);
}

int ImageLayout::Blocks(FieldSection section) const
{
    switch (section) {
    case FieldSection::I2cBank: return i2cBanks;
    case FieldSection::EqBank: return eqSlots;
    case FieldSection::AgcIr:
    case FieldSection::Agc: return agcIrBank ? 1 : 0;
    default: return 1;
    }
}

bool ImageLayout::Has(FieldSection section, int bank) const
{
    // A single section becomes bank 0, so the -1 in its paths passes the range test below; for a
    // repeating section -1 stays and is rejected.
    if (!SectionRepeats(section))
        bank = 0;
    return bank >= 0 && bank < Blocks(section);
}

unsigned ImageLayout::BlockOffset(FieldSection section, int bank) const
{
    // Pure arithmetic: it checks neither that the block exists nor that it fits the EEPROM, so
    // callers test that with Has, Fits or a scanned layout.
    switch (section) {
    case FieldSection::I2cBank: return static_cast<unsigned>(kHeaderBytes + kChainBlockBytes * static_cast<unsigned>(bank));
    case FieldSection::AgcIr:
    case FieldSection::Agc:
        // The AGC/IR bank follows the last I2C bank, so its place moves by 32 bytes with each bank
        // added: 256 with none, 320 with two.
        return static_cast<unsigned>(kHeaderBytes + kChainBlockBytes * static_cast<unsigned>(i2cBanks));
    case FieldSection::EqBank: return EqRegionOffset() + static_cast<unsigned>(kEqSlotBytes) * static_cast<unsigned>(bank);
    default: return 0;
    }
}

// Loads the image into a temporary model, so the layout comes from the model's own scan and no
// second set of chain rules has to be kept in step with it.
ImageLayout ScanLayout(const RomImageBytes& image, int eepromType)
{
    QuietServices boxes;  // the chain scan shows no boxes
    ImageModel model(boxes);
    model.ReplaceImage(image, eepromType);
    return ModelLayout(model);
}

// --- values --------------------------------------------------------------------

std::string FieldValue::Text() const
{
    if (path.field == nullptr)
        return {};
    const FieldKind kind = path.field->kind;
    if (kind == FieldKind::Bytes || kind == FieldKind::Text)
        return FormatFieldBytes(*path.field, bytes);
    return FormatFieldNumber(*path.field, number);
}

// The path must have a field, and its block must lie inside the image; neither is checked here.
// Only one of number and bytes is filled, the other staying 0 or empty, which lets SameValue
// compare both without looking at the kind.
FieldValue ReadFieldValue(const RomImageBytes& image, const ImageLayout& layout, const FieldPath& path)
{
    FieldValue value{path, 0, {}};
    const FieldDef& field = *path.field;
    const std::uint8_t* block = image.data() + layout.BlockOffset(field.section, path.bank);
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        value.bytes.assign(block + field.byteOffset, block + field.byteOffset + field.byteCount);
    else
        value.number = ReadFieldBits(block, field);
    return value;
}

void WriteFieldValue(RomImageBytes& image, const ImageLayout& layout, const FieldValue& value)
{
    const FieldDef& field = *value.path.field;
    std::uint8_t* block = image.data() + layout.BlockOffset(field.section, value.path.bank);
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text) {
        // Clearing the whole field first pads a short value with zeros and leaves no tail of the
        // old one: 5 bytes written to a 28-byte string set the other 23 to 0. Longer values are
        // cut at byteCount.
        std::fill_n(block + field.byteOffset, field.byteCount, 0);
        std::copy_n(value.bytes.begin(), std::min<std::size_t>(value.bytes.size(), field.byteCount),
                    block + field.byteOffset);
    } else {
        WriteFieldBits(block, field, value.number);
    }
}

RomImageBytes BaseImage(const ImageLayout& layout, const std::vector<std::uint8_t>& slotStates)
{
    RomImageBytes image;
    image.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    // Blocks that would pass the end of the EEPROM are skipped without an error, because
    // BuildImage composes an image once before it has checked that the blocks fit.
    const auto inside = [&](unsigned offset, unsigned length) { return Fits(offset, length, layout.romSize); };

    for (int k = 0; k < layout.i2cBanks; ++k) {
        const unsigned offset = layout.BlockOffset(FieldSection::I2cBank, k);
        if (inside(offset, kChainBlockBytes))
            std::copy(DefaultI2cInitBank.begin(), DefaultI2cInitBank.end(), image.begin() + offset);
    }
    if (layout.agcIrBank) {
        const unsigned offset = layout.BlockOffset(FieldSection::AgcIr);
        if (inside(offset, kChainBlockBytes)) {
            std::uint8_t* bank = image.data() + offset;
            // Bits that none of the three encoders sets must be 0 here, not the 1s left by the
            // 0xFF fill.
            std::fill_n(bank, kChainBlockBytes, 0);
            codec::EncodeAgcIrSetting(bank, DefaultAgcIrSetting);
            codec::EncodeAgcSetting(bank, DefaultAgcSetting);
            codec::WriteIrKeyCodes(bank, DefaultIrKeyCodes(DefaultAgcIrSetting.IrMode));
        }
    }
    for (int j = 0; j < layout.eqSlots; ++j) {
        const unsigned offset = layout.BlockOffset(FieldSection::EqBank, j);
        if (!inside(offset, kEqSlotBytes))
            continue;
        EqBank slot = DefaultEqBank;
        // The state goes in before encoding because byte 15 of the slot is derived from it;
        // setting it afterwards would leave that byte at the default's value.
        slot.SlotState = static_cast<std::size_t>(j) < slotStates.size() ? slotStates[static_cast<std::size_t>(j)] : 0;
        std::fill_n(image.begin() + offset, kEqSlotBytes, 0);
        codec::EncodeEqBank(image.data() + offset, slot);
    }
    return image;
}

namespace {

// Collects the SlotState values by bank index so the base can be made to match them. Banks without
// one get 0: a lone value for bank 2 gives {0, 0, value}. The bank must not be negative, since it
// is used as an index.
std::vector<std::uint8_t> SlotStates(const std::vector<FieldValue>& fields)
{
    std::vector<std::uint8_t> states;
    for (const FieldValue& value : fields) {
        if (value.path.field->section != FieldSection::EqBank || value.path.field->name != "SlotState")
            continue;
        const auto j = static_cast<std::size_t>(value.path.bank);
        if (states.size() <= j)
            states.resize(j + 1, 0);
        states[j] = static_cast<std::uint8_t>(value.number);
    }
    return states;
}

// The order decides who wins: raw bytes replace whole bytes of the base, then each field sets just
// its own bits. A raw byte can thus carry the bits no field covers while the fields sharing that
// byte still take effect.
RomImageBytes FieldsOverBase(const ImageLayout& layout, const std::vector<FieldValue>& fields,
                             const std::map<unsigned, std::uint8_t>& raw)
{
    RomImageBytes image = BaseImage(layout, SlotStates(fields));
    for (const auto& [offset, byte] : raw)
        if (offset < layout.romSize)
            image[offset] = byte;
    for (const FieldValue& value : fields) {
        const FieldSection section = value.path.field->section;
        // A block that does not fit is refused by the caller; never write past the EEPROM.
        if (layout.Has(section, value.path.bank) &&
            Fits(layout.BlockOffset(section, value.path.bank), SectionBlockBytes(section), layout.romSize))
            WriteFieldValue(image, layout, value);
    }
    return image;
}

}  // namespace

ImageDescription DescribeImage(const RomImageBytes& image, int eepromType)
{
    ImageDescription description;
    description.eepromType = eepromType;
    description.layout = ScanLayout(image, eepromType);
    for (const auto& [section, bank] : BlocksOf(description.layout))
        for (const FieldDef& field : FieldTable())
            if (field.section == section)
                description.fields.push_back(ReadFieldValue(image, description.layout, FieldPath{&field, bank}));

    // Composed without raw bytes, so each mismatch is something the fields and defaults cannot
    // express. The image's whole byte is stored, even when fields cover part of it; writing those
    // fields over it again changes nothing.
    const RomImageBytes fromFields = FieldsOverBase(description.layout, description.fields, {});
    for (unsigned i = 0; i < description.layout.romSize; ++i)
        if (fromFields[i] != image[i])
            description.raw[i] = image[i];
    return description;
}

std::optional<RomImageBytes> BuildImage(const ImageDescription& description, std::string& error, std::string& where)
{
    const auto fail = [&](std::string at, std::string why) -> std::optional<RomImageBytes> {
        where = std::move(at);
        error = std::move(why);
        return std::nullopt;
    };
    // A copy, because the chain flag is replaced below by what the header really says.
    ImageLayout layout = description.layout;
    const std::string size = std::to_string(layout.romSize) + " bytes";
    for (const auto& [offset, byte] : description.raw)
        if (offset >= layout.romSize)
            return fail("raw", "offset " + HexOffset(offset) + " is past the end of the EEPROM (" + size + ")");

    // The header flags and the EQ bank index that a description leaves out
    // follow its blocks, as the window's chain steps keep them.
    std::vector<FieldValue> fields = description.fields;
    // Adds a header field only if the description lacks it, comparing row addresses, so paths must
    // point into the shared table. The value is a callable so that it is worked out only when
    // needed. An added field is written after the raw bytes and overrides their bits.
    const auto defaultFrom = [&](FieldKey key, const std::function<std::uint64_t()>& value) {
        const FieldDef* row = &FieldRow(key);
        if (std::none_of(fields.begin(), fields.end(), [&](const FieldValue& v) { return v.path.field == row; }))
            fields.push_back(FieldValue{FieldPath{row, -1}, value(), {}});
    };
    defaultFrom(FieldKey::ExternalInitialEnable, [&] { return layout.i2cBanks > 0 || layout.agcIrBank ? 1 : 0; });
    defaultFrom(FieldKey::EqExtendEnable, [&] { return layout.eqSlots > 0 ? 1 : 0; });

    // The header decides whether the chain exists, whatever the caller
    // guessed; its bytes do not depend on the layout.
    GenericSetting header;
    codec::DecodeGenericSetting(FieldsOverBase(layout, fields, description.raw).data(), header);
    // Must come before the EQ bank index and the block offsets, since the flag shifts the EQ
    // region by 32 bytes.
    layout.chainFlag = header.ExternalInitialEnable != 0;
    // The header holds the region's offset in units of 16 bytes in seven bits: an offset of 352 is
    // stored as 22.
    defaultFrom(FieldKey::EqBankIndex, [&] { return (layout.EqRegionOffset() / 16) & 0x7F; });

    for (const auto& [section, bank] : BlocksOf(layout)) {
        const unsigned offset = layout.BlockOffset(section, bank);
        // Reported here because the composition step silently leaves out blocks that do not fit. A
        // 256-byte EEPROM is filled by the header, so one I2C bank at 0x0100 already fails.
        if (!Fits(offset, SectionBlockBytes(section), layout.romSize))
            return fail(BlockName(section, bank), "the block at " + HexOffset(offset) + " does not fit the " +
                                                      EepromTypeName(description.eepromType) + " (" + size + ")");
    }

    // Composed a second time, now with the final chain flag and the EQ bank index; the first pass
    // served only to decode the header.
    const RomImageBytes image = FieldsOverBase(layout, fields, description.raw);

    // The image must read back with the blocks it was built with; otherwise
    // the window and the chip would see other banks than the config shows.
    const ImageLayout scanned = ScanLayout(image, description.eepromType);
    if (scanned.chainFlag != layout.chainFlag || scanned.i2cBanks != layout.i2cBanks ||
        scanned.agcIrBank != layout.agcIrBank) {
        // The cases run from the most specific cause to the general one, and the first match names
        // the field to correct, so their order matters.
        if (!scanned.chainFlag && (layout.i2cBanks > 0 || layout.agcIrBank))
            return fail("header.ExternalInitialEnable",
                        "is false, but the config has I2C initial banks or the AGC/IR bank; set it to true");
        if (layout.i2cBanks > 0 && !layout.agcIrBank)
            return fail("i2c_bank", "the chain of I2C initial banks must end with the AGC/IR bank: add [agc_ir]");
        if (layout.agcIrBank && scanned.i2cBanks != layout.i2cBanks)
            return fail("agc_ir.ChainEnd", "the AGC/IR bank must carry the chain's end flag (ChainEnd = true)");
        return fail("header.ExternalInitialEnable",
                    "is true, so the chain must hold the AGC/IR bank: add [agc_ir] (or set it to false)");
    }
    if (scanned.eqSlots != layout.eqSlots) {
        if (layout.eqSlots > 0 && !header.EqExtendEnable)
            return fail("header.EqExtendEnable", "is false, but the config has EQ slots; set it to true");
        // The smaller count is the index of the first slot on which the two disagree: 3 slots
        // built and 1 read back names eq_bank[1].
        const int first = std::min(scanned.eqSlots, layout.eqSlots);
        return fail(BlockName(FieldSection::EqBank, first),
                    "the EQ slots would read back as " + std::to_string(scanned.eqSlots) +
                        ": the last slot must be used (SlotState not 0xff) and only it may have EqBankEnd = true");
    }
    return image;
}

// --- types ---------------------------------------------------------------------

std::string EepromTypeName(int eepromType)
{
    if (eepromType >= 0 && eepromType < static_cast<int>(kTypeNames.size()))
        return kTypeNames[static_cast<std::size_t>(eepromType)];
    return kTypeNames[0];  // any other index is the 256-byte type
}

std::optional<int> EepromTypeFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        const std::string_view known = kTypeNames[i];
        // The lengths must match before std::equal runs, as it reads as many characters from the
        // known name as the given one has. Only the input is upper-cased, so the table's names
        // must be in capitals; "24c04" gives 1.
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> EepromTypeForSize(std::size_t bytes)
{
    for (int type = 0; type < 4; ++type)
        if (ImageModel::RomSizeOf(type) == bytes)
            return type;
    return std::nullopt;
}

// --- differences ---------------------------------------------------------------

std::vector<FieldDifference> DiffImages(const ImageDescription& a, const ImageDescription& b)
{
    std::vector<FieldDifference> differences;
    if (a.layout.romSize != b.layout.romSize)
        differences.push_back({"eeprom", EepromTypeName(a.eepromType), EepromTypeName(b.eepromType)});

    // Points into b's fields, keyed by path text. Matched entries are erased in the loop below, so
    // what remains at its end exists only in b.
    std::map<std::string, const FieldValue*> inB;
    for (const FieldValue& value : b.fields)
        inB.emplace(value.path.Text(), &value);
    std::set<std::string> blocksOnlyInA;
    for (const FieldValue& value : a.fields) {
        const std::string name = value.path.Text();
        const auto other = inB.find(name);
        if (other == inB.end()) {
            // A set, so a block with many fields is noted once.
            blocksOnlyInA.insert(BlockName(value.path.field->section, value.path.bank));
            continue;
        }
        if (!value.SameValue(*other->second))
            differences.push_back({name, value.Text(), other->second->Text()});
        inB.erase(other);
    }
    // A block that only one image has is one difference, not one per field.
    for (const std::string& block : blocksOnlyInA)
        differences.push_back({block, "present", std::nullopt});
    std::set<std::string> blocksOnlyInB;
    for (const auto& [name, value] : inB)
        blocksOnlyInB.insert(BlockName(value->path.field->section, value->path.bank));
    for (const std::string& block : blocksOnlyInB)
        differences.push_back({block, std::nullopt, "present"});

    // Bytes no field covers, by offset; what each image holds there.
    std::set<unsigned> offsets;
    for (const auto& [offset, byte] : a.raw)
        offsets.insert(offset);
    for (const auto& [offset, byte] : b.raw)
        offsets.insert(offset);
    // Both images are recomposed because an offset may be raw in one description and come from
    // defaults or fields in the other; the real bytes have to be compared.
    const RomImageBytes imageA = FieldsOverBase(a.layout, a.fields, a.raw);
    const RomImageBytes imageB = FieldsOverBase(b.layout, b.fields, b.raw);
    const auto byteOf = [](const RomImageBytes& image, const ImageLayout& layout,
                           unsigned offset) -> std::optional<std::string> {
        // Past the end of the smaller EEPROM there is no byte, which counts as different from any
        // value: with 256 and 512 bytes, a raw byte at 0x0180 is listed with one side absent.
        if (offset >= layout.romSize)
            return std::nullopt;
        return Format("0x%02x", image[offset]);
    };
    for (unsigned offset : offsets) {
        // Whole bytes are compared, so a byte that is raw on either side and also holds a changed
        // field is listed here as well as under the field's name.
        auto x = byteOf(imageA, a.layout, offset), y = byteOf(imageB, b.layout, offset);
        if (x != y)
            differences.push_back({"raw[" + HexOffset(offset) + "]", x, y});
    }
    // Every differing byte is explained above; should one ever not be, it
    // is listed rather than lost.
    if (differences.empty())
        for (unsigned i = 0; i < std::min(a.layout.romSize, b.layout.romSize); ++i)
            if (imageA[i] != imageB[i])
                differences.push_back({"raw[" + HexOffset(i) + "]", Format("0x%02x", imageA[i]),
                                       Format("0x%02x", imageB[i])});
    return differences;
}

}  // namespace pelmora
