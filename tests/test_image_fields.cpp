// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "image/defaults.h"
#include "image/image_fields.h"
#include "image/image_model.h"
#include "support/recording_services.h"

using namespace pelmora;

namespace {

// Checks that an EEPROM image can be split into named fields and put back together without losing
// a byte. DescribeImage turns the bytes into a layout, field values and leftover raw bytes.
// BuildImage reverses that, or returns nothing and fills in error and where. ExpectRoundTrip joins
// the two, and several tests feed it random, stored or hand-made images. The others pin down
// refusals, the naming of differences and the lookup of EEPROM types. One buffer type serves every
// EEPROM size, so the type number decides how many of its bytes count.
RomImageBytes DefaultImage()
{
    RomImageBytes image;
    image.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    return image;
}

// Random bytes reach every layout: the chain flag, the end flags of the
// blocks, the EQ flag, empty and used slots and their end flags all come
// out either way. Some images get their EQ slots emptied or their chain
// cut short on purpose.
RomImageBytes RandomImage(std::mt19937& random)
{
    RomImageBytes image;
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    switch (random() % 4) {
    case 0:  // many empty slots
        // A slot is 16 bytes and counts as empty when its byte 14 is 0xFF, so about two slots in
        // three are emptied here.
        for (unsigned q = 256; q + 16 <= image.size(); q += 16)
            if (random() % 3 != 0)
                image[q + 14] = 0xFF;
        break;
    case 1:  // a chain of several I2C banks
        image[143] |= 0x10;
        // The bound is drawn anew at each check, so the chain length varies. At most five banks
        // are touched: at p = 416 even the largest bound, 256 + 32 * 5, stops the loop. Clearing
        // the top bit of a bank's last byte makes the chain go on.
        for (unsigned p = 256; p < 256 + 32 * (random() % 6); p += 32)
            image[p + 31] &= 0x7F;
        break;
    default: break;
    }
    return image;
}

// A failed ASSERT leaves only this helper, so the calling loops go on to the next image; their
// SCOPED_TRACE tells which one failed. Bytes past the type's size are not compared.
void ExpectRoundTrip(const RomImageBytes& image, int type)
{
    const ImageDescription description = DescribeImage(image, type);
    std::string error, where;
    const auto built = BuildImage(description, error, where);
    ASSERT_TRUE(built) << where << ": " << error;
    const unsigned size = ImageModel::RomSizeOf(type);
    for (unsigned i = 0; i < size; ++i)
        ASSERT_EQ((*built)[i], image[i]) << "byte " << i << " of a " << size << "-byte image";
}

TEST(ImageFields, RandomImagesComeBackByteForByte)
{
    // The fixed seed makes a failure repeatable, but all types share the generator, so an image
    // can be had again only by drawing all those before it.
    std::mt19937 random(20240601);
    for (int type = 0; type < 4; ++type)
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE("type " + std::to_string(type) + " round " + std::to_string(round));
            ExpectRoundTrip(RandomImage(random), type);
        }
}

TEST(ImageFields, TheFuzzSeedsComeBackByteForByte)
{
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PELMORA_SOURCE_DIR "/fuzz/seeds")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        RomImageBytes image;
        // A seed shorter than the buffer is padded with 0xFF; a longer one is cut by the copy
        // below.
        image.fill(0xFF);
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE(entry.path().string() + " as type " + std::to_string(type));
            ExpectRoundTrip(image, type);
        }
        ++files;
    }
    // Without this check an empty seed folder would pass unnoticed.
    EXPECT_GT(files, 0);
}

TEST(ImageFields, AnImageMadeByTheWindowsStepsNeedsNoRawBytes)
{
    test::RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(3);
    model.ScanBankChain();
    I2cInitBank bank = DefaultI2cInitBank;
    bank[0] = 0x10;
    bank[1] = 0x20;
    ASSERT_EQ(model.AddI2cBank(nullptr, bank), 0);
    ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
    EqBank slot = DefaultEqBank;
    slot.EqBankEnd = 0;  // the slots go on
    ASSERT_EQ(model.AddEqSlot(nullptr, slot), 0);
    slot.Gain = {1, 2, 3, 4, 5};
    slot.EqBankEnd = 1;
    ASSERT_EQ(model.AddEqSlot(nullptr, slot), 0);

    const ImageDescription description = DescribeImage(model.RomImage(), 3);
    // The message is evaluated only on failure, when raw has an entry, so begin() is not
    // dereferenced on an empty map.
    EXPECT_TRUE(description.raw.empty()) << description.raw.size() << " raw bytes, the first at "
                                         << description.raw.begin()->first;
    EXPECT_EQ(description.layout.i2cBanks, 2);
    EXPECT_TRUE(description.layout.agcIrBank);
    EXPECT_EQ(description.layout.eqSlots, 2);
    ExpectRoundTrip(model.RomImage(), 3);
}

TEST(ImageFields, TheDefaultImageIsItsFieldsAlone)
{
    const ImageDescription description = DescribeImage(DefaultImage(), 1);
    EXPECT_TRUE(description.raw.empty());
    EXPECT_EQ(description.layout, (ImageLayout{512, false, 0, false, 0}));
    // Header and 3D fields, no blocks.
    for (const FieldValue& value : description.fields)
        EXPECT_TRUE(value.path.field->section == FieldSection::Header ||
                    value.path.field->section == FieldSection::ThreeD);
}

TEST(ImageFields, EmptySlotsBeforeTheLastUsedOneAreKept)
{
    RomImageBytes image = DefaultImage();
    image[141] |= 0x01;  // EqExtendEnable
    image[256 + 14] = 0xFF;             // slot 0 empty
    image[256 + 16 + 14] = 0x00;        // slot 1 used, last
    image[256 + 16 + 15] = 0x80;
    const ImageLayout layout = ScanLayout(image, 1);
    // The empty slot 0 is counted too, since slot 1 would otherwise lose its position.
    EXPECT_EQ(layout.eqSlots, 2);
    ExpectRoundTrip(image, 1);
}

// Descriptions that do not hold together are refused, naming the field.
TEST(ImageFields, AnInconsistentDescriptionNamesWhatIsWrong)
{
    test::RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(1);
    model.ScanBankChain();
    ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    const ImageDescription good = DescribeImage(model.RomImage(), 1);

    // Takes the description by value, so good stays intact. A path that matches no field changes
    // nothing; the build then succeeds and the case fails, which exposes a misspelt path.
    const auto set = [](ImageDescription d, const char* path, std::uint64_t number) {
        for (FieldValue& v : d.fields)
            if (v.path.Text() == path)
                v.number = number;
        return d;
    };
    struct Case {
        const char* name;
        ImageDescription description;
        const char* where;
    };
    // The fields go along with the flag, so that no leftover AGC/IR values can be the cause of the
    // refusal.
    ImageDescription noAgcIr = good;
    noAgcIr.layout.agcIrBank = false;
    std::erase_if(noAgcIr.fields, [](const FieldValue& v) {
        return v.path.field->section == FieldSection::AgcIr || v.path.field->section == FieldSection::Agc;
    });
    ImageDescription tooMany = good;
    // The two 32-byte banks fill 256 to 319, which leaves (512 - 320) / 16 = 12 slots, numbers 0
    // to 11.
    tooMany.layout.eqSlots = 40;  // slot 12 is the first past the end of a 24C04 with a chain of two
    ImageDescription rawPastEnd = good;
    // Offset 600 lies inside the buffer but past the 512 bytes of type 1.
    rawPastEnd.raw[600] = 1;
    const Case cases[] = {
        {"chain flag off", set(good, "header.ExternalInitialEnable", 0), "header.ExternalInitialEnable"},
        {"EQ flag off", set(good, "header.EqExtendEnable", 0), "header.EqExtendEnable"},
        {"AGC/IR bank without its end flag", set(good, "agc_ir.ChainEnd", 0), "agc_ir.ChainEnd"},
        {"I2C banks without the AGC/IR bank", noAgcIr, "i2c_bank"},
        {"last slot empty", set(good, "eq_bank[0].SlotState", 0xFF), "eq_bank[0]"},
        {"blocks past the end", tooMany, "eq_bank[12]"},
        {"raw byte past the end", rawPastEnd, "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh strings for each case, so text from an earlier refusal cannot satisfy the checks.
        std::string error, where;
        EXPECT_FALSE(BuildImage(c.description, error, where));
        EXPECT_EQ(where, c.where) << error;
        EXPECT_FALSE(error.empty());
    }
    std::string error, where;
    // The unchanged description must build, which shows that each refusal above comes from its one
    // change.
    EXPECT_TRUE(BuildImage(good, error, where)) << error;
}

TEST(ImageFields, DifferencesAreNamedByField)
{
    const RomImageBytes a = DefaultImage();
    EXPECT_TRUE(DiffImages(DescribeImage(a, 1), DescribeImage(a, 1)).empty());

    RomImageBytes b = a;
    // Only the low byte of the field changes, 0x1b to 0x20; the high byte 0x16 stays.
    b[26] = 0x20;  // UsbPid 0x1620
    b[3] = 0x99;   // a byte no field covers
    auto differences = DiffImages(DescribeImage(a, 1), DescribeImage(b, 1));
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].name, "header.UsbPid");
    EXPECT_EQ(differences[0].a, "0x161b");
    EXPECT_EQ(differences[0].b, "0x1620");
    // Raw bytes come after the fields, even though offset 3 lies before offset 26.
    EXPECT_EQ(differences[1].name, "raw[0x0003]");
    EXPECT_EQ(differences[1].a, "0x17");
    EXPECT_EQ(differences[1].b, "0x99");

    RomImageBytes c = a;
    c[141] |= 0x01;  // an EQ slot at 256
    c[256 + 14] = 0;
    c[256 + 15] = 0x80;
    differences = DiffImages(DescribeImage(a, 1), DescribeImage(c, 1));
    // A block present on one side only is reported once as a whole, not field by field.
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].name, "header.EqExtendEnable");
    EXPECT_EQ(differences[1].name, "eq_bank[0]");
    EXPECT_FALSE(differences[1].a);
    EXPECT_EQ(differences[1].b, "present");

    // The same bytes read as two types: the type itself must be the first difference, and how many
    // follow is left open.
    differences = DiffImages(DescribeImage(a, 1), DescribeImage(a, 3));
    ASSERT_FALSE(differences.empty());
    EXPECT_EQ(differences[0].name, "eeprom");
}

TEST(ImageFields, TypesByNameAndSize)
{
    EXPECT_EQ(EepromTypeFromName("24c08"), 2);
    EXPECT_EQ(EepromTypeFromName("24C16"), 3);
    EXPECT_FALSE(EepromTypeFromName("24C32"));
    EXPECT_EQ(EepromTypeForSize(256), 0);
    EXPECT_EQ(EepromTypeForSize(2048), 3);
    // Sizes must match exactly; 300 is not rounded to a neighbouring type.
    EXPECT_FALSE(EepromTypeForSize(300));
    EXPECT_EQ(EepromTypeName(9), "24C02");  // any other index is the 256-byte type
}

}  // namespace
