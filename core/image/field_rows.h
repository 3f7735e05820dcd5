// SPDX-License-Identifier: MIT
// The field table's rows: one per field (per element of an array), the one
// place a field's name, bits, kind, range, captions, meaning and control
// are written. The codecs, the header's layout, the config formats, the
// command line and the pages all read these rows; adding a field means
// adding its key, its row and the control of the page that shows it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "image/field_table.h"
#include "image/records.h"

namespace pelmora {

namespace field_rows {

using S = FieldSection;
using R = FieldRecord;
using D = FieldDisplay;
using K = FieldKey;

// Marks a range without an excluded value. The widest numeric rows here have 16 bits, so no field
// value can equal it.
inline constexpr std::uint32_t kNoGap = std::numeric_limits<std::uint32_t>::max();

// --- ways into the records -----------------------------------------------------

template <auto Member>
struct MemberOf;
// Splits a member pointer into its record type and member type, so that the builders below need
// only &Record::Member as their argument.
template <typename Record_, typename Type_, Type_ Record_::*Member>
struct MemberOf<Member> {
    using Record = Record_;
    using Type = Type_;
};

// A plain member.
template <auto Member>
constexpr FieldAccess Scalar()
{
    using Record = typename MemberOf<Member>::Record;
    using Type = typename MemberOf<Member>::Type;
    // The lambdas capture nothing, because Member is a template argument, and so convert to plain
    // function pointers. r must point to this very record type, as nothing checks it, and a value
    // too wide for the member is cut by the cast. The null between the two is what tells the
    // codecs that this is not a byte run.
    return {[](void* r, int, std::uint64_t value) { static_cast<Record*>(r)->*Member = static_cast<Type>(value); },
            nullptr,
            [](const void* r, int) { return static_cast<std::uint64_t>(static_cast<const Record*>(r)->*Member); }};
}

// An element of an array member.
template <auto Member>
constexpr FieldAccess ArrayElement()
{
    using Record = typename MemberOf<Member>::Record;
    // The element is used as an index unchecked. It must be a real position in the array, so a row
    // with this access has to go through Element.
    return {[](void* r, int e, std::uint64_t value) {
                auto& array = static_cast<Record*>(r)->*Member;
                // array[0] is a reference, and the cast needs the plain element type.
                array[static_cast<std::size_t>(e)] = static_cast<std::remove_reference_t<decltype(array[0])>>(value);
            },
            nullptr,
            [](const void* r, int e) {
                return static_cast<std::uint64_t>((static_cast<const Record*>(r)->*Member)[static_cast<std::size_t>(e)]);
            }};
}

// A run of bytes kept as an array member.
template <auto Member>
constexpr FieldAccess ByteArray()
{
    using Record = typename MemberOf<Member>::Record;
    // The span points into the record itself, so writing through it changes the record, and it
    // must not outlive it. Set and get are null here: callers have to test bytes first, as
    // DecodeRows and EncodeRows do.
    return {nullptr, [](void* r) -> std::span<std::uint8_t> { return static_cast<Record*>(r)->*Member; }, nullptr};
}

// A record that is an array of bytes (the I2C bank, the IR key codes):
// element e is byte First + Step * e (single fields have Step 0), of which the bits of Mask are the
// field's; the other bits stay.
template <typename Bytes, unsigned First, unsigned Step, unsigned Mask = 0xFF>
constexpr FieldAccess ByteOf()
{
    return {[](void* r, int e, std::uint64_t v) {
                // With Step 1 or 2 this walks an array: register address 3 is byte 0 + 2 * 3 = 6
                // and its data byte 1 + 2 * 3 = 7. With Step 0 the product is zero even for
                // element -1, so a single field lands on First.
                std::uint8_t& byte = (*static_cast<Bytes*>(r))[First + Step * static_cast<unsigned>(e)];
                // Bits outside Mask survive: with Mask 0x7F, storing 0x1A into 0x85 gives 0x80 |
                // 0x1A = 0x9A.
                byte = static_cast<std::uint8_t>((byte & ~Mask) | (v & Mask));
            },
            nullptr,
            [](const void* r, int e) {
                return static_cast<std::uint64_t>((*static_cast<const Bytes*>(r))[First + Step * static_cast<unsigned>(e)] &
                                                  Mask);
            }};
}

// --- row builders ----------------------------------------------------------------

constexpr BitSpan Bits(unsigned byte, unsigned first, unsigned count)
{
    // A span stays within one byte, so first + count may be at most 8. A field that crosses a byte
    // boundary needs two spans.
    return {static_cast<std::uint16_t>(byte), static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(count)};
}

// What a row is called and what it means: its key, its name in a config,
// the window's caption, a line for a user and the control that edits it.
struct Names {
    K key;
    std::string_view name;
    std::string_view label;
    std::string_view meaning;
    // Left at 0 where no single control is named, as for IrMode, which three radio buttons set.
    int controlId = 0;
};

// Fills in what every kind of row shares. Spans, byte run and maximum are left to Number, Flag and
// Run, so a row built by this alone has no place in the block. The gap is set here so that only
// Range can introduce one.
constexpr FieldDef Row(S section, R record, const Names& n, FieldKind kind, D display, FieldAccess access)
{
    FieldDef f;
    f.section = section;
    f.record = record;
    f.key = n.key;
    f.name = n.name;
    f.label = n.label;
    f.meaning = n.meaning;
    f.controlId = n.controlId;
    f.kind = kind;
    f.display = display;
    f.access = access;
    f.gap = kNoGap;
    return f;
}

// low takes the value's least significant bits and high the bits above them. A field within one
// byte leaves high empty.
constexpr FieldDef Number(S section, R record, const Names& n, D display, FieldAccess access, BitSpan low,
                          BitSpan high = {})
{
    FieldDef f = Row(section, record, n, FieldKind::Number, display, access);
    f.spans = {low, high};
    // The default maximum is the largest value the bits can hold: spans of 2 and 4 bits give (1 <<
    // 6) - 1 = 63. Range may replace it afterwards.
    f.maximum = static_cast<std::uint32_t>((1ull << (low.bitCount + high.bitCount)) - 1);
    return f;
}

// The codec stores any non-zero member as 1, so the single bit is enough whatever type the record
// uses.
constexpr FieldDef Flag(S section, R record, const Names& n, FieldAccess access, unsigned byte, unsigned bit)
{
    FieldDef f = Row(section, record, n, FieldKind::Flag, D::Decimal, access);
    f.spans = {Bits(byte, bit, 1), BitSpan{}};
    f.maximum = 1;
    return f;
}

// count must equal the size of the array behind access. The codecs copy as many bytes as the array
// has, while parsing and the byte map go by byteCount, and nothing here compares the two.
constexpr FieldDef Run(S section, R record, const Names& n, FieldKind kind, FieldAccess access, unsigned offset,
                       unsigned count)
{
    FieldDef f = Row(section, record, n, kind, D::Hex, access);
    f.byteOffset = static_cast<std::uint16_t>(offset);
    f.byteCount = static_cast<std::uint16_t>(count);
    return f;
}

// Replaces the control given in Names even when the argument is left out, so elements built
// without an id end up with 0.
constexpr FieldDef Element(FieldDef f, int element, int controlId = 0)
{
    f.element = element;
    f.controlId = controlId;
    return f;
}

// Kept by the chain steps, fixed by the format, or carried without a control.
constexpr FieldDef Carried(FieldDef f)
{
    // Only single-field edits are refused, in CheckFieldValue. The codecs still read and write the
    // row with the rest of its record.
    f.editable = false;
    return f;
}

// Overrides the limits that came from the bit width, so it has to wrap a finished row. gap
// excludes one value inside the range.
constexpr FieldDef Range(FieldDef f, std::uint32_t minimum, std::uint32_t maximum, std::uint32_t gap = kNoGap)
{
    f.minimum = minimum;
    f.maximum = maximum;
    f.gap = gap;
    return f;
}

// The rows while they are built; the table keeps as many as were added.
struct RowList {
    // The capacity need only exceed the row count, which is 117 here. The list is built in a
    // constant expression, so adding a row too many stops the compilation instead of writing past
    // the array.
    std::array<FieldDef, 160> rows{};
    std::size_t size = 0;
    constexpr void Add(const FieldDef& f) { rows[size++] = f; }
};

// --- the rows ----------------------------------------------------------------------

constexpr void HeaderRows(RowList& t)
{
    // These helpers fix the section and the record, so a row below cannot end up in another record
    // by mistake. Byte numbers count from the start of the header.
    const auto number = [&](const Names& n, D d, FieldAccess a, BitSpan low, BitSpan high = {}) {
        return Number(S::Header, R::Generic, n, d, a, low, high);
    };
    const auto flag = [&](const Names& n, FieldAccess a, unsigned byte, unsigned bit) {
        return Flag(S::Header, R::Generic, n, a, byte, bit);
    };
    const auto run = [&](const Names& n, FieldKind kind, FieldAccess a, unsigned offset, unsigned count) {
        return Run(S::Header, R::Generic, n, kind, a, offset, count);
    };
    using G = GenericSetting;
    t.Add(Carried(number({K::FormatTag, "FormatTag", "format mark, 0xc7 for this chip",
                          "format mark of the image; the chip starts only from 0xc7"},
                         D::Hex, Scalar<&G::FormatTag>(), Bits(0, 0, 8))));
    // Shares byte 1 with the three string flags in bits 0-2: type 6 with the product and serial
    // flags set is 0x63. Bit 3 has no row, so encoding keeps it.
    t.Add(Carried(number({K::FormatType, "FormatType", "format type, 6 for this chip",
                          "format type of the image; 6 for this chip"},
                         D::Hex, Scalar<&G::FormatType>(), Bits(1, 4, 4))));
    t.Add(flag({K::ProductStringControl, "ProductStringControl", "Product String Control",
                "the chip reports ProductString as its USB product name", 1005},
               Scalar<&G::ProductStringControl>(), 1, 0));
    t.Add(flag({K::SerialNumberControl, "SerialNumberControl", "Serial Number Control",
                "the chip reports SerialNumber as its USB serial number", 1006},
               Scalar<&G::SerialNumberControl>(), 1, 1));
    t.Add(flag({K::ManufacturerStringControl, "ManufacturerStringControl", "Manufacturer String Control",
                "the chip reports ManufacturerString as its USB manufacturer", 1007},
               Scalar<&G::ManufacturerStringControl>(), 1, 2));
    t.Add(flag({K::SelectorUnit, "SelectorUnit", "Selector Unit",
                "the audio function offers a selector unit (input choice)", 1008},
               Scalar<&G::SelectorUnit>(), 2, 3));
    t.Add(flag({K::MicBoostControl, "MicBoostControl", "MIC Boost Control", "the host may switch the microphone boost",
                1009},
               Scalar<&G::MicBoostControl>(), 2, 4));
    t.Add(flag({K::MicBoostDefault, "MicBoostDefault", "MIC Boost default", "the microphone boost is on at start-up",
                1010},
               Scalar<&G::MicBoostDefault>(), 2, 5));
    // The three volumes share bytes 13-15; the track bars run from 1.
    t.Add(Range(number({K::PlayVolumeDefault, "PlayVolumeDefault", "Play Volume Default",
                        "playback volume at start-up, 1 (lowest) to 63", 1011},
                       D::Decimal, Scalar<&G::PlayVolumeDefault>(), Bits(13, 6, 2), Bits(14, 0, 4)),
                1, 63));
    // The volumes run on from one byte into the next. With all three at 45 (binary 101101),
    // playback puts 01 into the top of byte 13 and 1011 into the low half of byte 14. Recording
    // puts 1101 into the high half, making byte 14 0xDB, and 10 into the bottom of byte 15. The
    // mixer adds 45 << 2 = 0xB4 there, giving 0xB6.
    t.Add(Range(number({K::RecordVolumeDefault, "RecordVolumeDefault", "Record Volume Default",
                        "recording volume at start-up, 1 (lowest) to 63", 1012},
                       D::Decimal, Scalar<&G::RecordVolumeDefault>(), Bits(14, 4, 4), Bits(15, 0, 2)),
                1, 63));
    t.Add(Range(number({K::MixerVolumeDefault, "MixerVolumeDefault", "Mixer Volume Default",
                        "mixer (monitor) volume at start-up, 1 (lowest) to 63", 1013},
                       D::Decimal, Scalar<&G::MixerVolumeDefault>(), Bits(15, 2, 6)),
                1, 63));
    // Low byte first: 0x0c76 is stored as 0x76 in byte 24 and 0x0c in byte 25. UsbPid follows in
    // the same order.
    t.Add(number({K::UsbVid, "UsbVid", "VID:", "USB vendor ID the chip enumerates with", 1156}, D::Hex,
                 Scalar<&G::UsbVid>(), Bits(24, 0, 8), Bits(25, 0, 8)));
    t.Add(number({K::UsbPid, "UsbPid", "PID:", "USB product ID the chip enumerates with", 1157}, D::Hex,
                 Scalar<&G::UsbPid>(), Bits(26, 0, 8), Bits(27, 0, 8)));
    // The three runs lie back to back: bytes 28-33, 34-61 and 62-89. Making one longer would
    // overwrite the start of the next.
    t.Add(run({K::SerialNumber, "SerialNumber", "Serial Number:",
               "serial number, 12 hex digits, reported when SerialNumberControl is on", 1003},
              FieldKind::Bytes, ByteArray<&G::SerialNumber>(), 28, 6));
    t.Add(run({K::ProductString, "ProductString", "Product String:", "USB product name, up to 28 characters", 1004},
              FieldKind::Text, ByteArray<&G::ProductString>(), 34, 28));
    t.Add(run({K::ManufacturerString, "ManufacturerString", "Manufacturer String:",
               "USB manufacturer name, up to 28 characters", 1018},
              FieldKind::Text, ByteArray<&G::ManufacturerString>(), 62, 28));
    // The address sits above bit 0, so address 0x1A appears in the byte as 0x34. Bit 0 belongs to
    // no row and keeps its value.
    t.Add(number({K::I2cAddress, "I2cAddress", "I2C Address:", "7-bit I2C address of the chip", 1002}, D::Hex,
                 Scalar<&G::I2cAddress>(), Bits(135, 1, 7)));
    t.Add(Carried(flag({K::EqExtendEnable, "EqExtendEnable", "the EQ slots exist",
                        "the image holds EQ slots after the I2C chain", 1146},
                       Scalar<&G::EqExtendEnable>(), 141, 0)));
    t.Add(Carried(flag({K::Flag8DBit1, "Flag8DBit1", "carried, no control",
                        "a bit no control sets; kept as the image holds it"},
                       Scalar<&G::Flag8DBit1>(), 141, 1)));
    // Seven bits only; bit 7 of the byte has no row and is kept.
    t.Add(Carried(number({K::EqBankIndex, "EqBankIndex", "EQ Bank Index:", "which EQ slot the chip starts with", 1149},
                         D::Hex, Scalar<&G::EqBankIndex>(), Bits(142, 0, 7))));
    t.Add(Carried(flag({K::ExternalInitialEnable, "ExternalInitialEnable", "the I2C banks and the AGC/IR bank exist",
                        "the image holds I2C initial banks and the AGC/IR bank", 1148},
                       Scalar<&G::ExternalInitialEnable>(), 143, 4)));
    t.Add(flag({K::AdcHpfRChannel, "AdcHpfRChannel", "ADC High Pass Filter, R Channel",
                "high-pass filter on the ADC's right channel", 1016},
               Scalar<&G::AdcHpfRChannel>(), 181, 3));
    t.Add(flag({K::AdcHpfLChannel, "AdcHpfLChannel", "ADC High Pass Filter, L Channel",
                "high-pass filter on the ADC's left channel", 1017},
               Scalar<&G::AdcHpfLChannel>(), 181, 4));
    // Byte 161 is split between two records: these six bits are here, while bits 6 and 7 belong to
    // ThreeDRows. Encoding one record must leave the other's bits alone, which holds because rows
    // are written bit by bit. Going by the caption, 57 means 0 dB and the largest value, 63, means
    // +6 dB.
    t.Add(number({K::MaxPowerGain0, "MaxPowerGain0", "Maximum Power Default, Gain0 (value - 57 dB)",
                  "maximum output power, gain stage 0, in dB above -57", 1014},
                 D::Decimal, Scalar<&G::MaxPowerGain0>(), Bits(161, 0, 6)));
    t.Add(number({K::MaxPowerGain1, "MaxPowerGain1", "Maximum Power Default, Gain1 (value - 57 dB)",
                  "maximum output power, gain stage 1, in dB above -57", 1015},
                 D::Decimal, Scalar<&G::MaxPowerGain1>(), Bits(201, 0, 6)));
    // Ends exactly at the header's last byte: 248 + 8 = 256.
    t.Add(run({K::UserDefineInfo, "UserDefineInfo", "User Define Information:",
               "8 bytes free for the maker's own use, 16 hex digits", 1019},
              FieldKind::Bytes, ByteArray<&G::UserDefineInfo>(), 248, 8));
}

constexpr void ThreeDRows(RowList& t)
{
    // The section is ThreeD, yet the byte numbers count from the start of the header, because the
    // 3D record has no block of its own.
    const auto number = [&](const Names& n, FieldAccess a, BitSpan bits) {
        return Number(S::ThreeD, R::ThreeD, n, D::Decimal, a, bits);
    };
    using T = ThreeDSetting;
    t.Add(Carried(Flag(S::ThreeD, R::ThreeD,
                       {K::FlagA1Bit7, "FlagA1Bit7", "carried, no control",
                        "a bit no control sets; kept as the image holds it"},
                       Scalar<&T::FlagA1Bit7>(), 161, 7)));
    t.Add(Flag(S::ThreeD, R::ThreeD, {K::Fbm, "Fbm", "FBM", "3D effect's FBM switch", 1176}, Scalar<&T::Fbm>(), 161,
               6));
    // alpha is the high half of the byte and beta the low half: left alpha 5 with left beta 3
    // makes byte 231 0x53.
    t.Add(number({K::LeftAlpha, "LeftAlpha", "alpha, L Channel", "3D effect's alpha, left channel", 1028},
                 Scalar<&T::LeftAlpha>(), Bits(231, 4, 4)));
    t.Add(number({K::LeftBeta, "LeftBeta", "beta, L Channel", "3D effect's beta, left channel", 1174},
                 Scalar<&T::LeftBeta>(), Bits(231, 0, 4)));
    t.Add(number({K::RightAlpha, "RightAlpha", "alpha, R Channel", "3D effect's alpha, right channel", 1170},
                 Scalar<&T::RightAlpha>(), Bits(232, 4, 4)));
    t.Add(number({K::RightBeta, "RightBeta", "beta, R Channel", "3D effect's beta, right channel", 1175},
                 Scalar<&T::RightBeta>(), Bits(232, 0, 4)));
}

// The 32-byte I2C initial bank record is the bank's bytes themselves: 15
// register writes as address and data bytes, then bytes 30 and 31.
constexpr void I2cBankRows(RowList& t)
{
    // Written out because the ids do not follow a formula: 1045 and 1046 belong to the two single
    // fields below, and 1067 and 1068 are skipped. Entry i must belong to register write i, in
    // this list and in the next.
    constexpr int kRegAddrIds[15] = {1043, 1047, 1049, 1051, 1053, 1055, 1057, 1059,
                                     1061, 1063, 1065, 1069, 1071, 1073, 1075};
    constexpr int kRegDataIds[15] = {1044, 1048, 1050, 1052, 1054, 1056, 1058, 1060,
                                     1062, 1064, 1066, 1070, 1072, 1074, 1076};
    const auto number = [&](const Names& n, FieldAccess a, BitSpan bits) {
        return Number(S::I2cBank, R::I2cInitBank, n, D::Hex, a, bits);
    };
    // One Names object serves all 15 elements, which gives them the common name that
    // EveryKeyHasItsRows demands.
    const Names addr{K::InitRegAddr, "InitRegAddr", "Init Reg Addr",
                     "register address of one of the 15 writes the chip sends at start-up"};
    const Names data{K::InitRegData, "InitRegData", "Init Reg Data",
                     "value of one of the 15 writes the chip sends at start-up"};
    // The position is stated twice, for the record through ByteOf and for the image through Bits,
    // and both must agree: element i is byte 2i in each.
    for (int i = 0; i < 15; ++i)
        t.Add(Element(number(addr, ByteOf<I2cInitBank, 0, 2>(), Bits(2u * unsigned(i), 0, 8)), i, kRegAddrIds[i]));
    // Data bytes take the odd positions. The last, element 14, is byte 29, just ahead of the write
    // cycle time.
    for (int i = 0; i < 15; ++i)
        t.Add(Element(number(data, ByteOf<I2cInitBank, 1, 2>(), Bits(2u * unsigned(i) + 1, 0, 8)), i, kRegDataIds[i]));
    // Step 0 makes the access ignore the element number, since this is a single field.
    t.Add(number({K::WriteCycleTime, "WriteCycleTime", "Write Cycle Time:",
                  "time the external device needs after each write", 1045},
                 ByteOf<I2cInitBank, 30, 0>(), Bits(30, 0, 8)));
    // Bits 0-6 of byte 31; bit 7 is the chain's end flag and stays.
    t.Add(number({K::SlaveAddress, "SlaveAddress", "Slave Address:",
                  "7-bit I2C address of the external device the bank writes to", 1046},
                 ByteOf<I2cInitBank, 31, 0, 0x7F>(), Bits(31, 0, 7)));
}

constexpr void AgcIrRows(RowList& t)
{
    const auto number = [&](const Names& n, D d, FieldAccess a, BitSpan bits) {
        return Number(S::AgcIr, R::AgcIr, n, d, a, bits);
    };
    const auto flag = [&](const Names& n, FieldAccess a, unsigned byte, unsigned bit) {
        return Flag(S::AgcIr, R::AgcIr, n, a, byte, bit);
    };
    using A = AgcIrSetting;
    // Shares byte 11 with IrGpoNum: toggle number 2 and drive number 5 make 0x25.
    t.Add(number({K::IrGpoTogNum, "IrGpoTogNum", "NEC_IR_GPO_TOG_NUM:", "GPO the NEC IR receiver toggles", 1161},
                 D::Hex, Scalar<&A::IrGpoTogNum>(), Bits(11, 4, 4)));
    t.Add(number({K::IrGpoNum, "IrGpoNum", "NEC_IR_GPO_NUM:", "GPO the NEC IR receiver drives", 1162}, D::Hex,
                 Scalar<&A::IrGpoNum>(), Bits(11, 0, 4)));
    t.Add(number({K::IrCustomCode0, "IrCustomCode0", "NEC_IR Custom Code0:", "NEC IR remote's custom code, first byte",
                  1163},
                 D::Hex, Scalar<&A::IrCustomCode0>(), Bits(12, 0, 8)));
    t.Add(number({K::IrCustomCode1, "IrCustomCode1", "NEC_IR Custom Code1:",
                  "NEC IR remote's custom code, second byte", 1164},
                 D::Hex, Scalar<&A::IrCustomCode1>(), Bits(13, 0, 8)));
    // Byte 30 holds three settings: IR on (bit 0), mode 3 (3 << 1 = 6) and this flag (0x10)
    // together give 0x17. Bits 3 and 5-7 have no row and stay as they are.
    t.Add(flag({K::AgcSetEnable, "AgcSetEnable", "AGC Set Enable", "the chip takes the agc section's settings", 1101},
               Scalar<&A::AgcSetEnable>(), 30, 4));
    // Three radio buttons: 24 keys (0), 16 keys (1), 8 keys (3).
    t.Add(Range(number({K::IrMode, "IrMode", "IR mode: 0 24 keys, 1 16 keys, 3 8 keys",
                        "IR remote layout: 0 24 keys, 1 16 keys, 3 8 keys"},
                       D::Decimal, Scalar<&A::IrMode>(), Bits(30, 1, 2)),
                0, 3, 2));
    t.Add(flag({K::IrEnable, "IrEnable", "IR Enable", "the NEC IR receiver is on", 1102}, Scalar<&A::IrEnable>(), 30,
               0));
    // Shares byte 31 with ChainEnd, so 0x7f with the end flag set reads 0xFF. DecodeAgcIrSetting
    // puts the record's earlier values of both back, so whoever starts a record must fill them in.
    t.Add(Carried(number({K::TailCode, "TailCode", "the window writes 0x7f", "end code of the bank; the window writes 0x7f"},
                         D::Hex, Scalar<&A::TailCode>(), Bits(31, 0, 7))));
    t.Add(Carried(flag({K::ChainEnd, "ChainEnd", "ends the chain of 32-byte banks",
                        "this bank ends the chain of 32-byte banks"},
                       Scalar<&A::ChainEnd>(), 31, 7)));
    // The key codes are a record of their own inside the same bank. They take bytes 14-29, between
    // the custom codes and the flags in byte 30, so encoding them leaves the IR settings alone.
    const Names key{K::IrKeyCodes, "IrKeyCodes", "IR key-code byte", "key code of one IR remote key"};
    for (int i = 0; i < 16; ++i)
        t.Add(Element(Number(S::AgcIr, R::IrKeyCodes, key, D::Hex, ByteOf<IrKeyCodes, 0, 1>(),
                             Bits(14u + unsigned(i), 0, 8)),
                      i));
}

constexpr void AgcRows(RowList& t)
{
    // These rows describe bytes 0-10 of the AGC/IR bank. They have their own section name but no
    // block of their own, and end just before the IR bytes, which start at 11.
    const auto number = [&](const Names& n, D d, FieldAccess a, BitSpan low, BitSpan high = {}) {
        return Number(S::Agc, R::Agc, n, d, a, low, high);
    };
    const auto flag = [&](const Names& n, FieldAccess a, unsigned byte, unsigned bit) {
        return Flag(S::Agc, R::Agc, n, a, byte, bit);
    };
    using A = AgcSetting;
    // The two mode flags sit above the 6-bit AgcMax: both set with a level of 0x10 makes byte 0
    // 0xD0.
    t.Add(flag({K::AgcEnMode, "AgcEnMode", "AGC_EN_MODE", "automatic gain control's enable mode", 1138},
               Scalar<&A::AgcEnMode>(), 0, 7));
    t.Add(flag({K::AgcMaxMode, "AgcMaxMode", "AGC_MAX_MODE", "automatic gain control's maximum mode", 1139},
               Scalar<&A::AgcMaxMode>(), 0, 6));
    t.Add(number({K::AgcMax, "AgcMax", "AGC_MAX:", "automatic gain control's target maximum level", 1108}, D::Hex,
                 Scalar<&A::AgcMax>(), Bits(0, 0, 6)));
    t.Add(flag({K::AgcAdGainMode, "AgcAdGainMode", "AGC_AD_GAIN_MODE", "ADC gain mode under automatic gain control",
                1140},
               Scalar<&A::AgcAdGainMode>(), 1, 7));
    t.Add(flag({K::AgcAdGainBoost, "AgcAdGainBoost", "AGC_AD_GAIN_BOOST",
                "ADC gain boost under automatic gain control", 1141},
               Scalar<&A::AgcAdGainBoost>(), 1, 6));
    t.Add(number({K::AgcErr, "AgcErr", "AGC_ERR:", "tolerated error around the target level", 1109}, D::Hex,
                 Scalar<&A::AgcErr>(), Bits(1, 0, 6)));
    t.Add(number({K::AgcVad, "AgcVad", "AGC_VAD:", "voice activity detection threshold", 1113}, D::Hex,
                 Scalar<&A::AgcVad>(), Bits(2, 0, 8)));
    // The two bits are one number here although the caption names them separately; no single
    // control is given for them.
    t.Add(number({K::VadMode, "VadMode", "VAD MODE[1], VAD MODE[0]", "voice activity detection mode, 0 to 3"},
                 D::Decimal, Scalar<&A::VadMode>(), Bits(3, 6, 2)));
    t.Add(flag({K::VadMuteMode, "VadMuteMode", "VAD_MUTE_MODE", "mute while no voice is detected", 1112},
               Scalar<&A::VadMuteMode>(), 3, 5));
    t.Add(number({K::AgcTax, "AgcTax", "AGC_TAX:", "automatic gain control's attack time", 1114}, D::Hex,
                 Scalar<&A::AgcTax>(), Bits(3, 0, 5)));
    // A 10-bit value: 0x2A5 puts 0xA5 into byte 4 and 2 into bits 0-1 of byte 5. AgcGainMax fills
    // the rest of that byte, so a gain of 0x15 adds 0x54 and the byte reads 0x56.
    t.Add(number({K::AgcHoldMax, "AgcHoldMax", "AGC_HOLD_MAX:", "hold time at the maximum gain", 1117}, D::Hex,
                 Scalar<&A::AgcHoldMax>(), Bits(4, 0, 8), Bits(5, 0, 2)));
    t.Add(number({K::AgcGainMax, "AgcGainMax", "AGC_GAIN_MAX:", "largest gain automatic gain control may set", 1115},
                 D::Hex, Scalar<&A::AgcGainMax>(), Bits(5, 2, 6)));
    // Packed like the pair above, in bytes 6 and 7, with AgcGainDef in the upper six bits of byte
    // 7.
    t.Add(number({K::AgcHoldMin, "AgcHoldMin", "AGC_HOLD_MIN:", "hold time at the minimum gain", 1118}, D::Hex,
                 Scalar<&A::AgcHoldMin>(), Bits(6, 0, 8), Bits(7, 0, 2)));
    t.Add(number({K::AgcGainDef, "AgcGainDef", "AGC_GAIN_DEF:", "gain automatic gain control starts from", 1116},
                 D::Hex, Scalar<&A::AgcGainDef>(), Bits(7, 2, 6)));
    t.Add(number({K::AgcActUpStep, "AgcActUpStep", "AGC_ACT_UP_STEP:", "step by which the gain rises", 1119}, D::Hex,
                 Scalar<&A::AgcActUpStep>(), Bits(8, 0, 8)));
    t.Add(number({K::AgcActDnStep, "AgcActDnStep", "AGC_ACT_DN_STEP:", "step by which the gain falls", 1120}, D::Hex,
                 Scalar<&A::AgcActDnStep>(), Bits(9, 0, 8)));
    // The image holds 8 bits; the dialog's store keeps the low 6.
    t.Add(Range(number({K::AgcAdcGain, "AgcAdcGain", "AGC_ADC_GAIN:", "ADC gain, 0 to 0x3f", 1121}, D::Hex,
                       Scalar<&A::AgcAdcGain>(), Bits(10, 0, 8)),
                0, 0x3F));
}

constexpr void EqBankRows(RowList& t)
{
    const auto flag = [&](const Names& n, FieldAccess a, unsigned byte, unsigned bit) {
        return Flag(S::EqBank, R::EqBank, n, a, byte, bit);
    };
    using E = EqBank;
    // Five 12-bit gains packed into bytes 0-7: 60Hz, 300Hz, 1.2KHz, 3.6KHz, 12KHz.
    constexpr BitSpan kGains[5][2] = {
        {Bits(0, 0, 8), Bits(1, 0, 4)}, {Bits(1, 4, 4), Bits(2, 0, 8)}, {Bits(3, 0, 8), Bits(4, 0, 4)},
        {Bits(4, 4, 4), Bits(5, 0, 8)}, {Bits(6, 0, 8), Bits(7, 0, 4)},
    };
    // Each band has its own caption, while the name stays "Gain" for all five; only names have to
    // match across an array.
    constexpr std::string_view kBands[] = {"60Hz", "300Hz", "1.2KHz", "3.6KHz", "12KHz"};
    // Neighbouring gains share a byte: gain 0 = 0xABC stores 0xBC in byte 0 and 0xA in the low
    // half of byte 1. Gain 1 = 0x123 puts its lowest digit, 3, into the high half, so byte 1 is
    // 0x3A and byte 2 is 0x12. The controls are numbered 1029 to 1033 in band order.
    for (int i = 0; i < 5; ++i)
        t.Add(Element(Number(S::EqBank, R::EqBank,
                             {K::Gain, "Gain", kBands[i],
                              "equaliser gain of one band: 60Hz, 300Hz, 1.2KHz, 3.6KHz, 12KHz"},
                             D::Hex, ArrayElement<&E::Gain>(), kGains[i][0], kGains[i][1]),
                      i, 1029 + i));
    // Bits 4-7 of byte 7 are flags; the top four bits of the 12KHz gain fill the low half of the
    // same byte.
    t.Add(flag({K::EqBypass, "EqBypass", "EQ Bypass", "the equaliser is bypassed", 1036}, Scalar<&E::EqBypass>(), 7,
               7));
    t.Add(flag({K::ThreeDLedEnable, "ThreeDLedEnable", "3D LED Enable", "the 3D LED lights while the slot is active",
                1038},
               Scalar<&E::ThreeDLedEnable>(), 7, 5));
    t.Add(flag({K::EqLedEnable, "EqLedEnable", "EQ LED Enable", "the EQ LED lights while the slot is active", 1039},
               Scalar<&E::EqLedEnable>(), 7, 6));
    t.Add(flag({K::ThreeDEnable, "ThreeDEnable", "3D Enable", "the 3D effect is on in this slot", 1037},
               Scalar<&E::ThreeDEnable>(), 7, 4));
    // Takes the whole of byte 14. EncodeEqBank also copies its low seven bits into byte 15, below
    // the end flag.
    t.Add(Carried(Number(S::EqBank, R::EqBank,
                         {K::SlotState, "SlotState", "0xff: an empty slot", "0xff marks an empty slot"}, D::Hex,
                         Scalar<&E::SlotState>(), Bits(14, 0, 8))));
    // Must stay at bit 7: EncodeEqBank checks this at compile time before it fills the bits
    // underneath.
    t.Add(flag({K::EqBankEnd, "EqBankEnd", "EQ Bank End", "this slot is the last one", 1099},
               Scalar<&E::EqBankEnd>(), 15, 7));
}

constexpr RowList BuildRows()
{
    // The calls set the table's order. A record's rows have to be added in one go, because
    // RecordRows takes a single unbroken run, and ByteContents lists fields in this same order.
    RowList t;
    HeaderRows(t);
    ThreeDRows(t);
    I2cBankRows(t);
    AgcIrRows(t);
    AgcRows(t);
    EqBankRows(t);
    return t;
}

// A compile-time constant, because its size has to serve as a template argument for kFieldRows
// below.
inline constexpr RowList kRowList = BuildRows();

// N may not exceed the number of rows added, or the result would end in blank entries. The caller
// passes the list's own size.
template <std::size_t N>
constexpr std::array<FieldDef, N> Trimmed(const RowList& list)
{
    std::array<FieldDef, N> rows{};
    for (std::size_t i = 0; i < N; ++i)
        rows[i] = list.rows[i];
    return rows;
}

}  // namespace field_rows

// Every row, in the order of the sections and, within each, of the record's
// declared fields.
inline constexpr std::array<FieldDef, field_rows::kRowList.size> kFieldRows =
    field_rows::Trimmed<field_rows::kRowList.size>(field_rows::kRowList);

// The row of a key: element `element` of an array, else the key's first
// row. Every key has one (checked below), so this always finds a row.
constexpr const FieldDef& FieldRow(FieldKey key, int element = -1)
{
    // With the default -1 a plain field matches directly, whereas an array has no such element and
    // yields its first row, element 0. An element that does not exist, such as Gain 7, also yields
    // that first row and no error, so callers must pass a valid one.
    const FieldDef* first = &kFieldRows[0];
    bool found = false;
    for (const FieldDef& row : kFieldRows) {
        if (row.key != key)
            continue;
        if (row.element == element)
            return row;
        if (!found)
            first = &row;
        found = true;
    }
    return *first;
}

// The rows a record's codec reads and writes; they lie together in the table.
constexpr std::span<const FieldDef> RecordRows(FieldRecord record)
{
    // Finds the first row of the record and extends over its direct neighbours. Rows of the same
    // record further down would be missed, which RecordsLieTogether rules out. A record without
    // rows gives an empty span.
    std::size_t begin = 0;
    while (begin < kFieldRows.size() && kFieldRows[begin].record != record)
        ++begin;
    std::size_t end = begin;
    while (end < kFieldRows.size() && kFieldRows[end].record == record)
        ++end;
    return std::span<const FieldDef>(kFieldRows).subspan(begin, end - begin);
}

namespace field_rows {

constexpr bool EveryKeyHasItsRows()
{
    for (int k = 0; k < static_cast<int>(K::Count); ++k) {
        // Counts the key's rows so far, and so is also the element number the next array row must
        // carry: the third InitRegAddr row has to be element 2. A row with a negative element must
        // have exactly -1.
        int rows = 0;
        for (const FieldDef& row : kFieldRows)
            if (row.key == static_cast<K>(k)) {
                // An array's rows are its elements 0, 1, ... and share a name.
                if (row.element != (row.element < 0 ? -1 : rows) || row.name != FieldRow(row.key).name)
                    return false;
                ++rows;
            }
        // Catches a key added to the enum without a row, for which FieldRow would otherwise return
        // the first row of the whole table.
        if (rows == 0)
            return false;
    }
    return true;
}
static_assert(EveryKeyHasItsRows(), "every key has a row, an array's elements in order under one name");

constexpr bool RecordsLieTogether()
{
    // Adds up the run found for each record. If a record were split, only its first part would
    // count and the sum would fall short of the table. A new record has to be added to the list
    // below, or its rows make the check fail too.
    std::size_t rows = 0;
    for (R record : {R::Generic, R::ThreeD, R::I2cInitBank, R::AgcIr, R::IrKeyCodes, R::Agc, R::EqBank})
        rows += RecordRows(record).size();
    return rows == kFieldRows.size();
}
static_assert(RecordsLieTogether(), "a record's rows lie together, so that its codec reads one run");

}  // namespace field_rows

}  // namespace pelmora
