// SPDX-License-Identifier: MIT
#include "image/field_edit.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/lower_case.h"
#include "image/defaults.h"

namespace pelmora {

namespace {

// TOML's integer forms: decimal, 0x, 0o, 0b; underscores between digits.
std::optional<std::uint64_t> ParseInteger(std::string_view text)
{
    // The whole text must be a number that fits 64 bits; a sign is not accepted. A bare "0x" is
    // too short for the prefix branch, is read as decimal, stops at the x and gives nothing.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && std::isalpha(static_cast<unsigned char>(text[1]))) {
        switch (std::tolower(static_cast<unsigned char>(text[1]))) {
        case 'x': base = 16; break;
        case 'o': base = 8; break;
        case 'b': base = 2; break;
        default: return std::nullopt;
        }
        text.remove_prefix(2);
    }
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an underscore with a neighbour on both sides, and none just before it, is dropped:
        // "1_000" becomes "1000". In "1__0" the second one stays in digits, from_chars stops there
        // and the text is refused. The same happens to "0x_ff", whose underscore comes first once
        // the prefix is gone.
        if (text[i] == '_' && i > 0 && i + 1 < text.size() && text[i - 1] != '_')
            continue;
        digits += text[i];
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars reports overflow through error but accepts a valid start of a longer text, so the
    // end position must be compared as well.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, std::size_t count)
{
    // The length is settled before any pointer is formed, so the pairs below stay inside text. Six
    // bytes need exactly twelve digits, without prefix or separators.
    if (text.size() != 2 * count)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Both characters must be used up: "5g" parses as 5 but ends one character early and is
        // refused.
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
        if (error != std::errc{} || end != text.data() + 2 * i + 2)
            return std::nullopt;
    }
    return bytes;
}

// The block's record, decoded from the model, changed and encoded back.
template <typename Record, typename Decode, typename Encode>
bool ThroughRecord(Record record, const FieldValue& value, Decode decode, Encode encode)
{
    // Starting from the decoded record keeps its other fields, since encode writes the whole
    // record back. A false from decode means the block could not be read, and nothing has been
    // written yet.
    if (!decode(record))
        return false;
    const FieldDef& field = *value.path.field;
    if (field.access.bytes != nullptr) {
        std::span<std::uint8_t> bytes = field.access.bytes(&record);
        // Cleared first, so that a value shorter than the run leaves no tail of the old bytes
        // behind.
        std::fill(bytes.begin(), bytes.end(), 0);
        std::copy_n(value.bytes.begin(), std::min(value.bytes.size(), bytes.size()), bytes.begin());
    } else {
        // The setter casts to the member's type and may cut the value without a word;
        // SetFieldThroughModel finds that out by reading the field back.
        field.access.set(&record, field.element, value.number);
    }
    return encode(record);
}

std::string NoBlock(const FieldPath& path)
{
    switch (path.field->section) {
    case FieldSection::I2cBank: return "the image has no I2C initial bank " + std::to_string(path.bank);
    case FieldSection::EqBank: return "the image has no EQ slot " + std::to_string(path.bank);
    default: return "the image has no AGC/IR bank";
    }
}

bool Apply(ImageModel& model, const FieldValue& value)
{
    const FieldPath& path = value.path;
    // In the two header cases the comma drops the model call's result and yields true, so they
    // cannot report a missing block. The other cases pass on the model's own answer.
    switch (path.field->record) {
    case FieldRecord::Generic:
        return ThroughRecord(
            GenericSetting{}, value, [&](GenericSetting& r) { return model.DecodeGenericSetting(r), true; },
            [&](const GenericSetting& r) { return model.EncodeGenericSetting(r), true; });
    case FieldRecord::ThreeD:
        return ThroughRecord(
            ThreeDSetting{}, value, [&](ThreeDSetting& r) { return model.DecodeThreeDSetting(r), true; },
            [&](const ThreeDSetting& r) { return model.EncodeThreeDSetting(r), true; });
    case FieldRecord::I2cInitBank:
        return ThroughRecord(
            I2cInitBank{}, value, [&](I2cInitBank& r) { return model.ReadI2cBank(path.bank, r); },
            [&](const I2cInitBank& r) { return model.WriteI2cBank(path.bank, r); });
    case FieldRecord::AgcIr:
        // Every AGC/IR record starts as the default: its decoder leaves the
        // tail code and the end flag as the record holds them.
        return ThroughRecord(
            DefaultAgcIrSetting, value, [&](AgcIrSetting& r) { return model.DecodeAgcIrSetting(r); },
            [&](const AgcIrSetting& r) { return model.EncodeAgcIrSetting(r); });
    case FieldRecord::IrKeyCodes:
        return ThroughRecord(
            IrKeyCodes{}, value, [&](IrKeyCodes& r) { return model.ReadIrKeyCodes(r); },
            [&](const IrKeyCodes& r) { return model.WriteIrKeyCodes(r); });
    case FieldRecord::Agc:
        return ThroughRecord(
            AgcSetting{}, value, [&](AgcSetting& r) { return model.DecodeAgcSetting(r); },
            [&](const AgcSetting& r) { return model.EncodeAgcSetting(r); });
    case FieldRecord::EqBank: {
        // bank is the slot's position in the region, with empty slots counted, and not the index
        // among the used EQ banks. With 16-byte slots, bank 2 lies 32 bytes into the region.
        const unsigned offset = model.EqRegionOffset() + static_cast<unsigned>(kEqSlotBytes * path.bank);
        return ThroughRecord(
            EqBank{}, value, [&](EqBank& r) { return model.DecodeEqBank(offset, r); },
            [&](const EqBank& r) { return model.EncodeEqBank(offset, r); });
    }
    }
    return false;
}

}  // namespace

std::optional<FieldValue> ParseFieldValue(const FieldPath& path, std::string_view text, std::string& why)
{
    const FieldDef& field = *path.field;
    FieldValue value{path, 0, {}};
    // Only the form of the text is judged here. Whether a number lies in the field's range is left
    // to CheckFieldValue.
    switch (field.kind) {
    case FieldKind::Flag: {
        const std::string word = Lower(text);
        if (word == "true" || word == "1" || word == "on" || word == "yes")
            value.number = 1;
        else if (word == "false" || word == "0" || word == "off" || word == "no")
            value.number = 0;
        else
            return why = "expected true or false", std::nullopt;
        return value;
    }
    case FieldKind::Number: {
        const auto number = ParseInteger(text);
        if (!number)
            return why = "expected a number (decimal, or hex as 0x..)", std::nullopt;
        value.number = *number;
        return value;
    }
    case FieldKind::Bytes: {
        auto bytes = ParseHexBytes(text, field.byteCount);
        if (!bytes)
            return why = "expected " + std::to_string(2 * field.byteCount) + " hex digits", std::nullopt;
        value.bytes = std::move(*bytes);
        return value;
    }
    case FieldKind::Text:
        // Longer text is refused rather than cut; text of exactly byteCount characters is accepted
        // and then has no terminating zero.
        if (text.size() > field.byteCount)
            return why = "at most " + std::to_string(field.byteCount) + " characters", std::nullopt;
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
            return why = "printable ASCII characters only", std::nullopt;
        value.bytes.assign(text.begin(), text.end());
        // Padded to the full run, so a 5-character value for a 28-byte field carries 23 zeros.
        value.bytes.resize(field.byteCount, 0);
        return value;
    }
    return std::nullopt;
}

bool CheckFieldValue(const FieldValue& value, std::string& error)
{
    const FieldDef& field = *value.path.field;
    if (!field.editable) {
        error = "no page edits this field (the window keeps it itself); change it in a config and encode it";
        return false;
    }
    // Byte runs and text have no numeric range; their length is handled when they are parsed.
    if ((field.kind == FieldKind::Number || field.kind == FieldKind::Flag) && !FieldAccepts(field, value.number)) {
        error = FormatFieldNumber(field, value.number) + " is out of range (" + FieldRangeText(field) + ")";
        return false;
    }
    return true;
}

bool SetFieldThroughModel(ImageModel& model, const FieldValue& value, std::string& error)
{
    const FieldPath& path = value.path;
    const FieldDef& field = *path.field;
    if (!CheckFieldValue(value, error))
        return false;
    // Taken before the edit and used again for the read-back, so both look for the field at the
    // same place.
    const ImageLayout layout = ScanLayout(model.RomImage(), model.EepromType());
    if (!layout.Has(field.section, path.bank)) {
        error = NoBlock(path);
        return false;
    }
    // The layout and the model each decide whether the block exists, so a refusal by the model is
    // reported like one by the layout.
    if (!Apply(model, value)) {
        error = NoBlock(path);
        return false;
    }
    // Compares what the image now holds with what was asked for, which catches a value narrowed by
    // the record or its encoder. The image has already been written by then, and a mismatch does
    // not undo it.
    const FieldValue stored = ReadFieldValue(model.RomImage(), layout, path);
    if (!stored.SameValue(value)) {
        error = "the page's record keeps " + stored.Text() + ", not " + value.Text();
        return false;
    }
    return true;
}

}  // namespace pelmora
