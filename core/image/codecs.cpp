// SPDX-License-Identifier: MIT
#include "image/codecs.h"

#include <algorithm>

#include "image/field_rows.h"

namespace pelmora::codec {

namespace {

using u8 = std::uint8_t;
using K = FieldKey;

// Every field of the record from its bits (or bytes) in the block.
template <typename Record>
void DecodeRows(FieldRecord record, const u8* block, Record& out)
{
    for (const FieldDef& row : RecordRows(record)) {
        if (row.access.bytes != nullptr) {
            const auto bytes = row.access.bytes(&out);
            std::copy_n(block + row.byteOffset, bytes.size(), bytes.begin());
        } else {
            row.access.set(&out, row.element, ReadFieldBits(block, row));
        }
    }
}

// Every field of the record into its bits (or bytes); other bits of the
// bytes stay. Any non-zero flag counts as set.
template <typename Record>
void EncodeRows(FieldRecord record, u8* block, const Record& in)
{
    Record copy = in;  // the byte runs are reached through a mutable record
    for (const FieldDef& row : RecordRows(record)) {
        if (row.access.bytes != nullptr) {
            const auto bytes = row.access.bytes(&copy);
            std::copy(bytes.begin(), bytes.end(), block + row.byteOffset);
            continue;
        }
        const std::uint64_t value = row.access.get(&copy, row.element);
        WriteFieldBits(block, row, row.kind == FieldKind::Flag ? (value != 0 ? 1 : 0) : value);
    }
}

// The byte of a single-byte field.
constexpr unsigned ByteOf(K key) { return FieldRow(key).spans[0].byte; }

}  // namespace

void DecodeGenericSetting(const u8* h, GenericSetting& out) { DecodeRows(FieldRecord::Generic, h, out); }
void EncodeGenericSetting(u8* h, const GenericSetting& in) { EncodeRows(FieldRecord::Generic, h, in); }
void DecodeThreeDSetting(const u8* h, ThreeDSetting& out) { DecodeRows(FieldRecord::ThreeD, h, out); }
void EncodeThreeDSetting(u8* h, const ThreeDSetting& in) { EncodeRows(FieldRecord::ThreeD, h, in); }

void DecodeEqBank(const u8* s, EqBank& out) { DecodeRows(FieldRecord::EqBank, s, out); }

void EncodeEqBank(u8* s, const EqBank& in)
{
    EncodeRows(FieldRecord::EqBank, s, in);
    // Bits 0-6 of the end flag's byte take the slot state's low bits; the
    // chip ignores them.
    constexpr unsigned kEnd = ByteOf(K::EqBankEnd);
    static_assert(FieldRow(K::EqBankEnd).spans[0].firstBit == 7);
    s[kEnd] = static_cast<u8>((s[kEnd] & 0x80) | (in.SlotState & 0x7F));
}

void DecodeAgcIrSetting(const u8* b, AgcIrSetting& out)
{
    // TailCode and ChainEnd are written only: the record keeps what it holds.
    AgcIrSetting decoded = out;
    DecodeRows(FieldRecord::AgcIr, b, decoded);
    decoded.TailCode = out.TailCode;
    decoded.ChainEnd = out.ChainEnd;
    out = decoded;
}

void EncodeAgcIrSetting(u8* b, const AgcIrSetting& in) { EncodeRows(FieldRecord::AgcIr, b, in); }

void DecodeAgcSetting(const u8* b, AgcSetting& out) { DecodeRows(FieldRecord::Agc, b, out); }

void EncodeAgcSetting(u8* b, const AgcSetting& in)
{
    EncodeRows(FieldRecord::Agc, b, in);
    // The ADC gain is read whole but written as its low 6 bits.
    constexpr unsigned kAdcGain = ByteOf(K::AgcAdcGain);
    static_assert(FieldRow(K::AgcAdcGain).spans[0].bitCount == 8);
    b[kAdcGain] &= 0x3F;
}

void ReadIrKeyCodes(const u8* b, IrKeyCodes& out) { DecodeRows(FieldRecord::IrKeyCodes, b, out); }
void WriteIrKeyCodes(u8* b, const IrKeyCodes& in) { EncodeRows(FieldRecord::IrKeyCodes, b, in); }

}  // namespace pelmora::codec
