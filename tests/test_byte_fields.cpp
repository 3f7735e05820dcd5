// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "image/byte_fields.h"
#include "image/defaults.h"

using namespace pelmora;

namespace {

// A 24C08 with one I2C bank (0x100), the AGC/IR bank (0x120) and two EQ
// slots (0x140, 0x150); everything from 0x160 on lies in no block.
ImageLayout ChainLayout()
{
    ImageLayout layout;
    layout.romSize = 1024;
    layout.chainFlag = true;
    layout.i2cBanks = 1;
    layout.agcIrBank = true;
    layout.eqSlots = 2;
    return layout;
}

RomImageBytes ImageOf(const ImageLayout& layout)
{
    return BaseImage(layout, {0, 0});
}

// Fits fields that hold a number: the byte list of the FieldValue stays empty.
void Set(RomImageBytes& image, const ImageLayout& layout, const char* path, std::uint64_t value)
{
    // FindField may find nothing for a mistyped path, so the result is asserted before it is
    // dereferenced. ASSERT_TRUE leaves only this helper; the calling test is marked failed but
    // runs on.
    const auto found = FindField(path);
    ASSERT_TRUE(found) << path;
    WriteFieldValue(image, layout, FieldValue{*found, value, {}});
}

// The order FieldsAt gives is kept, so the comparisons below check the order of the fields as well
// as their names.
std::vector<std::string> PathsAt(const ByteFieldMap& map, unsigned offset)
{
    std::vector<std::string> paths;
    for (const FieldPath& path : map.FieldsAt(offset))
        paths.push_back(path.Text());
    return paths;
}

// The first expected line names the place in the image; each field that has bits in the byte adds
// a line after it.
struct ByteCase {
    unsigned offset;
    std::vector<std::string> lines;
};

TEST(ByteFieldMap, NamesTheFieldsOfAByteWithTheirValues)
{
    const ImageLayout layout = ChainLayout();
    RomImageBytes image = ImageOf(layout);
    Set(image, layout, "header.UsbVid", 0x1234);
    Set(image, layout, "header.PlayVolumeDefault", 41);
    Set(image, layout, "header.RecordVolumeDefault", 7);
    // These two neighbours are 12 bits wide and meet in one byte: Gain[2] lies in 0x153 and 0x154,
    // and Gain[3] begins in the other half of 0x154.
    Set(image, layout, "eq_bank[1].Gain[2]", 0xABC);
    Set(image, layout, "eq_bank[1].Gain[3]", 0x123);
    Set(image, layout, "i2c_bank[0].InitRegData[1]", 0x5A);
    // All 28 bytes are cleared first, so nothing the base image may hold there can trail the seven
    // letters copied in.
    std::fill_n(image.begin() + 34, 28, 0);
    std::copy_n("Pelmora", 7, image.begin() + 34);
    const ByteFieldMap map(layout);

    // A byte's explanation gives the value of the whole field, not the part in that byte: 0x19
    // shows all of 0x1234. The test never sets the two halves of 0xe7, so their expected numbers
    // are taken from the image, the upper four bits for LeftAlpha and the lower four for LeftBeta.
    const ByteCase cases[] = {
        {0x19, {"Offset 0x0019 in header", "Generic setting \u00b7 header.UsbVid = 0x1234"}},
        // Two volumes share byte 14.
        {0x0e,
         {"Offset 0x000e in header", "Generic setting \u00b7 header.PlayVolumeDefault = 41",
          "Generic setting \u00b7 header.RecordVolumeDefault = 7"}},
        {0x25, {"Offset 0x0025 in header", "Generic setting \u00b7 header.ProductString = \"Pelmora\""}},
        {0xe7,
         {"Offset 0x00e7 in header", "3D setting \u00b7 three_d.LeftAlpha = " +
                                         std::to_string(image[0xe7] >> 4),
          "3D setting \u00b7 three_d.LeftBeta = " + std::to_string(image[0xe7] & 0xF)}},
        {0x05, {"Offset 0x0005 in header: no field uses it, it is kept as it is"}},
        {0x103, {"Offset 0x0103 in i2c_bank[0]", "I2C initial bank \u00b7 i2c_bank[0].InitRegData[1] = 0x5a"}},
        {0x153, {"Offset 0x0153 in eq_bank[1]", "EQ bank \u00b7 eq_bank[1].Gain[2] = 0xabc (+8.6 dB)"}},
        // Byte 4 of a slot holds the top of one gain and the bottom of the next.
        {0x154,
         {"Offset 0x0154 in eq_bank[1]", "EQ bank \u00b7 eq_bank[1].Gain[2] = 0xabc (+8.6 dB)",
          "EQ bank \u00b7 eq_bank[1].Gain[3] = 0x123 (-10.9 dB)"}},
        {0x148, {"Offset 0x0148 in eq_bank[0]: no field uses it, it is kept as it is"}},
        {0x160, {"Offset 0x0160: unused"}},
        {0x3ff, {"Offset 0x03ff: unused"}},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(map.Explain(image, c.offset).Lines(), c.lines) << std::hex << c.offset;
}

TEST(ByteFieldMap, BlocksShareTheirBytesWithTheRecordsInThem)
{
    const ByteFieldMap map(ChainLayout());
    // The AGC/IR bank starts with the AGC setting, then the IR part.
    EXPECT_EQ(PathsAt(map, 0x120), (std::vector<std::string>{"agc.AgcEnMode", "agc.AgcMaxMode", "agc.AgcMax"}));
    // 0x12e is 14 bytes into the bank that starts at 0x120.
    EXPECT_EQ(PathsAt(map, 0x12e), (std::vector<std::string>{"agc_ir.IrKeyCodes[0]"}));
    // BlockAt names the bank as a whole, while fields in its first part carry paths that start
    // with agc.
    EXPECT_EQ(map.BlockAt(0x12e)->Name(), "agc_ir");
    // Byte 161 of the header holds a generic field and two 3D ones.
    EXPECT_EQ(PathsAt(map, 161), (std::vector<std::string>{"header.MaxPowerGain0", "three_d.FlagA1Bit7", "three_d.Fbm"}));
}

// Every field of every block covers exactly the bytes its bits change, and
// the byte view and the field view agree.
TEST(ByteFieldMap, AFieldCoversExactlyTheBytesItsBitsLieIn)
{
    const ImageLayout layout = ChainLayout();
    const ByteFieldMap map(layout);
    // Only the list of fields and the sizes of their byte lists matter here; the values are
    // overwritten below.
    const ImageDescription description = DescribeImage(ImageOf(layout), 2);
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_FALSE(description.fields.empty());
    for (const FieldValue& value : description.fields) {
        // Two backgrounds are needed: set bits show only against zeros, cleared bits only against
        // ones.
        RomImageBytes zeros{}, ones{};
        ones.fill(0xFF);
        FieldValue all = value;
        // Both the number and the byte list are filled, so the same code serves either kind of
        // field.
        all.number = FieldMask(*value.path.field);
        std::fill(all.bytes.begin(), all.bytes.end(), 0xFF);
        WriteFieldValue(zeros, layout, all);
        FieldValue none = value;
        none.number = 0;
        std::fill(none.bytes.begin(), none.bytes.end(), 0);
        WriteFieldValue(ones, layout, none);
        std::vector<unsigned> changed;
        for (unsigned i = 0; i < layout.romSize; ++i)
            if (zeros[i] != 0 || ones[i] != 0xFF)
                changed.push_back(i);
        // BytesOf must give the same offsets in ascending order, since the scan above collects
        // them that way.
        const std::vector<unsigned> covered = map.BytesOf(value.path);
        EXPECT_EQ(covered, changed) << value.path.Text();
        // Start of the block in the image: the field's first offset less its first byte within the
        // block. For eq_bank[1].Gain[2] that is 0x153 - 3 = 0x150. A field with no bytes skips
        // front(), which must not be called on an empty vector.
        const unsigned block = covered.empty() ? 0 : covered.front() - FieldBlockBytes(*value.path.field).front();
        for (unsigned offset : covered) {
            // After the all-ones write, a byte of zeros holds just this field's bits, so it serves
            // as the expected mask.
            EXPECT_EQ(FieldBitsInByte(*value.path.field, offset - block), zeros[offset]) << value.path.Text();
            const auto paths = PathsAt(map, offset);
            // The way back from byte to field; other fields may share the byte, so the path only
            // has to be among those found.
            EXPECT_NE(std::find(paths.begin(), paths.end(), value.path.Text()), paths.end()) << value.path.Text();
        }
    }
}

// A digit of a byte picks the fields among its four bits.
TEST(ByteFieldMap, TheBitsOfADigitPickTheFieldsInThem)
{
    const ByteFieldMap map(ChainLayout());
    struct Case {
        unsigned offset;
        std::uint8_t bits;
        std::vector<std::string> paths;
    };
    // A field counts as soon as one of its bits is in the mask, so AgcGainDef turns up for both
    // digits of 0x127. A byte without fields gives an empty list even for 0xFF.
    const Case cases[] = {
        {0xe8, 0xF0, {"three_d.RightAlpha"}},
        {0xe8, 0x0F, {"three_d.RightBeta"}},
        {0x01, 0xF0, {"header.FormatType"}},
        {0x01, 0x0F,
         {"header.ProductStringControl", "header.SerialNumberControl", "header.ManufacturerStringControl"}},
        {0x0e, 0x0F, {"header.PlayVolumeDefault"}},
        {0x0e, 0xFF, {"header.PlayVolumeDefault", "header.RecordVolumeDefault"}},
        {0x127, 0xF0, {"agc.AgcGainDef"}},  // bits 2-7 of AGC byte 7, the hold minimum below them
        {0x127, 0x0F, {"agc.AgcHoldMin", "agc.AgcGainDef"}},
        {0x148, 0xFF, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const FieldPath& path : map.FieldsAt(c.offset, c.bits))
            paths.push_back(path.Text());
        // The cast prints the mask as a number; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(paths, c.paths) << std::hex << c.offset << " " << int(c.bits);
    }
}

TEST(ByteFieldMap, ABlockBeyondTheEepromHasNoBytes)
{
    ImageLayout layout = ChainLayout();
    // 256 is 0x100, just where the first I2C bank would start, so that bank falls outside from its
    // first byte on.
    layout.romSize = 256;  // the same chain on a 24C02: only the header is inside
    const ByteFieldMap map(layout);
    EXPECT_TRUE(map.BytesOf(*FindField("i2c_bank[0].WriteCycleTime")).empty());
    EXPECT_EQ(map.BytesOf(*FindField("header.UsbPid")), (std::vector<unsigned>{26, 27}));
    EXPECT_TRUE(map.FieldsAt(0x100).empty());
    EXPECT_FALSE(map.BlockAt(0x100).has_value());
}

}  // namespace
