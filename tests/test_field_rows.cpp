// SPDX-License-Identifier: MIT
// The field rows as the one source: keys find their rows, the ways into the
// records store and read back each field alone, and control numbers name
// one field each.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "image/field_rows.h"

using namespace pelmora;

namespace {

std::string PathOf(const FieldDef& row)
{
    return std::string(SectionName(row.section)) + (SectionRepeats(row.section) ? "[0]" : "") + "." + FieldName(row);
}

// Runs `f` with a zeroed record of the kind the row's record names.
template <typename F>
void WithRecord(FieldRecord record, F&& f)
{
    switch (record) {
    case FieldRecord::Generic: { GenericSetting r{}; f(&r); break; }
    case FieldRecord::ThreeD: { ThreeDSetting r{}; f(&r); break; }
    case FieldRecord::I2cInitBank: { I2cInitBank r{}; f(&r); break; }
    case FieldRecord::AgcIr: { AgcIrSetting r{}; f(&r); break; }
    case FieldRecord::IrKeyCodes: { IrKeyCodes r{}; f(&r); break; }
    case FieldRecord::Agc: { AgcSetting r{}; f(&r); break; }
    case FieldRecord::EqBank: { EqBank r{}; f(&r); break; }
    }
}

TEST(FieldRows, KeysAndPathsFindTheSameRow)
{
    ASSERT_EQ(FieldTable().data(), kFieldRows.data());
    for (const FieldDef& row : FieldTable()) {
        SCOPED_TRACE(PathOf(row));
        EXPECT_EQ(&FieldRow(row.key, row.element), &row);
        const auto path = FindField(PathOf(row));
        ASSERT_TRUE(path);
        EXPECT_EQ(path->field, &row);
        // The codec of the record reads this row.
        const auto rows = RecordRows(row.record);
        EXPECT_TRUE(&row >= rows.data() && &row < rows.data() + rows.size());
    }
    // An array's key without an element is its first element.
    EXPECT_EQ(FieldRow(FieldKey::Gain).element, 0);
    EXPECT_EQ(FieldRow(FieldKey::UsbVid).element, -1);
}

// The codecs move values between records and blocks through these ways in,
// so each must store a value where it reads it back and touch no other
// field of its record.
TEST(FieldRows, AccessStoresEachFieldAlone)
{
    std::mt19937 random(29);
    for (const FieldDef& row : FieldTable()) {
        SCOPED_TRACE(PathOf(row));
        WithRecord(row.record, [&](void* record) {
            if (row.kind == FieldKind::Bytes || row.kind == FieldKind::Text) {
                ASSERT_NE(row.access.bytes, nullptr);
                EXPECT_EQ(row.access.bytes(record).size(), row.byteCount);
                return;
            }
            ASSERT_NE(row.access.set, nullptr);
            ASSERT_NE(row.access.get, nullptr);
            const auto others = [&] {
                std::vector<std::uint64_t> values;
                for (const FieldDef& other : RecordRows(row.record))
                    if (&other != &row && other.access.get != nullptr)
                        values.push_back(other.access.get(record, other.element));
                return values;
            };
            const auto before = others();
            for (int round = 0; round < 8; ++round) {
                const std::uint64_t value = round == 0 ? FieldMask(row) : random() & FieldMask(row);
                row.access.set(record, row.element, value);
                EXPECT_EQ(row.access.get(record, row.element), value);
            }
            EXPECT_EQ(others(), before);
        });
    }
}

// The window of a record's controls: a page, or the AGC setting dialog.
int WindowOf(FieldRecord record)
{
    return record == FieldRecord::IrKeyCodes ? static_cast<int>(FieldRecord::AgcIr) : static_cast<int>(record);
}

TEST(FieldRows, AControlNumberNamesOneFieldInItsWindow)
{
    std::map<std::pair<int, int>, std::string> owners;  // (window, number) -> field
    for (const FieldDef& row : FieldTable()) {
        if (row.controlId == 0)
            continue;
        const auto [at, fresh] = owners.emplace(std::pair{WindowOf(row.record), row.controlId}, PathOf(row));
        EXPECT_TRUE(fresh) << PathOf(row) << " has " << row.controlId << ", the number of " << at->second;
    }
}

}  // namespace
