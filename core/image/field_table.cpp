// SPDX-License-Identifier: MIT
#include "image/field_table.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "image/gain_db.h"
#include "image/records.h"

namespace pelmora {

namespace {

using S = FieldSection;
using R = FieldRecord;
using D = FieldDisplay;

constexpr std::uint32_t kNoGap = std::numeric_limits<std::uint32_t>::max();

// --- ways into the records -----------------------------------------------------

template <auto Member>
struct MemberOf;
template <typename Record_, typename Type_, Type_ Record_::*Member>
struct MemberOf<Member> {
    using Record = Record_;
    using Type = Type_;
};

// A plain member.
template <auto Member>
FieldAccess Scalar()
{
    using Record = typename MemberOf<Member>::Record;
    using Type = typename MemberOf<Member>::Type;
    return {[](void* r, int, std::uint64_t value) { static_cast<Record*>(r)->*Member = static_cast<Type>(value); },
            nullptr};
}

// An element of an array member.
template <auto Member>
FieldAccess ArrayElement()
{
    using Record = typename MemberOf<Member>::Record;
    return {[](void* r, int e, std::uint64_t value) {
                auto& array = static_cast<Record*>(r)->*Member;
                array[static_cast<std::size_t>(e)] = static_cast<std::remove_reference_t<decltype(array[0])>>(value);
            },
            nullptr};
}

// A run of bytes kept as an array member.
template <auto Member>
FieldAccess ByteArray()
{
    using Record = typename MemberOf<Member>::Record;
    return {nullptr, [](void* r) -> std::span<std::uint8_t> { return static_cast<Record*>(r)->*Member; }};
}

// The 32-byte I2C initial bank record is the bank's bytes themselves.
unsigned InitRegAddrByte(int e) { return 2u * static_cast<unsigned>(e); }
unsigned InitRegDataByte(int e) { return 2u * static_cast<unsigned>(e) + 1; }

FieldAccess InitRegAddr()
{
    return {[](void* r, int e, std::uint64_t v) {
                (*static_cast<I2cInitBank*>(r))[InitRegAddrByte(e)] = static_cast<std::uint8_t>(v);
            },
            nullptr};
}

FieldAccess InitRegData()
{
    return {[](void* r, int e, std::uint64_t v) {
                (*static_cast<I2cInitBank*>(r))[InitRegDataByte(e)] = static_cast<std::uint8_t>(v);
            },
            nullptr};
}

FieldAccess WriteCycleTime()
{
    return {[](void* r, int, std::uint64_t v) { (*static_cast<I2cInitBank*>(r))[30] = static_cast<std::uint8_t>(v); },
            nullptr};
}

// Bits 0-6 of byte 31; bit 7 is the chain's end flag and stays.
FieldAccess SlaveAddress()
{
    return {[](void* r, int, std::uint64_t v) {
                std::uint8_t& byte = (*static_cast<I2cInitBank*>(r))[31];
                byte = static_cast<std::uint8_t>((byte & 0x80) | (v & 0x7F));
            },
            nullptr};
}

FieldAccess IrKeyCode()
{
    return {[](void* r, int e, std::uint64_t v) {
                (*static_cast<IrKeyCodes*>(r))[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(v);
            },
            nullptr};
}

// --- table entries -------------------------------------------------------------

BitSpan Bits(unsigned byte, unsigned first, unsigned count)
{
    return {static_cast<std::uint16_t>(byte), static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count)};
}

unsigned SpanBits(const std::array<BitSpan, 2>& spans) { return spans[0].bitCount + spans[1].bitCount; }

FieldDef Number(S section, R record, std::string_view name, D display, FieldAccess access, std::string_view label,
                BitSpan low, BitSpan high = {})
{
    FieldDef f{section, name, -1, record, FieldKind::Number, display, {low, high}, 0, 0, 0, 0, kNoGap, true, label,
               access};
    f.maximum = static_cast<std::uint32_t>((1ull << SpanBits(f.spans)) - 1);
    return f;
}

FieldDef Flag(S section, R record, std::string_view name, FieldAccess access, std::string_view label, unsigned byte,
              unsigned bit)
{
    return {section, name, -1, record, FieldKind::Flag, D::Decimal, {Bits(byte, bit, 1), {}}, 0, 0, 0, 1, kNoGap,
            true, label, access};
}

FieldDef Run(S section, R record, std::string_view name, FieldKind kind, FieldAccess access, std::string_view label,
             unsigned offset, unsigned count)
{
    return {section, name, -1, record, kind, D::Hex, {}, static_cast<std::uint16_t>(offset),
            static_cast<std::uint16_t>(count), 0, 0, kNoGap, true, label, access};
}

FieldDef Element(FieldDef f, int element)
{
    f.element = element;
    return f;
}

// Kept by the chain steps, fixed by the format, or carried without a control.
FieldDef Carried(FieldDef f)
{
    f.editable = false;
    return f;
}

FieldDef Range(FieldDef f, std::uint32_t minimum, std::uint32_t maximum)
{
    f.minimum = minimum;
    f.maximum = maximum;
    return f;
}

std::vector<FieldDef> HeaderFields()
{
    const S s = S::Header;
    const R r = R::Generic;
    using G = GenericSetting;
    return {
        Carried(Number(s, r, "FormatTag", D::Hex, Scalar<&G::FormatTag>(), "format mark, 0xc7 for this chip", Bits(0, 0, 8))),
        Carried(Number(s, r, "FormatType", D::Hex, Scalar<&G::FormatType>(), "format type, 6 for this chip", Bits(1, 4, 4))),
        Flag(s, r, "ProductStringControl", Scalar<&G::ProductStringControl>(), "Product String Control", 1, 0),
        Flag(s, r, "SerialNumberControl", Scalar<&G::SerialNumberControl>(), "Serial Number Control", 1, 1),
        Flag(s, r, "ManufacturerStringControl", Scalar<&G::ManufacturerStringControl>(),
             "Manufacturer String Control", 1, 2),
        Flag(s, r, "SelectorUnit", Scalar<&G::SelectorUnit>(), "Selector Unit", 2, 3),
        Flag(s, r, "MicBoostControl", Scalar<&G::MicBoostControl>(), "MIC Boost Control", 2, 4),
        Flag(s, r, "MicBoostDefault", Scalar<&G::MicBoostDefault>(), "MIC Boost default", 2, 5),
        // The three volumes share bytes 13-15; the track bars run from 1.
        Range(Number(s, r, "PlayVolumeDefault", D::Decimal, Scalar<&G::PlayVolumeDefault>(), "Play Volume Default",
                     Bits(13, 6, 2), Bits(14, 0, 4)),
              1, 63),
        Range(Number(s, r, "RecordVolumeDefault", D::Decimal, Scalar<&G::RecordVolumeDefault>(),
                     "Record Volume Default", Bits(14, 4, 4), Bits(15, 0, 2)),
              1, 63),
        Range(Number(s, r, "MixerVolumeDefault", D::Decimal, Scalar<&G::MixerVolumeDefault>(),
                     "Mixer Volume Default", Bits(15, 2, 6)),
              1, 63),
        Number(s, r, "UsbVid", D::Hex, Scalar<&G::UsbVid>(), "VID:", Bits(24, 0, 8), Bits(25, 0, 8)),
        Number(s, r, "UsbPid", D::Hex, Scalar<&G::UsbPid>(), "PID:", Bits(26, 0, 8), Bits(27, 0, 8)),
        Run(s, r, "SerialNumber", FieldKind::Bytes, ByteArray<&G::SerialNumber>(), "Serial Number:", 28, 6),
        Run(s, r, "ProductString", FieldKind::Text, ByteArray<&G::ProductString>(), "Product String:", 34, 28),
        Run(s, r, "ManufacturerString", FieldKind::Text, ByteArray<&G::ManufacturerString>(),
            "Manufacturer String:", 62, 28),
        Number(s, r, "I2cAddress", D::Hex, Scalar<&G::I2cAddress>(), "I2C Address:", Bits(135, 1, 7)),
        Carried(Flag(s, r, "EqExtendEnable", Scalar<&G::EqExtendEnable>(), "the EQ slots exist", 141, 0)),
        Carried(Flag(s, r, "Flag8DBit1", Scalar<&G::Flag8DBit1>(), "carried, no control", 141, 1)),
        Carried(Number(s, r, "EqBankIndex", D::Hex, Scalar<&G::EqBankIndex>(), "EQ Bank Index:", Bits(142, 0, 7))),
        Carried(Flag(s, r, "ExternalInitialEnable", Scalar<&G::ExternalInitialEnable>(),
                     "the I2C banks and the AGC/IR bank exist", 143, 4)),
        Flag(s, r, "AdcHpfRChannel", Scalar<&G::AdcHpfRChannel>(), "ADC High Pass Filter, R Channel", 181, 3),
        Flag(s, r, "AdcHpfLChannel", Scalar<&G::AdcHpfLChannel>(), "ADC High Pass Filter, L Channel", 181, 4),
        Number(s, r, "MaxPowerGain0", D::Decimal, Scalar<&G::MaxPowerGain0>(),
               "Maximum Power Default, Gain0 (value - 57 dB)", Bits(161, 0, 6)),
        Number(s, r, "MaxPowerGain1", D::Decimal, Scalar<&G::MaxPowerGain1>(),
               "Maximum Power Default, Gain1 (value - 57 dB)", Bits(201, 0, 6)),
        Run(s, r, "UserDefineInfo", FieldKind::Bytes, ByteArray<&G::UserDefineInfo>(), "User Define Information:",
            248, 8),
    };
}

std::vector<FieldDef> ThreeDFields()
{
    const S s = S::ThreeD;
    const R r = R::ThreeD;
    using T = ThreeDSetting;
    return {
        Carried(Flag(s, r, "FlagA1Bit7", Scalar<&T::FlagA1Bit7>(), "carried, no control", 161, 7)),
        Flag(s, r, "Fbm", Scalar<&T::Fbm>(), "FBM", 161, 6),
        Number(s, r, "LeftAlpha", D::Decimal, Scalar<&T::LeftAlpha>(), "alpha, L Channel", Bits(231, 4, 4)),
        Number(s, r, "LeftBeta", D::Decimal, Scalar<&T::LeftBeta>(), "beta, L Channel", Bits(231, 0, 4)),
        Number(s, r, "RightAlpha", D::Decimal, Scalar<&T::RightAlpha>(), "alpha, R Channel", Bits(232, 4, 4)),
        Number(s, r, "RightBeta", D::Decimal, Scalar<&T::RightBeta>(), "beta, R Channel", Bits(232, 0, 4)),
    };
}

std::vector<FieldDef> I2cBankFields()
{
    const S s = S::I2cBank;
    const R r = R::I2cInitBank;
    std::vector<FieldDef> fields;
    for (int i = 0; i < 15; ++i)
        fields.push_back(Element(
            Number(s, r, "InitRegAddr", D::Hex, InitRegAddr(), "Init Reg Addr", Bits(InitRegAddrByte(i), 0, 8)), i));
    for (int i = 0; i < 15; ++i)
        fields.push_back(Element(
            Number(s, r, "InitRegData", D::Hex, InitRegData(), "Init Reg Data", Bits(InitRegDataByte(i), 0, 8)), i));
    fields.push_back(Number(s, r, "WriteCycleTime", D::Hex, WriteCycleTime(), "Write Cycle Time:", Bits(30, 0, 8)));
    fields.push_back(Number(s, r, "SlaveAddress", D::Hex, SlaveAddress(), "Slave Address:", Bits(31, 0, 7)));
    return fields;
}

std::vector<FieldDef> AgcIrFields()
{
    const S s = S::AgcIr;
    const R r = R::AgcIr;
    using A = AgcIrSetting;
    std::vector<FieldDef> fields = {
        Number(s, r, "IrGpoTogNum", D::Hex, Scalar<&A::IrGpoTogNum>(), "NEC_IR_GPO_TOG_NUM:", Bits(11, 4, 4)),
        Number(s, r, "IrGpoNum", D::Hex, Scalar<&A::IrGpoNum>(), "NEC_IR_GPO_NUM:", Bits(11, 0, 4)),
        Number(s, r, "IrCustomCode0", D::Hex, Scalar<&A::IrCustomCode0>(), "NEC_IR Custom Code0:", Bits(12, 0, 8)),
        Number(s, r, "IrCustomCode1", D::Hex, Scalar<&A::IrCustomCode1>(), "NEC_IR Custom Code1:", Bits(13, 0, 8)),
        Flag(s, r, "AgcSetEnable", Scalar<&A::AgcSetEnable>(), "AGC Set Enable", 30, 4),
        // Three radio buttons: 24 keys (0), 16 keys (1), 8 keys (3).
        Number(s, r, "IrMode", D::Decimal, Scalar<&A::IrMode>(), "IR mode: 0 24 keys, 1 16 keys, 3 8 keys",
               Bits(30, 1, 2)),
        Flag(s, r, "IrEnable", Scalar<&A::IrEnable>(), "IR Enable", 30, 0),
        Carried(Number(s, r, "TailCode", D::Hex, Scalar<&A::TailCode>(), "the window writes 0x7f", Bits(31, 0, 7))),
        Carried(Flag(s, r, "ChainEnd", Scalar<&A::ChainEnd>(), "ends the chain of 32-byte banks", 31, 7)),
    };
    fields[5].gap = 2;
    for (int i = 0; i < 16; ++i)
        fields.push_back(Element(Number(s, R::IrKeyCodes, "IrKeyCodes", D::Hex, IrKeyCode(), "IR key-code byte",
                                        Bits(14u + static_cast<unsigned>(i), 0, 8)),
                                 i));
    return fields;
}

std::vector<FieldDef> AgcFields()
{
    const S s = S::Agc;
    const R r = R::Agc;
    using A = AgcSetting;
    return {
        Flag(s, r, "AgcEnMode", Scalar<&A::AgcEnMode>(), "AGC_EN_MODE", 0, 7),
        Flag(s, r, "AgcMaxMode", Scalar<&A::AgcMaxMode>(), "AGC_MAX_MODE", 0, 6),
        Number(s, r, "AgcMax", D::Hex, Scalar<&A::AgcMax>(), "AGC_MAX:", Bits(0, 0, 6)),
        Flag(s, r, "AgcAdGainMode", Scalar<&A::AgcAdGainMode>(), "AGC_AD_GAIN_MODE", 1, 7),
        Flag(s, r, "AgcAdGainBoost", Scalar<&A::AgcAdGainBoost>(), "AGC_AD_GAIN_BOOST", 1, 6),
        Number(s, r, "AgcErr", D::Hex, Scalar<&A::AgcErr>(), "AGC_ERR:", Bits(1, 0, 6)),
        Number(s, r, "AgcVad", D::Hex, Scalar<&A::AgcVad>(), "AGC_VAD:", Bits(2, 0, 8)),
        Number(s, r, "VadMode", D::Decimal, Scalar<&A::VadMode>(), "VAD MODE[1], VAD MODE[0]", Bits(3, 6, 2)),
        Flag(s, r, "VadMuteMode", Scalar<&A::VadMuteMode>(), "VAD_MUTE_MODE", 3, 5),
        Number(s, r, "AgcTax", D::Hex, Scalar<&A::AgcTax>(), "AGC_TAX:", Bits(3, 0, 5)),
        Number(s, r, "AgcHoldMax", D::Hex, Scalar<&A::AgcHoldMax>(), "AGC_HOLD_MAX:", Bits(4, 0, 8), Bits(5, 0, 2)),
        Number(s, r, "AgcGainMax", D::Hex, Scalar<&A::AgcGainMax>(), "AGC_GAIN_MAX:", Bits(5, 2, 6)),
        Number(s, r, "AgcHoldMin", D::Hex, Scalar<&A::AgcHoldMin>(), "AGC_HOLD_MIN:", Bits(6, 0, 8), Bits(7, 0, 2)),
        Number(s, r, "AgcGainDef", D::Hex, Scalar<&A::AgcGainDef>(), "AGC_GAIN_DEF:", Bits(7, 2, 6)),
        Number(s, r, "AgcActUpStep", D::Hex, Scalar<&A::AgcActUpStep>(), "AGC_ACT_UP_STEP:", Bits(8, 0, 8)),
        Number(s, r, "AgcActDnStep", D::Hex, Scalar<&A::AgcActDnStep>(), "AGC_ACT_DN_STEP:", Bits(9, 0, 8)),
        // The image holds 8 bits; the dialog's store keeps the low 6.
        Range(Number(s, r, "AgcAdcGain", D::Hex, Scalar<&A::AgcAdcGain>(), "AGC_ADC_GAIN:", Bits(10, 0, 8)), 0,
              0x3F),
    };
}

std::vector<FieldDef> EqBankFields()
{
    const S s = S::EqBank;
    const R r = R::EqBank;
    using E = EqBank;
    // Five 12-bit gains packed into bytes 0-7: 60Hz, 300Hz, 1.2KHz, 3.6KHz, 12KHz.
    const std::array<std::array<BitSpan, 2>, 5> gains = {{
        {Bits(0, 0, 8), Bits(1, 0, 4)},
        {Bits(1, 4, 4), Bits(2, 0, 8)},
        {Bits(3, 0, 8), Bits(4, 0, 4)},
        {Bits(4, 4, 4), Bits(5, 0, 8)},
        {Bits(6, 0, 8), Bits(7, 0, 4)},
    }};
    static constexpr std::string_view kBands[] = {"60Hz", "300Hz", "1.2KHz", "3.6KHz", "12KHz"};
    std::vector<FieldDef> fields;
    for (int i = 0; i < 5; ++i)
        fields.push_back(Element(Number(s, r, "Gain", D::Hex, ArrayElement<&E::Gain>(), kBands[i], gains[i][0],
                                        gains[i][1]),
                                 i));
    fields.push_back(Flag(s, r, "EqBypass", Scalar<&E::EqBypass>(), "EQ Bypass", 7, 7));
    fields.push_back(Flag(s, r, "ThreeDLedEnable", Scalar<&E::ThreeDLedEnable>(), "3D LED Enable", 7, 5));
    fields.push_back(Flag(s, r, "EqLedEnable", Scalar<&E::EqLedEnable>(), "EQ LED Enable", 7, 6));
    fields.push_back(Flag(s, r, "ThreeDEnable", Scalar<&E::ThreeDEnable>(), "3D Enable", 7, 4));
    fields.push_back(
        Carried(Number(s, r, "SlotState", D::Hex, Scalar<&E::SlotState>(), "0xff: an empty slot", Bits(14, 0, 8))));
    fields.push_back(Flag(s, r, "EqBankEnd", Scalar<&E::EqBankEnd>(), "EQ Bank End", 15, 7));
    return fields;
}

std::vector<FieldDef> BuildTable()
{
    std::vector<FieldDef> table;
    for (auto part : {HeaderFields(), ThreeDFields(), I2cBankFields(), AgcIrFields(), AgcFields(), EqBankFields()})
        table.insert(table.end(), part.begin(), part.end());
    return table;
}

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
    if (text.back() != ']' || open + 2 >= text.size())
        return false;
    name = text.substr(0, open);
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    return error == std::errc{} && end == digits.data() + digits.size() && index >= 0;
}

}  // namespace

std::span<const FieldDef> FieldTable()
{
    static const std::vector<FieldDef> table = BuildTable();
    return table;
}

std::string_view SectionName(FieldSection section)
{
    for (const auto& [s, name] : kSections)
        if (s == section)
            return name;
    return {};
}

bool SectionRepeats(FieldSection section) { return section == S::I2cBank || section == S::EqBank; }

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
    if (field.element >= 0)
        name += "[" + std::to_string(field.element) + "]";
    return name;
}

unsigned FieldBits(const FieldDef& field)
{
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        return 8u * field.byteCount;
    return SpanBits(field.spans);
}

std::uint64_t FieldMask(const FieldDef& field)
{
    const unsigned bits = FieldBits(field);
    return bits >= 64 ? ~0ull : (1ull << bits) - 1;
}

bool FieldAccepts(const FieldDef& field, std::uint64_t value)
{
    return value >= field.minimum && value <= field.maximum && value != field.gap;
}

std::string FieldRangeText(const FieldDef& field)
{
    if (field.kind == FieldKind::Flag)
        return "true or false";
    const auto show = [&](std::uint64_t v) { return FormatFieldNumber(field, v); };
    if (field.gap <= field.maximum) {
        // Short ranges with a hole are listed value by value.
        std::string text;
        for (std::uint64_t v = field.minimum; v <= field.maximum; ++v) {
            if (v == field.gap)
                continue;
            if (!text.empty())
                text += v == field.maximum ? " or " : ", ";
            text += show(v);
        }
        return text;
    }
    return show(field.minimum) + ".." + show(field.maximum);
}

std::uint64_t ReadFieldBits(const std::uint8_t* block, const FieldDef& field)
{
    std::uint64_t value = 0;
    unsigned shift = 0;
    for (const BitSpan& span : field.spans) {
        if (span.bitCount == 0)
            continue;
        const unsigned bits = (block[span.byte] >> span.firstBit) & ((1u << span.bitCount) - 1);
        value |= static_cast<std::uint64_t>(bits) << shift;
        shift += span.bitCount;
    }
    return value;
}

void WriteFieldBits(std::uint8_t* block, const FieldDef& field, std::uint64_t value)
{
    for (const BitSpan& span : field.spans) {
        if (span.bitCount == 0)
            continue;
        const unsigned mask = ((1u << span.bitCount) - 1) << span.firstBit;
        const unsigned bits = (static_cast<unsigned>(value) << span.firstBit) & mask;
        block[span.byte] = static_cast<std::uint8_t>((block[span.byte] & ~mask) | bits);
        value >>= span.bitCount;
    }
}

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
    if (!SplitIndex(path.substr(0, dot), sectionName, bank) || !SplitIndex(path.substr(dot + 1), fieldName, element))
        return fail("an index is written [N] with N a number from 0");
    const auto section = std::find_if(kSections.begin(), kSections.end(),
                                      [&](const auto& s) { return s.second == sectionName; });
    if (section == kSections.end())
        return fail("no section \"" + std::string(sectionName) +
                    "\" (sections: header, three_d, i2c_bank[k], agc_ir, agc, eq_bank[j])");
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
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    std::string text = "0x";
    for (unsigned d = digits; d-- > 0;)
        text += kDigits[(value >> (4 * d)) & 0xF];
    return text;
}

std::optional<std::string> TextOfBytes(std::span<const std::uint8_t> bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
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

std::string FormatFieldBytes(const FieldDef& field, std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    if (field.kind == FieldKind::Text) {
        if (const auto text = TextOfBytes(bytes)) {
            std::string quoted = "\"";
            for (char c : *text) {
                if (c == '"' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            return quoted + "\"";
        }
        // Bytes that are no plain text are listed one by one.
        std::string list = "[";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            list += i == 0 ? "0x" : ", 0x";
            list += kDigits[bytes[i] >> 4];
            list += kDigits[bytes[i] & 0xF];
        }
        return list + "]";
    }
    std::string digits = "\"";
    for (std::uint8_t b : bytes) {
        digits += kDigits[b >> 4];
        digits += kDigits[b & 0xF];
    }
    return digits + "\"";
}

}  // namespace pelmora

namespace pelmora {

namespace {

struct Meaning {
    FieldSection section;
    std::string_view name;
    std::string_view text;
};

// One line per field name; an array's elements share their array's line.
constexpr Meaning kMeanings[] = {
    {S::Header, "FormatTag", "format mark of the image; the chip starts only from 0xc7"},
    {S::Header, "FormatType", "format type of the image; 6 for this chip"},
    {S::Header, "ProductStringControl", "the chip reports ProductString as its USB product name"},
    {S::Header, "SerialNumberControl", "the chip reports SerialNumber as its USB serial number"},
    {S::Header, "ManufacturerStringControl", "the chip reports ManufacturerString as its USB manufacturer"},
    {S::Header, "SelectorUnit", "the audio function offers a selector unit (input choice)"},
    {S::Header, "MicBoostControl", "the host may switch the microphone boost"},
    {S::Header, "MicBoostDefault", "the microphone boost is on at start-up"},
    {S::Header, "PlayVolumeDefault", "playback volume at start-up, 1 (lowest) to 63"},
    {S::Header, "RecordVolumeDefault", "recording volume at start-up, 1 (lowest) to 63"},
    {S::Header, "MixerVolumeDefault", "mixer (monitor) volume at start-up, 1 (lowest) to 63"},
    {S::Header, "UsbVid", "USB vendor ID the chip enumerates with"},
    {S::Header, "UsbPid", "USB product ID the chip enumerates with"},
    {S::Header, "SerialNumber", "serial number, 12 hex digits, reported when SerialNumberControl is on"},
    {S::Header, "ProductString", "USB product name, up to 28 characters"},
    {S::Header, "ManufacturerString", "USB manufacturer name, up to 28 characters"},
    {S::Header, "I2cAddress", "7-bit I2C address of the chip"},
    {S::Header, "EqExtendEnable", "the image holds EQ slots after the I2C chain"},
    {S::Header, "Flag8DBit1", "a bit no control sets; kept as the image holds it"},
    {S::Header, "EqBankIndex", "which EQ slot the chip starts with"},
    {S::Header, "ExternalInitialEnable", "the image holds I2C initial banks and the AGC/IR bank"},
    {S::Header, "AdcHpfRChannel", "high-pass filter on the ADC's right channel"},
    {S::Header, "AdcHpfLChannel", "high-pass filter on the ADC's left channel"},
    {S::Header, "MaxPowerGain0", "maximum output power, gain stage 0, in dB above -57"},
    {S::Header, "MaxPowerGain1", "maximum output power, gain stage 1, in dB above -57"},
    {S::Header, "UserDefineInfo", "8 bytes free for the maker's own use, 16 hex digits"},
    {S::ThreeD, "FlagA1Bit7", "a bit no control sets; kept as the image holds it"},
    {S::ThreeD, "Fbm", "3D effect's FBM switch"},
    {S::ThreeD, "LeftAlpha", "3D effect's alpha, left channel"},
    {S::ThreeD, "LeftBeta", "3D effect's beta, left channel"},
    {S::ThreeD, "RightAlpha", "3D effect's alpha, right channel"},
    {S::ThreeD, "RightBeta", "3D effect's beta, right channel"},
    {S::I2cBank, "InitRegAddr", "register address of one of the 15 writes the chip sends at start-up"},
    {S::I2cBank, "InitRegData", "value of one of the 15 writes the chip sends at start-up"},
    {S::I2cBank, "WriteCycleTime", "time the external device needs after each write"},
    {S::I2cBank, "SlaveAddress", "7-bit I2C address of the external device the bank writes to"},
    {S::AgcIr, "IrGpoTogNum", "GPO the NEC IR receiver toggles"},
    {S::AgcIr, "IrGpoNum", "GPO the NEC IR receiver drives"},
    {S::AgcIr, "IrCustomCode0", "NEC IR remote's custom code, first byte"},
    {S::AgcIr, "IrCustomCode1", "NEC IR remote's custom code, second byte"},
    {S::AgcIr, "AgcSetEnable", "the chip takes the agc section's settings"},
    {S::AgcIr, "IrMode", "IR remote layout: 0 24 keys, 1 16 keys, 3 8 keys"},
    {S::AgcIr, "IrEnable", "the NEC IR receiver is on"},
    {S::AgcIr, "TailCode", "end code of the bank; the window writes 0x7f"},
    {S::AgcIr, "ChainEnd", "this bank ends the chain of 32-byte banks"},
    {S::AgcIr, "IrKeyCodes", "key code of one IR remote key"},
    {S::Agc, "AgcEnMode", "automatic gain control's enable mode"},
    {S::Agc, "AgcMaxMode", "automatic gain control's maximum mode"},
    {S::Agc, "AgcMax", "automatic gain control's target maximum level"},
    {S::Agc, "AgcAdGainMode", "ADC gain mode under automatic gain control"},
    {S::Agc, "AgcAdGainBoost", "ADC gain boost under automatic gain control"},
    {S::Agc, "AgcErr", "tolerated error around the target level"},
    {S::Agc, "AgcVad", "voice activity detection threshold"},
    {S::Agc, "VadMode", "voice activity detection mode, 0 to 3"},
    {S::Agc, "VadMuteMode", "mute while no voice is detected"},
    {S::Agc, "AgcTax", "automatic gain control's attack time"},
    {S::Agc, "AgcHoldMax", "hold time at the maximum gain"},
    {S::Agc, "AgcGainMax", "largest gain automatic gain control may set"},
    {S::Agc, "AgcHoldMin", "hold time at the minimum gain"},
    {S::Agc, "AgcGainDef", "gain automatic gain control starts from"},
    {S::Agc, "AgcActUpStep", "step by which the gain rises"},
    {S::Agc, "AgcActDnStep", "step by which the gain falls"},
    {S::Agc, "AgcAdcGain", "ADC gain, 0 to 0x3f"},
    {S::EqBank, "Gain", "equaliser gain of one band: 60Hz, 300Hz, 1.2KHz, 3.6KHz, 12KHz"},
    {S::EqBank, "EqBypass", "the equaliser is bypassed"},
    {S::EqBank, "ThreeDLedEnable", "the 3D LED lights while the slot is active"},
    {S::EqBank, "EqLedEnable", "the EQ LED lights while the slot is active"},
    {S::EqBank, "ThreeDEnable", "the 3D effect is on in this slot"},
    {S::EqBank, "SlotState", "0xff marks an empty slot"},
    {S::EqBank, "EqBankEnd", "this slot is the last one"},
};

std::string BitsText(const BitSpan& span)
{
    std::string text = "byte " + std::to_string(span.byte);
    if (span.bitCount == 8)
        return text;
    text += span.bitCount == 1 ? " bit " + std::to_string(span.firstBit)
                               : " bits " + std::to_string(span.firstBit) + "-" +
                                     std::to_string(span.firstBit + span.bitCount - 1);
    return text;
}

}  // namespace

std::string_view FieldMeaning(const FieldDef& field)
{
    for (const Meaning& m : kMeanings)
        if (m.section == field.section && m.name == field.name)
            return m.text;
    return field.label;
}

std::string FieldPlaceText(const FieldDef& field)
{
    if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text)
        return "bytes " + std::to_string(field.byteOffset) + "-" +
               std::to_string(field.byteOffset + field.byteCount - 1);
    const BitSpan& low = field.spans[0];
    const BitSpan& high = field.spans[1];
    if (high.bitCount == 0)
        return BitsText(low);
    if (low.bitCount == 8 && high.bitCount == 8 && high.byte == low.byte + 1)
        return "bytes " + std::to_string(low.byte) + "-" + std::to_string(high.byte);
    return BitsText(low) + " + " + BitsText(high);
}

}  // namespace pelmora
