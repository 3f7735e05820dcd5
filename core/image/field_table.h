// SPDX-License-Identifier: MIT
// Every named field of every record of the image, in one table: the name a
// config file, the command line and a diff use for it, the record it belongs
// to, the bits it occupies in its block, how it is shown, the range the
// pages accept, what it means, the control that edits it and the way into
// the record the pages edit. The rows are written once, in
// image/field_rows.h; the window, the codecs and pelmora-cli all read them,
// so a name means the same bits everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/field_key.h"

namespace pelmora {

// The section of a config that holds a field; it is also the block of the
// image the field's bits are counted from.
enum class FieldSection {
    Header,   // "header": GenericSetting, bytes 0-255
    ThreeD,   // "three_d": ThreeDSetting, in the header
    I2cBank,  // "i2c_bank[k]": one 32-byte I2C initial bank
    AgcIr,    // "agc_ir": AgcIrSetting and the IR key codes, the AGC/IR bank
    Agc,      // "agc": AgcSetting, the first 11 bytes of the AGC/IR bank
    EqBank,   // "eq_bank[j]": one 16-byte EQ slot
};

// The record a page decodes, edits and encodes for the field.
enum class FieldRecord { Generic, ThreeD, I2cInitBank, AgcIr, IrKeyCodes, Agc, EqBank };

enum class FieldKind {
    Number,  // an unsigned value of up to 32 bits
    Flag,    // one bit: on or off
    Bytes,   // a run of bytes shown as hex digits in address order
    Text,    // a run of bytes holding 8-bit text, zero-padded
};

enum class FieldDisplay { Hex, Decimal };

// Bits [firstBit, firstBit + bitCount) of block byte `byte`; the spans of a
// field hold its value's bits from the least significant up.
struct BitSpan {
    std::uint16_t byte = 0;
    std::uint8_t firstBit = 0;
    std::uint8_t bitCount = 0;
};

// How to reach the field inside its record (the struct a page edits). A
// Number or Flag is set to a value and read back; Bytes and Text give their
// bytes. `element` is the field's index in its array, or -1.
struct FieldAccess {
    void (*set)(void* record, int element, std::uint64_t value) = nullptr;
    std::span<std::uint8_t> (*bytes)(void* record) = nullptr;
    std::uint64_t (*get)(const void* record, int element) = nullptr;
};

// One row per field (per element of an array): everything the program
// knows about the field. The rows themselves are in image/field_rows.h.
struct FieldDef {
    FieldSection section = FieldSection::Header;
    std::string_view name;  // "UsbVid"; for an element of an array, the array's name ("Gain")
    int element = -1;       // -1, or the index in the array `name`
    FieldRecord record = FieldRecord::Generic;
    FieldKind kind = FieldKind::Number;
    FieldDisplay display = FieldDisplay::Hex;
    std::array<BitSpan, 2> spans{};  // Number and Flag
    std::uint16_t byteOffset = 0;    // Bytes and Text: first block byte
    std::uint16_t byteCount = 0;     //   and how many
    std::uint32_t minimum = 0;       // the range the pages accept (Number)
    std::uint32_t maximum = 0;
    std::uint32_t gap = 0;           // a value inside the range that no control gives (IrMode 2), or above it
    bool editable = true;            // a page edits it (false: kept by the chain steps or carried)
    std::string_view label;          // the window's caption of the field, else what it means
    FieldAccess access;
    FieldKey key = FieldKey::Count;  // the typed name code finds the row by
    std::string_view meaning;        // what the field does, in one line (empty: the label says it)
    int controlId = 0;               // the control that edits it (its controlId), 0 for none or several
};

// The whole table, in the order of the sections above and, within each, of
// the record's declared fields.
std::span<const FieldDef> FieldTable();

std::string_view SectionName(FieldSection section);
// Sections that repeat, one block each: i2c_bank and eq_bank.
bool SectionRepeats(FieldSection section);
// Bytes of the section's block.
unsigned SectionBlockBytes(FieldSection section);

// "UsbVid", "Gain[2]".
std::string FieldName(const FieldDef& field);
// Bits of a Number or Flag; 8 per byte for Bytes and Text.
unsigned FieldBits(const FieldDef& field);
// The largest value the field's bits hold (Number, Flag).
std::uint64_t FieldMask(const FieldDef& field);
// Whether the pages accept the value: the range, and for IrMode the three
// modes that exist.
bool FieldAccepts(const FieldDef& field, std::uint64_t value);
// The accepted values in words, for an error: "0..63", "0, 1 or 3".
std::string FieldRangeText(const FieldDef& field);

// What the field does, in one line: for a user who looks fields up by name
// rather than by the window's caption.
std::string_view FieldMeaning(const FieldDef& field);
// Where the field's bits lie in its block: "byte 24-25", "byte 13 bits 6-7 +
// byte 14 bits 0-3", "bytes 34-61".
std::string FieldPlaceText(const FieldDef& field);

// The field's value straight from its bits in the block (Number, Flag), and
// the bits set from a value (other bits of the bytes kept).
std::uint64_t ReadFieldBits(const std::uint8_t* block, const FieldDef& field);
void WriteFieldBits(std::uint8_t* block, const FieldDef& field, std::uint64_t value);

// A field in one block: "header.UsbVid", "i2c_bank[1].InitRegAddr[3]".
struct FieldPath {
    const FieldDef* field = nullptr;
    int bank = -1;  // the block's index in a repeating section, else -1
    std::string Text() const;
};

// Looks a path up; nothing when the section, the index form or the field
// does not exist (`why` then says which).
std::optional<FieldPath> FindField(std::string_view path, std::string* why = nullptr);

// A field's value shown as a config shows it: "0x0c76", "53", "true",
// "000000000000", the text itself.
std::string FormatFieldNumber(const FieldDef& field, std::uint64_t value);
std::string FormatFieldBytes(const FieldDef& field, std::span<const std::uint8_t> bytes);
// The value in the unit its page shows beside it ("+6.0 dB" for an EQ
// gain); empty where the page shows it as a config does.
std::string FieldReadout(const FieldDef& field, std::uint64_t value);

// Text bytes that a config can show as a string: printable ASCII up to the
// first zero byte and zero bytes after it. The string, or nothing.
std::optional<std::string> TextOfBytes(std::span<const std::uint8_t> bytes);

}  // namespace pelmora
