// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/field_table.h"

using namespace pelmora;

namespace {

// Takes the generator by reference, so successive blocks continue one sequence; each byte is the
// low 8 bits of a draw.
std::vector<std::uint8_t> RandomBlock(std::mt19937& random, std::size_t size)
{
    std::vector<std::uint8_t> block(size);
    for (auto& b : block)
        b = static_cast<std::uint8_t>(random());
    return block;
}

// The block as the page's record: decoded with the codec, the field set
// through the table's way into the record, encoded back with the codec.
std::vector<std::uint8_t> SetThroughCodec(const FieldDef& field, std::vector<std::uint8_t> block,
                                          std::uint64_t number, const std::vector<std::uint8_t>& bytes)
{
    // Generic because each case below passes its own record type. field.access gets just the
    // address, so the record built must be the one field.record names.
    const auto change = [&](auto& record) {
        if (field.access.bytes != nullptr) {
            auto span = field.access.bytes(&record);
            // Cleared first, so a value shorter than the span leaves no old bytes behind it.
            std::fill(span.begin(), span.end(), 0);
            std::copy(bytes.begin(), bytes.end(), span.begin());
        } else {
            field.access.set(&record, field.element, number);
        }
    };
    std::uint8_t* b = block.data();
    // Each case encodes over the block it decoded from, so the field is set among random
    // neighbours rather than in a blank block.
    switch (field.record) {
    case FieldRecord::Generic: {
        GenericSetting r;
        codec::DecodeGenericSetting(b, r);
        change(r);
        codec::EncodeGenericSetting(b, r);
        break;
    }
    case FieldRecord::ThreeD: {
        ThreeDSetting r;
        codec::DecodeThreeDSetting(b, r);
        change(r);
        codec::EncodeThreeDSetting(b, r);
        break;
    }
    case FieldRecord::I2cInitBank: {
        I2cInitBank r;
        std::copy_n(b, r.size(), r.begin());
        change(r);
        std::copy(r.begin(), r.end(), b);
        break;
    }
    // Starts from the defaults, so a member the decoder leaves alone still has a defined value.
    case FieldRecord::AgcIr: {
        AgcIrSetting r = DefaultAgcIrSetting;
        codec::DecodeAgcIrSetting(b, r);
        change(r);
        codec::EncodeAgcIrSetting(b, r);
        break;
    }
    // The key codes are a record of their own but get the start of the block, like the AGC/IR and
    // AGC records that share it; the codec finds the offset.
    case FieldRecord::IrKeyCodes: {
        IrKeyCodes r;
        codec::ReadIrKeyCodes(b, r);
        change(r);
        codec::WriteIrKeyCodes(b, r);
        break;
    }
    case FieldRecord::Agc: {
        AgcSetting r;
        codec::DecodeAgcSetting(b, r);
        change(r);
        codec::EncodeAgcSetting(b, r);
        break;
    }
    case FieldRecord::EqBank: {
        EqBank r;
        codec::DecodeEqBank(b, r);
        change(r);
        codec::EncodeEqBank(b, r);
        break;
    }
    }
    return block;
}

// The table's bits and the records' codecs must name the same bits: a value
// set through the page's record reads back from the table's bits.
TEST(FieldTable, EveryFieldsBitsAreWhereItsRecordsCodecPutsThem)
{
    // A fixed seed repeats the same blocks and values in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const FieldDef& field : FieldTable()) {
        SCOPED_TRACE(std::string(SectionName(field.section)) + "." + FieldName(field));
        for (int round = 0; round < 40; ++round) {
            const auto block = RandomBlock(random, SectionBlockBytes(field.section));
            if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text) {
                std::vector<std::uint8_t> bytes = RandomBlock(random, field.byteCount);
                const auto changed = SetThroughCodec(field, block, 0, bytes);
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), changed.begin() + field.byteOffset));
                continue;
            }
            // Drawn again until accepted, since a range can have holes: IrMode's maximum is 3, but
            // a draw of 2 is refused. Widening before the + 1 keeps the largest maximum from
            // wrapping to a modulus of 0.
            std::uint64_t value = 0;
            do
                value = random() % (static_cast<std::uint64_t>(field.maximum) + 1);
            while (!FieldAccepts(field, value));
            const auto changed = SetThroughCodec(field, block, value, {});
            ASSERT_EQ(ReadFieldBits(changed.data(), field), value);
            // The table's own writer changes those bits and no others.
            auto written = block;
            WriteFieldBits(written.data(), field, value);
            EXPECT_EQ(ReadFieldBits(written.data(), field), value);
            // Putting the old bits back must give the old block exactly, which shows up a stray
            // bit changed by the first write. The old bits are random and may hold a value
            // FieldAccepts refuses, so WriteFieldBits has to store what it is given.
            auto restored = written;
            WriteFieldBits(restored.data(), field, ReadFieldBits(block.data(), field));
            EXPECT_EQ(restored, block);
        }
    }
}

// No bit belongs to two fields of one block, and no name is taken twice.
TEST(FieldTable, FieldsOfABlockNeverShareABit)
{
    std::map<int, std::map<unsigned, std::uint8_t>> used;  // block kind -> byte -> bits
    std::set<std::string> names;
    // The three_d fields lie in the header's block and the agc fields in the AGC/IR bank's, so
    // their bits are counted together and an overlap between two sections is caught too.
    const auto blockOf = [](FieldSection s) {
        switch (s) {
        case FieldSection::ThreeD: return static_cast<int>(FieldSection::Header);
        case FieldSection::Agc: return static_cast<int>(FieldSection::AgcIr);
        default: return static_cast<int>(s);
        }
    };
    for (const FieldDef& field : FieldTable()) {
        const std::string name = std::string(SectionName(field.section)) + "." + FieldName(field);
        EXPECT_TRUE(names.insert(name).second) << name;
        auto& bytes = used[blockOf(field.section)];
        // Bits are compared with those taken before and then added, so the field reported is the
        // later of the two that overlap. An unseen byte starts at 0 through the map's operator[].
        const auto take = [&](unsigned byte, std::uint8_t bits) {
            EXPECT_EQ(bytes[byte] & bits, 0) << name << " byte " << byte;
            bytes[byte] |= bits;
        };
        if (field.kind == FieldKind::Bytes || field.kind == FieldKind::Text) {
            for (unsigned i = 0; i < field.byteCount; ++i)
                take(field.byteOffset + i, 0xFF);
            continue;
        }
        // A field may be split over several spans, and a span with no bits is an unused entry.
        // Four bits from bit 4 give ((1 << 4) - 1) << 4 = 0xF0.
        for (const BitSpan& span : field.spans)
            if (span.bitCount != 0)
                take(span.byte, static_cast<std::uint8_t>(((1u << span.bitCount) - 1) << span.firstBit));
    }
    // The I2C bank: every bit but the chain's end flag is a field.
    for (unsigned byte = 0; byte < 31; ++byte)
        EXPECT_EQ(used[static_cast<int>(FieldSection::I2cBank)][byte], 0xFF) << byte;
    EXPECT_EQ(used[static_cast<int>(FieldSection::I2cBank)][31], 0x7F);
}

// A bank of -1 means the section takes no index. Lookup needs no image, so i2c_bank[2] resolves
// without such a bank existing. An array entry is a field of its own with the index in its name,
// which is why Gain without one and IrKeyCodes[16] are simply unknown fields.
TEST(FieldTable, PathsNameFieldsInTheirBlocks)
{
    struct Case {
        const char* path;
        const char* field;  // nullptr: not found
        int bank;
        const char* why;
    };
    const Case cases[] = {
        {"header.UsbPid", "UsbPid", -1, ""},
        {"three_d.LeftAlpha", "LeftAlpha", -1, ""},
        {"i2c_bank[2].InitRegAddr[14]", "InitRegAddr[14]", 2, ""},
        {"i2c_bank[0].SlaveAddress", "SlaveAddress", 0, ""},
        {"agc_ir.IrKeyCodes[15]", "IrKeyCodes[15]", -1, ""},
        {"agc.AgcAdcGain", "AgcAdcGain", -1, ""},
        {"eq_bank[7].Gain[4]", "Gain[4]", 7, ""},
        {"header", nullptr, 0, "SECTION.FIELD"},
        {"header.Nope", nullptr, 0, "no field \"Nope\" in header"},
        {"nosuch.UsbPid", nullptr, 0, "no section \"nosuch\""},
        {"i2c_bank.SlaveAddress", nullptr, 0, "needs a bank index"},
        {"header[0].UsbPid", nullptr, 0, "has no bank index"},
        {"agc_ir.IrKeyCodes[16]", nullptr, 0, "no field"},
        {"eq_bank[0].Gain", nullptr, 0, "no field"},
        {"eq_bank[x].Gain[0]", nullptr, 0, "[N]"},
        {"eq_bank[-1].Gain[0]", nullptr, 0, "[N]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        const auto path = FindField(c.path, &why);
        if (c.field == nullptr) {
            EXPECT_FALSE(path);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(path) << why;
        EXPECT_EQ(FieldName(*path->field), c.field);
        EXPECT_EQ(path->bank, c.bank);
        EXPECT_EQ(path->Text(), c.path);
    }
}

// Hex is padded to the field's width, so AgcHoldMax shows 3 as 0x003, while volumes are decimal
// and one-bit flags are words.
TEST(FieldTable, ValuesShowAsTheWindowShowsThem)
{
    const auto field = [](const char* path) { return *FindField(path)->field; };
    EXPECT_EQ(FormatFieldNumber(field("header.UsbVid"), 0x0C76), "0x0c76");
    EXPECT_EQ(FormatFieldNumber(field("header.I2cAddress"), 0x3A), "0x3a");
    EXPECT_EQ(FormatFieldNumber(field("agc.AgcHoldMax"), 3), "0x003");
    EXPECT_EQ(FormatFieldNumber(field("agc_ir.IrGpoNum"), 0xA), "0xa");
    EXPECT_EQ(FormatFieldNumber(field("header.PlayVolumeDefault"), 53), "53");
    EXPECT_EQ(FormatFieldNumber(field("header.MicBoostControl"), 1), "true");
    EXPECT_EQ(FormatFieldNumber(field("header.I2cAddress"), 0x1FF), "0x1ff");  // too wide still shows whole
    const std::vector<std::uint8_t> serial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    EXPECT_EQ(FormatFieldBytes(field("header.SerialNumber"), serial), "\"0123456789ab\"");
    std::vector<std::uint8_t> text(28, 0);
    std::string product = "A \"q\" \\";
    // The zeros that fill the other 21 bytes are dropped from the quoted form, and quotes and
    // backslashes are escaped.
    std::copy(product.begin(), product.end(), text.begin());
    EXPECT_EQ(FormatFieldBytes(field("header.ProductString"), text), "\"A \\\"q\\\" \\\\\"");
    text[27] = 'x';  // a byte after the end of the text: not plain text
    EXPECT_EQ(FormatFieldBytes(field("header.ProductString"), text).substr(0, 12), "[0x41, 0x20,");
}

// The bounds are inclusive and print in the field's own number style. An IrMode of 2 is refused
// although it lies between accepted values, so a range check must go through FieldAccepts and not
// compare with the maximum alone.
TEST(FieldTable, RangesAreThePagesRanges)
{
    const auto field = [](const char* path) { return *FindField(path)->field; };
    EXPECT_EQ(FieldRangeText(field("header.PlayVolumeDefault")), "1..63");
    EXPECT_EQ(FieldRangeText(field("agc_ir.IrMode")), "0, 1 or 3");
    EXPECT_EQ(FieldRangeText(field("agc.AgcAdcGain")), "0x00..0x3f");
    EXPECT_EQ(FieldRangeText(field("header.UsbPid")), "0x0000..0xffff");
    EXPECT_FALSE(FieldAccepts(field("agc_ir.IrMode"), 2));
    EXPECT_TRUE(FieldAccepts(field("agc_ir.IrMode"), 3));
    EXPECT_FALSE(FieldAccepts(field("header.PlayVolumeDefault"), 0));
    EXPECT_FALSE(FieldAccepts(field("three_d.LeftBeta"), 16));
    EXPECT_FALSE(field("header.ExternalInitialEnable").editable);
    EXPECT_TRUE(field("header.ProductString").editable);
}

}  // namespace
