// SPDX-License-Identifier: MIT
#include "image/field_table.h"

#include <algorithm>
#include <charconv>

#include "image/field_rows.h"
#include "image/gain_db.h"
#include "image/records.h"

namespace pelmora {

namespace {

using S = FieldSection;
using D = FieldDisplay;

// Serves both directions, SectionName for printing and FindField for parsing. A new section needs
// a line here, and FindField's message has its own written-out list of the names.
constexpr std::array<std::pair<FieldSection, std::string_view>, 6> kSections = {{
    {S::Header, "header"},
    {S::ThreeD, "three_d"},
    {S::I2cBank, "i2c_bank"},
    {S::AgcIr, "agc_ir"},
    {S::Agc, "agc"},
    {S::EqBank, "eq_bank"},
}};

// "name" or "name[12]": the name and the index (-1 without brackets); false
// for a malformed index.
bool SplitIndex(std::string_view text, std::string_view& name, int& index)
{
    index = -1;
    name = text;
    const auto open = text.find('[');
    if (open == std::string_view::npos)
        return true;
    // back() is allowed because a bracket was found, so the text is not empty. The second test
    // refuses "Gain[]", which has no digits between the brackets.
    if (text.back() != ']' || open + 2 >= text.size())
        return false;
    name = text.substr(0, open);
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The number must use up all the digits and fit an int. The sign test is needed because
    // from_chars reads "-1" for a signed type, and -1 already means that no index was given.
    return error == std::errc{} && end == digits.data() + digits.size() && index >= 0;
}

}  // namespace

std::span<const FieldDef> FieldTable()
{
    return kFieldRows;
}

std::string_view SectionName(FieldSection section)
{
    for (const auto& [s, name] : kSections)
        if (s == section)
            return name;
    // A section missing from kSections gives an empty name, not an error.
    return {};
}

// FindField demands a bank index for exactly these two sections and refuses one for the others.
bool SectionRepeats(FieldSection section) { return section == S::I2cBank || section == S::EqBank; }

// The size of the block from which a section's byte numbers count, and so how many bytes a caller
// must have behind the pointer for ReadFieldBits or WriteFieldBits. The I2C banks and both halves
// of the AGC/IR bank take the default.
unsigned SectionBlockBytes(FieldSection section)
{
    switch (section) {
    case S::Header:
    case S::ThreeD: return static_cast<unsigned>(kHeaderBytes);
    case S::EqBank: return static_cast<unsigned>(kEqSlotBytes);
    default: return static_cast<unsigned>(kChainBlockBytes);
    }
}

std::string FieldName(const FieldDef& field)
{
    std::string name(field.name);
    // Written as FindField reads it: "Gain[2]" for an element, the bare name otherwise.
    if (field.element >= 0)
        name += "[" + std::to_string(field.element) + "]";
    return name;
}

unsigned FieldBits(const FieldDef& field)
{
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        return 8u * field.byteCount;
    return field.spans[0].bitCount + field.spans[1].bitCount;
}

std::uint64_t FieldMask(const FieldDef& field)
{
    const unsigned bits = FieldBits(field);
    // Shifting a 64-bit value by 64 or more is undefined in C++, so wide fields get all ones. The
    // 48-bit SerialNumber still gets an exact mask.
    return bits >= 64 ? ~0ull : (1ull << bits) - 1;
}

bool FieldAccepts(const FieldDef& field, std::uint64_t value)
{
    // A field without a gap holds kNoGap there, which is above the maximum of each table entry, so
    // the last test then changes nothing.
    return value >= field.minimum && value <= field.maximum && value != field.gap;
}

std::string FieldRangeText(const FieldDef& field)
{
    if (field.kind == FieldKind::Flag)
        return "true or false";
    const auto show = [&](std::uint64_t v) { return FormatFieldNumber(field, v); };
    // True just for a real gap, since kNoGap exceeds the maximum.
    if (field.gap <= field.maximum) {
        // Short ranges with a hole are listed value by value.
        std::string text;
        // Visits each value of the range, so it suits small ranges alone. For IrMode it builds
        // "0", then ", 1", skips 2 and adds " or 3", giving "0, 1 or 3".
        for (std::uint64_t v = field.minimum; v <= field.maximum; ++v) {
            if (v == field.gap)
                continue;
            if (!text.empty())
                text += v == field.maximum ? " or " : ", ";
            text += show(v);
        }
        return text;
    }
    // Uses the field's own notation: "1..63" for a volume, "0x000..0xfff" for an equaliser gain.
    return show(field.minimum) + ".." + show(field.maximum);
}

// `block` must point to the start of the section's block and reach as far as SectionBlockBytes
// says; no bounds are checked. The result is the raw stored value, which may lie outside the range
// that FieldAccepts allows.
std::uint64_t ReadFieldBits(const std::uint8_t* block, const FieldDef& field)
{
    std::uint64_t value = 0;
    unsigned shift = 0;
    for (const BitSpan& span : field.spans) {
        if (span.bitCount == 0)
            continue;
        const unsigned bits = (block[span.byte] >> span.firstBit) & ((1u << span.bitCount) - 1);
        // Each span lands above the bits gathered so far. With bits 6-7 of byte 13 holding 01 and
        // bits 0-3 of byte 14 holding 1011, PlayVolumeDefault is 1 | (11 << 2) = 45.
        value |= static_cast<std::uint64_t>(bits) << shift;
        shift += span.bitCount;
    }
    return value;
}

// The reverse of ReadFieldBits, with the same demands on `block`. It changes the bytes directly:
// no range check, no editable check and none of the side effects of the model's encoders, which
// SetFieldThroughModel goes through.
void WriteFieldBits(std::uint8_t* block, const FieldDef& field, std::uint64_t value)
{
    for (const BitSpan& span : field.spans) {
        if (span.bitCount == 0)
            continue;
        // Marks this field's bits within the byte. For the upper part of AgcHoldMax it is 0x03, so
        // the AgcGainMax bits in the same byte are kept.
        const unsigned mask = ((1u << span.bitCount) - 1) << span.firstBit;
        const unsigned bits = (static_cast<unsigned>(value) << span.firstBit) & mask;
        block[span.byte] = static_cast<std::uint8_t>((block[span.byte] & ~mask) | bits);
        // Drops the bits just stored, so the next span takes the ones above them. Whatever is left
        // after the last span is lost without notice.
        value >>= span.bitCount;
    }
}

// Gives the form FindField accepts, such as "eq_bank[1].Gain[2]" or "header.UsbPid". A path
// without a field gives an empty text, so the pointer is tested before it is used.
std::string FieldPath::Text() const
{
    if (field == nullptr)
        return {};
    std::string text(SectionName(field->section));
    if (bank >= 0)
        text += "[" + std::to_string(bank) + "]";
    return text + "." + FieldName(*field);
}

std::optional<FieldPath> FindField(std::string_view path, std::string* why)
{
    // Each failure leaves through here, so a caller that needs no reason can pass a null `why`.
    const auto fail = [&](std::string reason) -> std::optional<FieldPath> {
        if (why != nullptr)
            *why = std::move(reason);
        return std::nullopt;
    };
    const auto dot = path.find('.');
    if (dot == std::string_view::npos)
        return fail("a field is named SECTION.FIELD, e.g. header.UsbPid");
    std::string_view sectionName, fieldName;
    int bank = -1, element = -1;
    // The section and the field are split at the first dot, and each may carry an index: the first
    // is the bank, the second the element.
    if (!SplitIndex(path.substr(0, dot), sectionName, bank) || !SplitIndex(path.substr(dot + 1), fieldName, element))
        return fail("an index is written [N] with N a number from 0");
    const auto section = std::find_if(kSections.begin(), kSections.end(),
                                      [&](const auto& s) { return s.second == sectionName; });
    if (section == kSections.end())
        return fail("no section \"" + std::string(sectionName) +
                    "\" (sections: header, three_d, i2c_bank[k], agc_ir, agc, eq_bank[j])");
    // Unequal in both wrong cases: a repeating section without an index, and a single one with an
    // index. Whether that bank exists is not known here, as no image is involved;
    // SetFieldThroughModel tests it against the layout.
    if (SectionRepeats(section->first) != (bank >= 0))
        return fail(SectionRepeats(section->first) ? "\"" + std::string(sectionName) + "\" needs a bank index, e.g. " +
                                                         std::string(sectionName) + "[0]"
                                                   : "\"" + std::string(sectionName) + "\" has no bank index");
    for (const FieldDef& field : FieldTable())
        if (field.section == section->first && field.name == fieldName && field.element == element)
            return FieldPath{&field, bank};
    return fail("no field \"" + std::string(path.substr(dot + 1)) + "\" in " + std::string(sectionName));
}

std::string FormatFieldNumber(const FieldDef& field, std::uint64_t value)
{
    if (field.kind == FieldKind::Flag)
        return value != 0 ? "true" : "false";
    if (field.display == D::Decimal)
        return std::to_string(value);
    static constexpr char kDigits[] = "0123456789abcdef";
    // As many digits as the field's width needs; a wider value (out of
    // range) still shows whole.
    unsigned digits = std::max(1u, (FieldBits(field) + 3) / 4);
    // The limit of 16 digits keeps the shift below 64. A 12-bit field shows 10 as 0x00a, while
    // 0x1234 given for an 8-bit field grows from two digits to four, so an error message shows the
    // number in full.
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    std::string text = "0x";
    // Tests before it decrements, so the unsigned counter ends at digit 0 without wrapping in the
    // body.
    for (unsigned d = digits; d-- > 0;)
        text += kDigits[(value >> (4 * d)) & 0xF];
    return text;
}

std::optional<std::string> TextOfBytes(std::span<const std::uint8_t> bytes)
{
    // The text ends at the first zero or, when it fills the whole field, at the field's end.
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    // Bytes other than zero behind the end would vanish from a plain text, so such a field counts
    // as no text. A field of zeros passes and gives an empty string, which differs from no result.
    if (!std::all_of(end, bytes.end(), [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    std::string text(bytes.begin(), end);
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        return std::nullopt;
    return text;
}

std::string FieldReadout(const FieldDef& field, std::uint64_t value)
{
    if (field.section == FieldSection::EqBank && field.name == "Gain")
        return GainDbText(static_cast<std::uint16_t>(std::min<std::uint64_t>(value, FieldMask(field))));
    return {};
}

// Chooses among three forms: a quoted string for a text field that is plain text, a bracketed list
// for one that is not, and one quoted run of hex digits for a byte field. No form leaves out a
// byte, except for the zeros that pad a text.
std::string FormatFieldBytes(const FieldDef& field, std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    if (field.kind == FieldKind::Text) {
        if (const auto text = TextOfBytes(bytes)) {
            std::string quoted = "\"";
            for (char c : *text) {
                // Without the backslash, a quote inside the text would look like its end; a\b is
                // written as "a\\b".
                if (c == '"' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            return quoted + "\"";
        }
        // Bytes that are no plain text are listed one by one.
        std::string list = "[";
        // The bytes 0x41, 0x00, 0x42 have data behind a zero and come out as [0x41, 0x00, 0x42].
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            list += i == 0 ? "0x" : ", 0x";
            list += kDigits[bytes[i] >> 4];
            list += kDigits[bytes[i] & 0xF];
        }
        return list + "]";
    }
    std::string digits = "\"";
    // Two digits per byte, leading zeros included, so the 6-byte serial number gives 12 digits,
    // the length ParseHexBytes asks for. The quotes are not part of what that function accepts.
    for (std::uint8_t b : bytes) {
        digits += kDigits[b >> 4];
        digits += kDigits[b & 0xF];
    }
    return digits + "\"";
}

}  // namespace pelmora

namespace pelmora {

namespace {

std::string BitsText(const BitSpan& span)
{
    std::string text = "byte " + std::to_string(span.byte);
    // Eight bits within one byte can only be the whole of it, so the bit range is left out.
    if (span.bitCount == 8)
        return text;
    // The last bit is inclusive: first bit 6 with a count of 2 gives "bits 6-7".
    text += span.bitCount == 1 ? " bit " + std::to_string(span.firstBit)
                               : " bits " + std::to_string(span.firstBit) + "-" +
                                     std::to_string(span.firstBit + span.bitCount - 1);
    return text;
}

}  // namespace

std::string_view FieldMeaning(const FieldDef& field)
{
    return field.meaning.empty() ? field.label : field.meaning;
}

// Byte numbers are those of the section's block, not of the image, so a caller has to add where
// that block starts to find the place in the EEPROM.
std::string FieldPlaceText(const FieldDef& field)
{
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        return "bytes " + std::to_string(field.byteOffset) + "-" +
               std::to_string(field.byteOffset + field.byteCount - 1);
    const BitSpan& low = field.spans[0];
    const BitSpan& high = field.spans[1];
    if (high.bitCount == 0)
        return BitsText(low);
    // Two whole neighbouring bytes read as a range, such as "bytes 24-25" for UsbVid. Other split
    // fields name both parts, low bits first: "byte 13 bits 6-7 + byte 14 bits 0-3".
    if (low.bitCount == 8 && high.bitCount == 8 && high.byte == low.byte + 1)
        return "bytes " + std::to_string(low.byte) + "-" + std::to_string(high.byte);
    return BitsText(low) + " + " + BitsText(high);
}

}  // namespace pelmora
