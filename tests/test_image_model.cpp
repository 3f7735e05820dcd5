// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/image_model.h"
#include "support/recording_services.h"

using namespace pelmora;
using test::RecordingServices;

namespace {

// The values are the type numbers SetEepromType takes; the size is 256 << type, from 256 bytes for
// 0 to 2048 for 3. The enum is unscoped so that it converts to the int the model and the case
// tables use.
enum EepromTypes { k24C02 = 0, k24C04 = 1, k24C08 = 2, k24C16 = 3 };

// Records the model's change events in order.
struct RecordingObserver : ImageObserver {
    // Each callback appends one letter, so a single string comparison checks which events came,
    // how often and in what order. "CHB" means chain, then header, then bytes, each told once.
    void ChainChanged() override { events += 'C'; }
    void HeaderChanged() override { events += 'H'; }
    void ImageReplaced() override { events += 'R'; }
    void BytesChanged() override { events += 'B'; }

    int Count(char event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    std::string events;
};

// A model whose working copies can be made to fail.
class TestModel : public ImageModel {
public:
    using ImageModel::ImageModel;
    // While set, every working copy fails, whatever the counter below says. Tests switch it on
    // after their setup, because the setup's own inserts need working copies too.
    bool outOfMemory = false;
    int copiesBeforeShortage = -1;  // this many working copies succeed, then none

protected:
    // The counter is looked at first: at 0 it refuses and stays at 0, above 0 it counts down and
    // lets the call through. With 1, the first copy succeeds and the second fails, which is how a
    // step of two shifts is stopped half way. The initial -1 skips both branches and leaves the
    // decision to outOfMemory.
    std::unique_ptr<std::uint8_t[]> AllocateWorkingCopy(std::size_t bytes) override
    {
        if (copiesBeforeShortage == 0)
            return nullptr;
        if (copiesBeforeShortage > 0)
            --copiesBeforeShortage;
        return outOfMemory ? nullptr : ImageModel::AllocateWorkingCopy(bytes);
    }
};

class ImageModelTest : public ::testing::Test {
protected:
    // The default image is loaded before the observer is attached, so a test starts with an empty
    // event string and records only what it does itself.
    ImageModelTest()
    {
        model.ResetToDefaultImage();
        model.AddObserver(&observer);
    }

    GenericSetting Header() const
    {
        GenericSetting g;
        model.DecodeGenericSetting(g);
        return g;
    }

    // Decodes the whole header setting, changes two flags and encodes it again, so the other
    // fields keep their values. The chain counts do not follow from this alone; tests call
    // ScanBankChain afterwards.
    void SetHeaderFlags(bool externalInitial, bool eqExtend)
    {
        GenericSetting g = Header();
        g.ExternalInitialEnable = externalInitial;
        g.EqExtendEnable = eqExtend;
        model.EncodeGenericSetting(g);
    }

    // Writes the bytes directly, without an editing step. The pattern repeats after 256 bytes, but
    // a move by 16 or 32 changes every byte (by 112 or 224 mod 256), so the shifts under test
    // cannot go unnoticed.
    void FillPattern(unsigned from, unsigned to)
    {
        for (unsigned i = from; i < to; ++i)
            model.EditableRomImage()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }

    std::uint8_t Pattern(unsigned i) const { return static_cast<std::uint8_t>(i * 7 + 3); }

    // The model is built from services and holds on to the observer, so it is declared last:
    // members are destroyed in reverse order, and the model goes before the two objects it was
    // given.
    RecordingServices services;
    RecordingObserver observer;
    TestModel model{services};
};

TEST_F(ImageModelTest, RomSizeFollowsTheEepromType)
{
    // Types 0 to 3 double the size from 256 to 2048. Numbers outside that range, on either side,
    // fall back to the smallest size, 256.
    const std::pair<int, unsigned> cases[] = {{0, 256}, {1, 512}, {2, 1024}, {3, 2048}, {7, 256}, {-1, 256}, {4, 256}};
    for (auto [type, size] : cases) {
        model.SetEepromType(type);
        EXPECT_EQ(model.GetRomSize(), size) << "type " << type;
    }
}

TEST_F(ImageModelTest, DefaultImageIsTheHeaderFollowedByErasedBytes)
{
    EXPECT_TRUE(std::equal(DefaultHeader.begin(), DefaultHeader.end(), model.RomImage().begin()));
    EXPECT_TRUE(std::all_of(model.RomImage().begin() + 256, model.RomImage().end(), [](auto b) { return b == 0xFF; }));
    model.ScanBankChain();
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(model.I2cBankCount(), 0);
    EXPECT_EQ(model.EqBankCount(), 0);
}

TEST_F(ImageModelTest, ChangingTheTypeKeepsBytesPastTheEnd)
{
    model.SetEepromType(k24C04);
    FillPattern(256, 512);
    // Going down to 256 bytes and scanning there changes only the size in force. The upper bytes
    // stay in the buffer and count again once the type goes back to 24C04.
    model.SetEepromType(k24C02);
    model.ScanBankChain();
    model.SetEepromType(k24C04);
    for (unsigned i = 256; i < 512; ++i)
        ASSERT_EQ(model.RomImage()[i], Pattern(i));
}

// --- scanning ---------------------------------------------------------------

TEST_F(ImageModelTest, A24C02NeverCountsI2cBanks)
{
    model.SetEepromType(k24C02);
    SetHeaderFlags(true, true);
    model.ScanBankChain();
    EXPECT_TRUE(model.AgcIrBankPresent());
    EXPECT_EQ(model.I2cBankCount(), 0);
    // The header takes up the full 256 bytes of a 24C02, so the AGC/IR bank the flag claims would
    // begin at the EEPROM's end. The EQ region is still worked out as 256 + 32 for that bank =
    // 288, and no slot there is counted.
    EXPECT_EQ(model.EqRegionOffset(), 288u);
    EXPECT_EQ(model.EqBankCount(), 0);
}

TEST_F(ImageModelTest, AChainWithoutEndFlagFillsTheRom)
{
    model.SetEepromType(k24C04);
    SetHeaderFlags(true, false);
    // With zeros in byte 31 of each 32-byte block no end flag turns up, so the scan takes all (512
    // - 256) / 32 = 8 blocks as I2C banks. The AGC/IR bank would then begin at 512, which is the
    // EEPROM's size, and encoding it has to be refused.
    std::fill(model.EditableRomImage().begin() + 256, model.EditableRomImage().begin() + 512, 0x00);
    model.ScanBankChain();
    EXPECT_EQ(model.I2cBankCount(), 8);
    EXPECT_EQ(model.AgcIrBankOffset(), 512u);
    EXPECT_FALSE(model.AgcIrBankInsideRom());
    AgcIrSetting ir = DefaultAgcIrSetting;
    EXPECT_FALSE(model.EncodeAgcIrSetting(ir));  // never past the EEPROM
    EXPECT_EQ(model.RomImage()[512 + 31], 0xFF);
}

TEST_F(ImageModelTest, ScanFindsBanksAndSkipsEmptySlots)
{
    model.SetEepromType(k24C08);
    SetHeaderFlags(true, true);
    std::fill(model.EditableRomImage().begin() + 256, model.EditableRomImage().begin() + 320, 0x00);  // two I2C banks
    // The I2C banks lie at 256 and 288, so the AGC/IR bank starts at 320. Its end flag sits in its
    // last byte, 320 + 31, and closes the chain; the EQ slots follow at 352.
    codec::EncodeAgcIrSetting(model.EditableRomImage().data() + 320, DefaultAgcIrSetting);     // end flag at 351
    const unsigned eq = 352;
    auto slot = [&](int j, std::uint8_t state, bool end) {
        EqBank b = DefaultEqBank;
        b.SlotState = state;
        b.EqBankEnd = end;
        codec::EncodeEqBank(model.EditableRomImage().data() + eq + 16 * j, b);
    };
    slot(0, 0x00, false);
    slot(1, 0xFF, true);  // empty: skipped, even with the end flag
    slot(2, 0x01, true);  // last used slot
    slot(3, 0x02, true);  // after the end: not counted
    // Slot 0 counts, slot 1 is empty and its end flag is ignored, slot 2 counts and ends the scan
    // before slot 3. That gives two banks from four written slots.
    model.ScanBankChain();
    EXPECT_TRUE(model.AgcIrBankPresent());
    EXPECT_EQ(model.I2cBankCount(), 2);
    EXPECT_EQ(model.AgcIrBankOffset(), 320u);
    EXPECT_EQ(model.EqRegionOffset(), eq);
    EXPECT_EQ(model.EqBankCount(), 2);
}

// --- shifting -----------------------------------------------------------------

TEST_F(ImageModelTest, InsertBlockShiftsUpAndDropsTheLast32Bytes)
{
    model.SetEepromType(k24C04);
    FillPattern(256, 2048);
    // The new block is zeroed and the old bytes move up by 32, so byte 288 now holds what 256
    // held, and the old 480-511 fall off the end. The shift is bounded by the EEPROM's 512 bytes,
    // not by the 2048-byte buffer, hence the last loop.
    ASSERT_EQ(model.InsertBlock(256), 0);
    for (unsigned i = 256; i < 288; ++i)
        ASSERT_EQ(model.RomImage()[i], 0);
    for (unsigned i = 288; i < 512; ++i)
        ASSERT_EQ(model.RomImage()[i], Pattern(i - 32)) << i;
    for (unsigned i = 512; i < 2048; ++i)
        ASSERT_EQ(model.RomImage()[i], Pattern(i)) << i;
}

TEST_F(ImageModelTest, DeleteBlockShiftsDownAndErasesTheEnd)
{
    model.SetEepromType(k24C04);
    FillPattern(256, 2048);
    // Byte 256 takes the value of byte 288 and so on up to 479; the 32 bytes set free at 480-511
    // become 0xFF, the erased state. Neither the header in front nor the bytes past the EEPROM may
    // move.
    ASSERT_EQ(model.DeleteBlock(256, 32), 0);
    for (unsigned i = 256; i < 480; ++i)
        ASSERT_EQ(model.RomImage()[i], Pattern(i + 32)) << i;
    for (unsigned i = 480; i < 512; ++i)
        ASSERT_EQ(model.RomImage()[i], 0xFF);
    for (unsigned i = 512; i < 2048; ++i)
        ASSERT_EQ(model.RomImage()[i], Pattern(i));
    EXPECT_TRUE(std::equal(DefaultHeader.begin(), DefaultHeader.end(), model.RomImage().begin()));
}

TEST_F(ImageModelTest, ShiftsWithoutWorkingMemoryChangeNothing)
{
    model.SetEepromType(k24C04);
    FillPattern(256, 512);
    const auto before = model.RomImage();
    model.outOfMemory = true;
    EXPECT_EQ(model.InsertBlock(256), 1);
    EXPECT_EQ(model.DeleteBlock(256, 32), 1);
    // The whole buffer is compared, so a shift has to get its working copy before it writes
    // anything. Each of the two failed calls shows one box of its own.
    EXPECT_EQ(model.RomImage(), before);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Out of memory"}));
    EXPECT_EQ(services.boxes[0].owner, nullptr);  // over the main window
}

// --- editing steps --------------------------------------------------------------

TEST_F(ImageModelTest, FirstI2cBankOnA24C04BringsTheAgcIrBank)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    I2cInitBank bank = DefaultI2cInitBank;
    bank[0] = 0x12;
    bank[1] = 0x34;
    const OwnerWindow page;
    ASSERT_EQ(model.AddI2cBank(&page, bank), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(model.I2cBankCount(), 1);
    EXPECT_TRUE(model.AgcIrBankPresent());
    EXPECT_TRUE(std::equal(bank.begin(), bank.end(), model.RomImage().begin() + 256));
    // the AGC/IR bank with its defaults closes the chain at 288-319
    std::array<std::uint8_t, 32> agc{};
    codec::EncodeAgcSetting(agc.data(), DefaultAgcSetting);
    codec::EncodeAgcIrSetting(agc.data(), DefaultAgcIrSetting);
    codec::WriteIrKeyCodes(agc.data(), DefaultIrKeyCodes(0));
    EXPECT_TRUE(std::equal(agc.begin(), agc.end(), model.RomImage().begin() + 288));
    EXPECT_EQ(model.EqRegionOffset(), 320u);
    EXPECT_EQ(Header().ExternalInitialEnable, 1);
    // The index counts in units of 16 bytes: the EQ region now begins at 256 + 32 + 32 = 320, and
    // 320 / 16 = 20 = 0x14.
    EXPECT_EQ(Header().EqBankIndex, 0x14);
    // one step, told once: chain, header, bytes
    EXPECT_EQ(observer.events, "CHB");
}

// A whole new image (a load, an undo) comes in through the model: its chain
// is scanned for the new type, and the views are told it was replaced.
TEST_F(ImageModelTest, AReplacedImageIsScannedAndTold)
{
    // The source has no observer of its own, so building its chain adds nothing to the events
    // checked below. The test's model still has no bank at that point, which makes the later count
    // of 1 proof of a new scan.
    TestModel source{services};
    source.ResetToDefaultImage();
    source.SetEepromType(k24C08);
    source.ScanBankChain();
    const OwnerWindow page;
    ASSERT_EQ(source.AddI2cBank(&page, DefaultI2cInitBank), 0);
    ASSERT_EQ(source.I2cBankCount(), 1);
    ASSERT_EQ(model.I2cBankCount(), 0);

    model.ReplaceImage(source.RomImage(), k24C08);
    EXPECT_EQ(model.RomImage(), source.RomImage());
    EXPECT_EQ(model.EepromType(), k24C08);
    EXPECT_EQ(model.I2cBankCount(), 1);
    EXPECT_EQ(model.AgcIrBankPresent(), source.AgcIrBankPresent());
    EXPECT_EQ(model.EqRegionOffset(), source.EqRegionOffset());
    // A replacement is told as one event for the image and one for the bytes. The chain changes as
    // well, but no separate 'C' or 'H' is sent; a view has to refresh both when it hears 'R'.
    EXPECT_EQ(observer.events, "RB");

    // Without a type the type stays; the chain is scanned again all the same.
    observer.events.clear();
    TestModel blank{services};
    blank.ResetToDefaultImage();
    model.ReplaceImage(blank.RomImage());
    EXPECT_EQ(model.EepromType(), k24C08);
    EXPECT_EQ(model.I2cBankCount(), 0);
    EXPECT_EQ(observer.events, "RB");
}

TEST_F(ImageModelTest, CapacityRulesRefuseWithTheirBox)
{
    struct Case {
        const char* what;
        int type;
        std::function<int(TestModel&, Owner)> add;
    };
    // On a 24C02 the header fills all 256 bytes, so neither a 32-byte block nor a 16-byte slot has
    // room. Each step has to refuse with the same text, over the window it was called from.
    const Case cases[] = {
        {"I2C bank on 24C02", k24C02, [](TestModel& m, Owner o) { return m.AddI2cBank(o, DefaultI2cInitBank); }},
        {"AGC/IR bank on 24C02", k24C02, [](TestModel& m, Owner o) { return m.AddAgcIrBankFromBox(o); }},
        {"EQ slot on 24C02", k24C02, [](TestModel& m, Owner o) { return m.AddEqSlot(o, DefaultEqBank); }},
    };
    const OwnerWindow page;
    for (const auto& c : cases) {
        services.boxes.clear();
        model.ResetToDefaultImage();
        model.SetEepromType(c.type);
        model.ScanBankChain();
        const auto before = model.RomImage();
        EXPECT_EQ(c.add(model, &page), 1) << c.what;
        EXPECT_EQ(model.RomImage(), before) << c.what;
        ASSERT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"}) << c.what;
        EXPECT_EQ(services.boxes[0].owner, &page) << c.what;
    }
    // The events are not cleared between the cases, so this also holds for the reset, the type
    // change and the scan in each round: none of them tells the observer anything.
    EXPECT_EQ(observer.events, "");  // a refused step tells nothing
    EXPECT_FALSE(model.AgcIrBankPresent());
}

TEST_F(ImageModelTest, EqSlotFitsWhenExactly16BytesRemain)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    // 256 bytes of slots fit behind the header of a 24C04: 16 slots.
    for (int j = 0; j < 16; ++j)
        ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0) << j;
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(model.EqBankCount(), 16);
    EXPECT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 1);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
    EXPECT_EQ(Header().EqExtendEnable, 1);
}

TEST_F(ImageModelTest, I2cBankCapacityCountsTheAgcIrBankAndTheSlots)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    // 320 + 32n + 16 <= 512 holds while n <= 5, so six banks fit
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0) << n;
    EXPECT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 1);
    EXPECT_EQ(model.I2cBankCount(), 6);
    // Six I2C banks and the AGC/IR bank take 7 * 32 = 224 bytes, which puts the EQ slot at
    // 480-495. The 16 bytes left behind it are too few for another 32-byte bank.
    EXPECT_EQ(model.EqRegionOffset(), 256u + 7 * 32);
    // the EQ slot moved along and is still found
    model.ScanBankChain();
    EXPECT_EQ(model.I2cBankCount(), 6);
    EXPECT_EQ(model.EqBankCount(), 1);
}

TEST_F(ImageModelTest, RemovingTheLastI2cBankKeepsTheAgcIrBank)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
    // Removing the I2C bank moves the AGC/IR bank down from 288 to 256, and its end flag now lies
    // in byte 287. The EQ region begins at 288, so the index becomes 18. The chain flag has to
    // stay set because the AGC/IR bank is still there.
    ASSERT_EQ(model.RemoveI2cBank(nullptr, 0), 0);
    EXPECT_EQ(model.I2cBankCount(), 0);
    EXPECT_TRUE(model.AgcIrBankPresent());
    EXPECT_EQ(Header().ExternalInitialEnable, 1);
    EXPECT_GE(observer.Count('C'), 2);
    EXPECT_EQ(model.AgcIrBankOffset(), 256u);
    EXPECT_EQ(model.RomImage()[256 + 31], 0xFF);
    EXPECT_EQ(Header().EqBankIndex, 288 / 16);

    // With the last chain block gone, the flag is cleared, the index returns to 256 / 16 = 0x10,
    // and the area behind the header is fully erased again.
    ASSERT_EQ(model.RemoveAgcIrBank(nullptr), 0);
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    EXPECT_EQ(Header().EqBankIndex, 0x10);
    EXPECT_TRUE(std::all_of(model.RomImage().begin() + 256, model.RomImage().begin() + 512,
                            [](auto b) { return b == 0xFF; }));
}

TEST_F(ImageModelTest, RemovingTheLastEqSlotClearsTheFlag)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    EXPECT_EQ(Header().EqExtendEnable, 1);
    ASSERT_EQ(model.RemoveEqSlot(nullptr, 0), 0);
    // The flag follows the count: the first slot sets it and removing the last one clears it, so a
    // header that announces EQ slots means there is at least one.
    EXPECT_EQ(model.EqBankCount(), 0);
    EXPECT_EQ(Header().EqExtendEnable, 0);
}

TEST_F(ImageModelTest, FailedShiftsLeaveCountsFlagsAndImage)
{
    model.SetEepromType(k24C08);
    model.ScanBankChain();
    ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    const ChainState before = model.State();
    const OwnerWindow page;
    model.outOfMemory = true;
    services.boxes.clear();
    observer.events.clear();
    EXPECT_EQ(model.AddI2cBank(&page, DefaultI2cInitBank), 1);
    EXPECT_EQ(model.RemoveI2cBank(&page, 0), 1);
    EXPECT_EQ(model.RemoveEqSlot(&page, 0), 1);
    EXPECT_EQ(model.State(), before);
    EXPECT_EQ(model.I2cBankCount(), 1);
    EXPECT_EQ(model.EqBankCount(), 1);
    // The box names the bank by its number in the list: one I2C bank exists, so the failed add
    // speaks of Bank1. A failed removal of an I2C bank shows only the memory box, unlike the other
    // steps.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Add I2C Initial Bank1 fail!", "Out of memory",
                                                          "Out of memory", "Remove EQ Extend Bank0 fail!"}));
    EXPECT_EQ(observer.events, "");  // a failed step tells nothing
}

// Every shift of a step that cannot have its working memory fails the whole
// step: image (the EQ bank index in byte 142 included), counts and flags stay
// as they were, only the step's own boxes are shown and nobody is told.
struct FailedStepCase {
    const char* name;
    bool chain;      // the image holds a chain (AGC/IR bank present)
    int i2cBanks;    // I2C initial banks in it
    // Counts only the copies taken by the step under test, since it is set after the setup. 0
    // fails the first shift, 1 lets one shift through and fails the second.
    int copiesGiven; // working copies that succeed before memory runs out
    std::function<int(TestModel&, Owner)> step;
    std::vector<std::string> texts;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name; without
// it a failing parameter would be shown as raw bytes.
void PrintTo(const FailedStepCase& c, std::ostream* out) { *out << c.name; }

class FailedStep : public ImageModelTest, public ::testing::WithParamInterface<FailedStepCase> {};

TEST_P(FailedStep, LeavesTheModelAsItWas)
{
    const FailedStepCase& c = GetParam();
    model.SetEepromType(k24C08);
    FillPattern(1024, 2048);  // past the EEPROM
    model.ScanBankChain();
    // Adding the AGC/IR bank first makes the I2C banks go in front of a chain that already exists.
    // Without it, and with no I2C banks asked for, the image keeps only its header and the two EQ
    // slots.
    if (c.chain) {
        ASSERT_EQ(model.AddAgcIrBankFromBox(nullptr), 0);
    }
    for (int k = 0; k < c.i2cBanks; ++k) {
        I2cInitBank bank = DefaultI2cInitBank;
        // Each bank gets its own first byte, 0x40, 0x41 and so on, so a bank that was moved,
        // swapped or overwritten by a failed step shows in the state comparison.
        bank[0] = static_cast<std::uint8_t>(0x40 + k);
        ASSERT_EQ(model.AddI2cBank(nullptr, bank), 0);
    }
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    // As a loaded image may have it: an EQ bank index that does not follow
    // the chain, and bit 7 set. A failed step must not rewrite it.
    model.EditableRomImage()[142] = 0x80 | 0x33;
    // The snapshot is taken after the odd index byte is written and before memory runs short.
    // State covers image and counts in one comparison, so everything the step touched before
    // failing has to be put back.
    const ChainState before = model.State();
    services.boxes.clear();
    observer.events.clear();
    model.copiesBeforeShortage = c.copiesGiven;
    const OwnerWindow page;
    EXPECT_EQ(c.step(model, &page), 1);
    EXPECT_EQ(model.State(), before);
    EXPECT_EQ(services.Texts(), c.texts);
    // The two boxes belong to different windows: the memory box comes from the shift and has no
    // owner, the step's own box goes over the page that was passed in.
    for (const auto& box : services.boxes)
        EXPECT_EQ(box.owner, box.text == "Out of memory" ? nullptr : &page) << box.text;
    EXPECT_EQ(observer.events, "");
}

const auto addI2c = [](TestModel& m, Owner o) { return m.AddI2cBank(o, DefaultI2cInitBank); };
const auto removeFirstI2c = [](TestModel& m, Owner o) { return m.RemoveI2cBank(o, 0); };
// Takes the count when it runs, not when the table is built, so it needs at least one I2C bank in
// the case; with none the index would be -1.
const auto removeLastI2c = [](TestModel& m, Owner o) { return m.RemoveI2cBank(o, m.I2cBankCount() - 1); };
const auto removeAgcIr = [](TestModel& m, Owner o) { return m.RemoveAgcIrBank(o); };
const auto removeSlot1 = [](TestModel& m, Owner o) { return m.RemoveEqSlot(o, 1); };

// The number in the expected text is the count of I2C banks before the step, so two existing banks
// give Bank2. Only the add to an image without a chain needs a second copy; with an AGC/IR bank
// present a single shift is enough.
INSTANTIATE_TEST_SUITE_P(Shifts, FailedStep, ::testing::Values(
    // The first bank needs two shifts (its own, then the AGC/IR bank's);
    // either failing shows this step's box only.
    FailedStepCase{"FirstI2cBankFirstShift", false, 0, 0, addI2c, {"Out of memory", "Add I2C Initial Bank0 fail!"}},
    FailedStepCase{"FirstI2cBankSecondShift", false, 0, 1, addI2c, {"Out of memory", "Add I2C Initial Bank0 fail!"}},
    FailedStepCase{"FirstI2cBankBehindAnAgcIrBank", true, 0, 0, addI2c, {"Out of memory", "Add I2C Initial Bank0 fail!"}},
    FailedStepCase{"LaterI2cBank", true, 2, 0, addI2c, {"Out of memory", "Add I2C Initial Bank2 fail!"}},
    FailedStepCase{"RemoveFirstI2cBank", true, 2, 0, removeFirstI2c, {"Out of memory"}},
    FailedStepCase{"RemoveOnlyI2cBank", true, 1, 0, removeLastI2c, {"Out of memory"}},
    FailedStepCase{"RemoveAgcIrBank", true, 0, 0, removeAgcIr, {"Out of memory", "Remove AGCIR Bank fail!"}},
    FailedStepCase{"RemoveEqSlotBehindTheChain", true, 1, 0, removeSlot1, {"Out of memory", "Remove EQ Extend Bank1 fail!"}},
    FailedStepCase{"RemoveEqSlotWithoutChain", false, 0, 0, removeSlot1, {"Out of memory", "Remove EQ Extend Bank1 fail!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageModelTest, FirstI2cBankWithoutMemoryChangesNothing)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    const ChainState before = model.State();
    observer.events.clear();
    // Set only now, so the default image and its scan are in place. The state, the flag and the
    // two counts are checked separately, because a half-done step could leave the image right and
    // the counts wrong.
    model.outOfMemory = true;
    EXPECT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 1);
    // Only this step's box: the AGC/IR bank it would bring is no step of the user's.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Add I2C Initial Bank0 fail!"}));
    EXPECT_EQ(model.State(), before);
    EXPECT_EQ(model.I2cBankCount(), 0);
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    EXPECT_EQ(observer.events, "");
}

TEST_F(ImageModelTest, FirstI2cBankThatFailsHalfWayChangesNothing)
{
    // The I2C bank gets its working copy, the AGC/IR bank that must close
    // the chain does not: the step fails as a whole.
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    const ChainState before = model.State();
    observer.events.clear();
    // One copy is enough for the I2C bank's shift, so the image has been changed by the time the
    // AGC/IR bank's shift fails. The step has to take that first change back.
    model.copiesBeforeShortage = 1;
    EXPECT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Add I2C Initial Bank0 fail!"}));
    EXPECT_EQ(model.State(), before);
    EXPECT_EQ(model.I2cBankCount(), 0);
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    EXPECT_EQ(Header().EqBankIndex, 0x10);
    EXPECT_EQ(observer.events, "");
    // The counts checked above are the model's own; this scan works them out again from the bytes.
    // Both have to agree that no chain exists.
    model.ScanBankChain();
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(model.I2cBankCount(), 0);
}

TEST_F(ImageModelTest, FailedAgcIrBankStepsResetTheBox)
{
    model.SetEepromType(k24C04);
    model.ScanBankChain();
    ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
    model.EditableRomImage()[142] = 0x80 | 0x33;  // an index that does not follow the chain
    // The expected state is the current one with a single byte corrected: the chain is unchanged,
    // so the EQ region still begins at 256 and the index is 256 / 16 = 0x10. Bit 7 is not part of
    // the index and stays set.
    ChainState expected = model.State();
    expected.image[142] = 0x80 | 0x10;  // the unchanged chain's index, bit 7 kept
    observer.events.clear();
    model.outOfMemory = true;
    EXPECT_EQ(model.AddAgcIrBankFromBox(nullptr), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Add AGCIR Bank fail!"}));
    EXPECT_FALSE(model.AgcIrBankPresent());
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    // The box's own step stores the EQ bank index even when it fails, and
    // says so; nothing else changes.
    EXPECT_EQ(model.State(), expected);
    EXPECT_EQ(observer.events, "HB");
    model.outOfMemory = false;
    ASSERT_EQ(model.AddAgcIrBankFromBox(nullptr), 0);
    const ChainState before = model.State();
    model.outOfMemory = true;
    services.boxes.clear();
    observer.events.clear();
    // Removal behaves differently from the failed add above: it leaves the index byte alone and
    // sends no event, so the state has to match in full.
    EXPECT_EQ(model.RemoveAgcIrBank(nullptr), 1);
    EXPECT_TRUE(model.AgcIrBankPresent());
    EXPECT_EQ(model.State(), before);
    EXPECT_EQ(observer.events, "");
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Out of memory", "Remove AGCIR Bank fail!"}));
}

TEST_F(ImageModelTest, RemovingAnAgcIrBankThatALoadedImageClaimsPastTheEnd)
{
    // A 24C02 image with the chain flag: the bank would lie at 256-287.
    model.SetEepromType(k24C02);
    SetHeaderFlags(true, false);
    model.ScanBankChain();
    // The claimed bank begins where the 256-byte EEPROM ends, so there are no bytes to shift out.
    // The step still succeeds, clears the flag that claimed the bank, and leaves the bytes behind
    // the EEPROM at 0xFF.
    ASSERT_EQ(model.RemoveAgcIrBank(nullptr), 0);
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    EXPECT_TRUE(std::all_of(model.RomImage().begin() + 256, model.RomImage().end(), [](auto b) { return b == 0xFF; }));
}

// --- model-based: random sequences of the page actions -----------------------

TEST(ImageModelRandom, EditingStepsKeepTheChainConsistent)
{
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the run
    // and step numbers in a failure message lead back to the same edits. Adding or dropping an rng
    // call changes everything drawn after it.
    std::mt19937 rng(916);
    RecordingServices services;
    for (int run = 0; run < 300; ++run) {
        TestModel model(services);
        model.ResetToDefaultImage();
        model.SetEepromType(static_cast<int>(rng() % 4));
        // bytes past the EEPROM carry a pattern that must survive
        for (unsigned i = model.GetRomSize(); i < kImageBytes; ++i)
            model.EditableRomImage()[i] = static_cast<std::uint8_t>(rng());
        model.ScanBankChain();
        for (int step = 0; step < 60; ++step) {
            const auto before = model.RomImage();
            const unsigned action = rng() % 6;
            bool chainChanged = false;
            // Starts as a failure so that a round whose action does not apply, such as a removal
            // with nothing to remove, skips the rescan at the end. The checks on header and counts
            // run in every round.
            int result = 1;
            switch (action) {
            case 0: {
                I2cInitBank bank;
                for (auto& b : bank)
                    b = static_cast<std::uint8_t>(rng());
                // Bit 7 of a block's last byte is the end flag. A random I2C bank that had it set
                // would close the chain early, and the rescan would find fewer banks than the
                // model counts.
                bank[31] &= 0x7F;
                result = model.AddI2cBank(nullptr, bank);
                chainChanged = result == 0;
                break;
            }
            case 1:
                // The guard also keeps the modulo below from dividing by zero. The same holds for
                // the EQ slots in case 5.
                if (model.I2cBankCount() > 0) {
                    result = model.RemoveI2cBank(nullptr, static_cast<int>(rng() % model.I2cBankCount()));
                    chainChanged = true;
                }
                break;
            case 2:
                if (!model.AgcIrBankPresent()) {
                    result = model.AddAgcIrBankFromBox(nullptr);
                    chainChanged = result == 0;
                }
                break;
            case 3:
                // The AGC/IR bank closes the chain, so I2C banks cannot stand without it. It is
                // removed only when no I2C bank is left, which the assertion on the two counts
                // below relies on.
                if (model.AgcIrBankPresent() && model.I2cBankCount() == 0) {
                    result = model.RemoveAgcIrBank(nullptr);
                    chainChanged = true;
                }
                break;
            case 4: {
                EqBank slot = DefaultEqBank;
                // The mask keeps the gain within 12 bits.
                slot.Gain[0] = static_cast<std::uint16_t>(rng() & 0xFFF);
                slot.EqBankEnd = 0;  // the scan stops at the first end flag
                result = model.AddEqSlot(nullptr, slot);
                break;
            }
            case 5:
                if (model.EqBankCount() > 0)
                    result = model.RemoveEqSlot(nullptr, static_cast<int>(rng() % model.EqBankCount()));
                break;
            }
            const unsigned size = model.GetRomSize();
            ASSERT_TRUE(std::equal(before.begin() + size, before.end(), model.RomImage().begin() + size))
                << "run " << run << " step " << step << ": touched bytes past the EEPROM";
            // The rules every step must keep: no I2C bank without the AGC/IR bank that closes the
            // chain, the chain flag set exactly when that bank is present, and the EQ flag set
            // exactly when there is a slot.
            ASSERT_TRUE(model.I2cBankCount() == 0 || model.AgcIrBankPresent());
            GenericSetting header;
            model.DecodeGenericSetting(header);
            ASSERT_EQ(header.ExternalInitialEnable != 0, model.AgcIrBankPresent());
            ASSERT_EQ(header.EqExtendEnable != 0, model.EqBankCount() > 0) << "run " << run << " step " << step;
            if (chainChanged) {
                // Checked only after a change to the chain, since adding or removing a slot leaves
                // the region's start where it is. The index has 7 bits, so a region at 2048 would
                // give 128 and be held as 0.
                ASSERT_EQ(header.EqBankIndex, (model.EqRegionOffset() / 16) & 0x7F);
            }
            if (result == 0) {
                // A rescan finds the same chain.
                TestModel rescan(services);
                // Copies only the bytes, so the fresh model knows nothing of the counts until it
                // scans. It therefore finds any difference between what the edited model remembers
                // and what its image says.
                rescan.EditableRomImage() = model.EditableRomImage();
                rescan.SetEepromType(model.EepromType());
                rescan.ScanBankChain();
                ASSERT_EQ(rescan.AgcIrBankPresent(), model.AgcIrBankPresent());
                ASSERT_EQ(rescan.I2cBankCount(), model.I2cBankCount()) << "run " << run << " step " << step;
            }
        }
    }
}

}  // namespace

// --- the format question before a write ---------------------------------------------

namespace {

// The mark is byte 0 equal to 0xC7 and a high nibble of 6 in byte 1. The low nibble of byte 1
// plays no part in the check and has to survive a conversion.
struct FormatCase {
    const char* name;
    std::uint8_t byte0, byte1;
    std::optional<Answer> answer;  // nullopt: no question expected
    bool mayWrite;
    std::uint8_t after0, after1;  // the image afterwards
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatQuestion : public ImageModelTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatQuestion, AsksOnlyForAForeignMarkAndFollowsTheAnswer)
{
    const FormatCase c = GetParam();
    // The reply has to be queued before the call, because the question is asked and answered
    // inside ConfirmWriteFormat.
    if (c.answer)
        services.answers.push_back(*c.answer);
    model.EditableRomImage()[0] = c.byte0;
    model.EditableRomImage()[1] = c.byte1;
    EXPECT_EQ(model.ConfirmWriteFormat(), c.mayWrite);
    EXPECT_EQ(model.RomImage()[0], c.after0);
    EXPECT_EQ(model.RomImage()[1], c.after1);
    // Only a conversion changes the header, and the observers hear of it.
    EXPECT_EQ(observer.events, c.answer == Answer::Yes ? "HB" : "");
    if (c.answer) {
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, "Data format does not match the device type!\nConvert format when write data?");
        EXPECT_EQ(services.boxes[0].buttons, Buttons::YesNoCancel);
        EXPECT_EQ(services.boxes[0].owner, nullptr);
    } else {
        EXPECT_TRUE(services.boxes.empty());
    }
}

// In "BothForeignYes" byte 0 becomes 0xC7, and byte 1 goes from 0xFA to 0x6A: its high nibble is
// replaced, its A is kept. No allows the write with the bytes as they are; Cancel also keeps them
// but forbids the write.
INSTANTIATE_TEST_SUITE_P(Marks, FormatQuestion, ::testing::Values(
    FormatCase{"DeviceFormatWritesWithoutQuestion", 0xC7, 0x61, std::nullopt, true, 0xC7, 0x61},
    FormatCase{"AnyLowNibbleIsFine", 0xC7, 0x6F, std::nullopt, true, 0xC7, 0x6F},
    FormatCase{"ForeignTagYesConverts", 0xC6, 0x61, Answer::Yes, true, 0xC7, 0x61},
    FormatCase{"ForeignTypeYesKeepsLowNibble", 0xC7, 0x51, Answer::Yes, true, 0xC7, 0x61},
    FormatCase{"BothForeignYes", 0xFF, 0xFA, Answer::Yes, true, 0xC7, 0x6A},
    FormatCase{"ForeignTypeNoWritesAsIs", 0xC7, 0x51, Answer::No, true, 0xC7, 0x51},
    FormatCase{"ForeignTagCancel", 0xC6, 0x61, Answer::Cancel, false, 0xC6, 0x61},
    FormatCase{"ForeignTypeCancel", 0xC7, 0x51, Answer::Cancel, false, 0xC7, 0x51}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The AGC/IR views read and write the bank only while it exists and lies
// inside the EEPROM; an encoder alone would write into whatever lies at its
// offset (the EQ slots of an image without the bank).
struct BankInRomCase {
    const char* name;
    int eepromType;
    bool externalInitial;
    bool withEndFlag;  // the first block behind the header ends the chain
    bool inRom;
};
void PrintTo(const BankInRomCase& c, std::ostream* out) { *out << c.name; }

class AgcIrBankInRom : public ImageModelTest, public ::testing::WithParamInterface<BankInRomCase> {};

TEST_P(AgcIrBankInRom, OnlyAnExistingBankInsideTheEepromCounts)
{
    const BankInRomCase c = GetParam();
    model.SetEepromType(c.eepromType);
    SetHeaderFlags(c.externalInitial, false);
    // Filling with 0xFF sets the end flag in the first block, so the bank is found at 256. Filling
    // with 0x00 leaves no end flag up to the EEPROM's end, and the scan puts the bank at the
    // EEPROM's size, outside it.
    std::fill(model.EditableRomImage().begin() + 256, model.EditableRomImage().end(), c.withEndFlag ? 0xFF : 0x00);
    model.ScanBankChain();
    EXPECT_EQ(model.AgcIrBankInRom(), c.inRom);
    // The same answer before and after an edit that brings the bank in.
    if (!c.externalInitial && c.eepromType != k24C02) {
        ASSERT_EQ(model.AddAgcIrBankFromBox(nullptr), 0);
        EXPECT_TRUE(model.AgcIrBankInRom());
        ASSERT_EQ(model.RemoveAgcIrBank(nullptr), 0);
        EXPECT_FALSE(model.AgcIrBankInRom());
    }
}

// A set chain flag is not enough: of the three cases that have it, only "BankAt256" counts. On a
// 24C02 the bank at 256 lies outside, and without an end flag on a 24C04 it lands at 512.
INSTANTIATE_TEST_SUITE_P(Cases, AgcIrBankInRom, ::testing::Values(
    BankInRomCase{"NoChain", k24C04, false, true, false},
    BankInRomCase{"BankAt256", k24C04, true, true, true},
    BankInRomCase{"BankPastTheEndOfA24C02", k24C02, true, true, false},
    BankInRomCase{"NoEndFlagPutsTheBankAtRomSize", k24C04, true, false, false},
    BankInRomCase{"NoChainOn24C02", k24C02, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// --- a chain cut off by the EEPROM's end -------------------------------------------

namespace {

// The chain as the scan meets it: `banks` I2C banks without the end flag
// behind the header (then the AGC/IR bank when `chain`), then EQ slots from
// `slots` ('U' used, 'E' used with the end flag, '-' empty), erased behind.
struct PastEndCase {
    const char* name;
    int type;
    bool chain;
    int banks;
    std::string slots;
    bool past;
};
void PrintTo(const PastEndCase& c, std::ostream* out) { *out << c.name; }

class ChainPastEnd : public ImageModelTest, public ::testing::WithParamInterface<PastEndCase> {};

TEST_P(ChainPastEnd, IsToldOnlyWhenTheScanMeetsTheEnd)
{
    const PastEndCase c = GetParam();
    // A reference to the model's own buffer: the layout is written straight into it, with no
    // capacity check by an editing step. That is what makes chains longer than the EEPROM possible
    // here.
    RomImageBytes& image = model.EditableRomImage();
    SetHeaderFlags(c.chain, !c.slots.empty());
    unsigned at = 256;
    if (c.chain) {
        for (int k = 0; k < c.banks; ++k, at += 32)
            std::fill(image.begin() + at, image.begin() + at + 32, 0x00);
        // The bound is the 2048-byte buffer, not the EEPROM, so a bank may well lie past the end
        // of the chosen type. The offset moves on even when nothing is written, which keeps later
        // pieces at their proper places.
        if (at + 32 <= image.size())
            codec::EncodeAgcIrSetting(image.data() + at, DefaultAgcIrSetting);
        at += 32;
    }
    for (char slot : c.slots) {
        EqBank b = DefaultEqBank;
        // The slot's state decides whether it is used: 0xFF marks it empty, and any other value,
        // such as 0x00 here, marks it used.
        b.SlotState = slot == '-' ? 0xFF : 0x00;
        b.EqBankEnd = slot == 'E';
        if (at + 16 <= image.size())
            codec::EncodeEqBank(image.data() + at, b);
        at += 16;
    }
    // The type comes after the layout because it does not affect the bytes, only how far the scan
    // may go. The same layout can so be judged once as a 24C04 and once as a 24C08.
    model.SetEepromType(c.type);
    model.ScanBankChain();
    EXPECT_EQ(model.ChainRunsPastEnd(), c.past);
}

// Eight banks reach 256 + 8 * 32 = 512, so the AGC/IR bank falls outside a 24C04 but ends at 544
// inside a 24C08. Twelve slots from 320 also end at 512. An end flag in the last slot, an empty
// last slot or erased room behind the slots means the scan stopped in time.
INSTANTIATE_TEST_SUITE_P(Cases, ChainPastEnd, ::testing::Values(
    PastEndCase{"DefaultImage", k24C04, false, 0, "", false},
    PastEndCase{"ChainEndsInside", k24C04, true, 2, "", false},
    PastEndCase{"EightBanksFillA24C04", k24C04, true, 8, "", true},
    PastEndCase{"TheSameChainFitsA24C08", k24C08, true, 8, "", false},
    PastEndCase{"AChainFlagOnA24C02", k24C02, true, 0, "", true},
    PastEndCase{"SlotsEndInside", k24C04, false, 0, "UUE", false},
    PastEndCase{"SlotsWithoutEndButRoomBehind", k24C04, false, 0, "UU", false},
    PastEndCase{"SlotsUsedUpToTheEndWithoutEnd", k24C04, false, 0, std::string(16, 'U'), true},
    PastEndCase{"SlotsUsedUpToTheEndWithEnd", k24C04, false, 0, std::string(15, 'U') + "E", false},
    PastEndCase{"TheSameSlotsOnA24C08", k24C08, false, 0, std::string(16, 'U'), false},
    PastEndCase{"AnEmptyLastSlot", k24C04, false, 0, std::string(15, 'U') + "-", false},
    PastEndCase{"ChainThenSlotsToTheEnd", k24C04, true, 1, std::string(12, 'U'), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// --- EQ slots with gaps ----------------------------------------------------------

namespace {

// A loaded image may hold empty slots (byte 14 = 0xFF) between used ones.
// The list numbers only the used slots, so EQ bank j is the j-th used slot;
// every step must act on that slot and leave every other byte, gaps
// included, as it was.
struct GapLayout {
    const char* name;
    int type;
    bool chain;         // an AGC/IR bank in front of the slots
    std::string slots;  // from the region's start: 'U' used, '-' empty; erased behind
    // A position in the slot string, not a bank number: "-UU" has two banks but its next free
    // position is 3.
    int addAt;          // the slot Add writes, -1 when it is refused
    bool chainAddFits;  // a chain block (I2C bank, or AGC/IR bank without chain) fits
};
void PrintTo(const GapLayout& c, std::ostream* out) { *out << c.name; }

class EqGaps : public ImageModelTest, public ::testing::WithParamInterface<GapLayout> {
protected:
    // The layout is written byte by byte because an editing step would not leave gaps. The scan
    // has to follow the layout, and the snapshot the scan; the events are cleared last so that
    // only the step under test is recorded.
    void SetUp() override
    {
        const GapLayout& c = GetParam();
        model.SetEepromType(c.type);
        FillPattern(model.GetRomSize(), kImageBytes);  // past the EEPROM: must survive
        std::fill(model.EditableRomImage().begin() + 256, model.EditableRomImage().begin() + model.GetRomSize(), 0xFF);
        SetHeaderFlags(c.chain, true);
        region = c.chain ? 288u : 256u;
        if (c.chain)
            codec::EncodeAgcIrSetting(model.EditableRomImage().data() + 256, DefaultAgcIrSetting);  // ends the chain
        // Only the last used slot carries the end flag, so the scan passes over the gaps and still
        // reaches it.
        const std::size_t last = c.slots.find_last_of('U');
        for (std::size_t p = 0; p < c.slots.size(); ++p) {
            const unsigned at = Slot(static_cast<int>(p));
            if (at + 16 > kImageBytes)
                break;
            // Every byte of a slot carries a pattern, an empty slot's too.
            for (unsigned i = at; i < at + 16; ++i)
                model.EditableRomImage()[i] = Pattern(i);
            // Byte 14 set to 0xFF makes the slot empty, while its other 15 bytes keep the pattern.
            // A step that cleared or rewrote a gap would therefore be seen.
            if (c.slots[p] == '-') {
                model.EditableRomImage()[at + 14] = 0xFF;
                continue;
            }
            EqBank bank = BankAt(static_cast<int>(p));
            bank.EqBankEnd = p == last;
            codec::EncodeEqBank(model.EditableRomImage().data() + at, bank);
            // Slots past the EEPROM are written but not listed. On a 24C02 the region begins at
            // 256, the EEPROM's end, so this list stays empty although two slots lie in the
            // buffer.
            if (at + 16 <= model.GetRomSize())
                used.push_back(static_cast<int>(p));
        }
        model.ScanBankChain();
        before = model.RomImage();
        observer.events.clear();
    }

    unsigned Slot(int position) const { return region + 16u * static_cast<unsigned>(position); }
    // The first gain carries the position, so a decoded bank tells which slot it came from:
    // position 2 gives 0x102, 0x103 and 0x104. The mask on the state keeps it from reaching 0xFF,
    // which would turn the slot into an empty one.
    static EqBank BankAt(int position)
    {
        EqBank bank = DefaultEqBank;
        const auto g = static_cast<std::uint16_t>(0x100 + position);
        bank.Gain = {g, static_cast<std::uint16_t>(g + 1), static_cast<std::uint16_t>(g + 2), 0x7FF, 0x001};
        bank.SlotState = static_cast<std::uint8_t>(position & 0x7F);
        return bank;
    }
    // Its gains match no bank that BankAt produces, so an edit that landed in the wrong slot, or
    // nowhere, is recognised. The state 0x22 marks the slot as used.
    static EqBank Edited()
    {
        EqBank bank = DefaultEqBank;
        bank.Gain = {0xABC, 0x123, 0x456, 0x789, 0xDEF};
        bank.ThreeDEnable = 1;
        bank.SlotState = 0x22;
        bank.EqBankEnd = 0;
        return bank;
    }
    // `before` with the slot at `position` encoded as a step writes it.
    RomImageBytes WithSlotEncoded(int position, bool zeroedFirst) const
    {
        RomImageBytes expected = before;
        // A new slot is zeroed before it is encoded, an existing one is encoded over its old
        // bytes. Bits that the encoder does not write therefore end up as 0 after an add and keep
        // their value after a modify.
        if (zeroedFirst)
            std::fill_n(expected.begin() + Slot(position), 16, 0);
        codec::EncodeEqBank(expected.data() + Slot(position), Edited());
        return expected;
    }

    unsigned region = 256;
    std::vector<int> used;  // positions of the used slots inside the EEPROM
    RomImageBytes before{};
};

TEST_P(EqGaps, TheListHoldsEveryUsedSlotInSlotOrder)
{
    EXPECT_EQ(model.EqSlotPositions(), used);
    ASSERT_EQ(model.EqBankCount(), static_cast<int>(used.size()));
    for (int j = 0; j < model.EqBankCount(); ++j) {
        EqBank bank;
        ASSERT_TRUE(model.DecodeEqSlot(j, bank));
        EXPECT_EQ(bank.Gain, BankAt(used[static_cast<std::size_t>(j)]).Gain) << "bank " << j;
    }
    EqBank none;
    // Valid bank numbers run from 0 to count - 1, so the count itself is the first that must be
    // refused. The comparison after it shows that decoding only reads.
    EXPECT_FALSE(model.DecodeEqSlot(model.EqBankCount(), none));
    EXPECT_EQ(model.RomImage(), before);
}

TEST_P(EqGaps, AddWritesBehindTheLastUsedSlotOrIsRefused)
{
    const GapLayout& c = GetParam();
    const OwnerWindow page;
    if (c.addAt < 0) {
        EXPECT_EQ(model.AddEqSlot(&page, Edited()), 1);
        EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
        EXPECT_EQ(model.RomImage(), before);
        EXPECT_EQ(model.EqSlotPositions(), used);
        return;
    }
    ASSERT_EQ(model.AddEqSlot(&page, Edited()), 0);
    // The gap is not filled: "U--U-UU" has free positions 1, 2 and 4, yet the new slot goes to 7.
    // Filling a gap would put the new bank in the middle of the list and renumber those behind it;
    // this way it becomes the last one.
    EXPECT_EQ(model.RomImage(), WithSlotEncoded(c.addAt, true));
    std::vector<int> expected = used;
    expected.push_back(c.addAt);
    EXPECT_EQ(model.EqSlotPositions(), expected);
    EqBank added;
    ASSERT_TRUE(model.DecodeEqSlot(static_cast<int>(used.size()), added));
    EXPECT_EQ(added.Gain, Edited().Gain);
}

TEST_P(EqGaps, ModifyChangesOnlyTheSelectedBanksSlot)
{
    for (int j = 0; j < static_cast<int>(used.size()); ++j) {
        // Each bank is edited on a fresh copy of the layout. No scan is needed, because a modified
        // slot stays used and in its place, so the positions do not change.
        model.EditableRomImage() = before;
        ASSERT_TRUE(model.EncodeEqSlot(j, Edited()));
        EXPECT_EQ(model.RomImage(), WithSlotEncoded(used[static_cast<std::size_t>(j)], false)) << "bank " << j;
        EXPECT_EQ(model.EqSlotPositions(), used);
    }
    model.EditableRomImage() = before;
    EXPECT_FALSE(model.EncodeEqSlot(static_cast<int>(used.size()), Edited()));
    EXPECT_EQ(model.RomImage(), before);
}

TEST_P(EqGaps, RemoveTakesOnlyTheSelectedBanksSlot)
{
    const unsigned size = model.GetRomSize();
    for (std::size_t j = 0; j < used.size(); ++j) {
        model.EditableRomImage() = before;
        // The previous round removed a slot, and restoring the bytes does not restore the model's
        // list. The scan brings the list back in line with the image before the next removal.
        model.ScanBankChain();
        ASSERT_EQ(model.RemoveEqSlot(nullptr, static_cast<int>(j)), 0);
        // The slot's 16 bytes go, everything behind moves down, the
        // EEPROM's end is erased.
        std::vector<std::uint8_t> rom(before.begin(), before.begin() + size);
        rom.erase(rom.begin() + Slot(used[j]), rom.begin() + Slot(used[j]) + 16);
        rom.insert(rom.end(), 16, 0xFF);
        RomImageBytes expected = before;
        std::copy(rom.begin(), rom.end(), expected.begin());
        EXPECT_EQ(model.RomImage(), expected) << "bank " << j;
        std::vector<int> positions;
        // The removed bank drops out and those behind it move down by one position, gaps included.
        // For "U-UU" the used positions are 0, 2 and 3; removing bank 1 leaves 0 and 2.
        for (std::size_t i = 0; i < used.size(); ++i)
            if (i != j)
                positions.push_back(used[i] - (i > j ? 1 : 0));
        EXPECT_EQ(model.EqSlotPositions(), positions) << "bank " << j;
    }
}

// A chain block shifts the slots up and drops the EEPROM's last 32 bytes,
// which must not hold a used slot.
TEST_P(EqGaps, AChainBlockKeepsEverySlotOrIsRefused)
{
    const GapLayout& c = GetParam();
    // With an AGC/IR bank in place the block to add is an I2C bank; without one it is the AGC/IR
    // bank itself. Either way a single block of 32 bytes goes in front of the slots.
    const int result = c.chain ? model.AddI2cBank(nullptr, DefaultI2cInitBank) : model.AddAgcIrBankFromBox(nullptr);
    if (!c.chainAddFits) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
        EXPECT_EQ(model.RomImage(), before);
        return;
    }
    ASSERT_EQ(result, 0);
    // Positions count from the start of the EQ region, which moves up together with the slots, so
    // the list stays the same while the byte offsets grow by 32.
    EXPECT_EQ(model.EqSlotPositions(), used);
    // Covers everything up to the last used slot, gaps too: "U-UU" gives 4 * 16 = 64 bytes.
    // Whatever lies behind that slot may fall off the end.
    const unsigned span = used.empty() ? 0 : 16u * static_cast<unsigned>(used.back() + 1);
    EXPECT_TRUE(std::equal(before.begin() + region, before.begin() + region + span,
                           model.RomImage().begin() + model.EqRegionOffset()));
}

// Behind a chain at 256 a 24C16 has (2048 - 288) / 16 = 110 slots, positions 0 to 109. A used slot
// at 109 leaves no room at all. One at 108 leaves 16 bytes, enough for a slot at 109 but not for a
// 32-byte block. "FullWithAGap" is refused although position 1 is empty, since its last used slot
// ends at 512.
INSTANTIATE_TEST_SUITE_P(Layouts, EqGaps, ::testing::Values(
    GapLayout{"NoGap", k24C04, false, "UUU", 3, true},
    GapLayout{"GapAtTheStart", k24C04, false, "-UU", 3, true},
    GapLayout{"GapInTheMiddle", k24C08, true, "U-UU", 4, true},
    GapLayout{"SeveralGaps", k24C08, false, "U--U-UU", 7, true},
    GapLayout{"FullWithAGap", k24C04, false, "U-UUUUUUUUUUUUUU", -1, false},
    GapLayout{"ALongGapReachingThe24C16sLastSlot", k24C16, true, "U" + std::string(108, '-') + "U", -1, false},
    GapLayout{"ALongGapAndOneFreeSlotOnA24C16", k24C16, true, "U" + std::string(107, '-') + "U", 109, false},
    // The region begins at the end of a 24C02: the slots there are no banks.
    GapLayout{"SlotsPastTheEndOfA24C02", k24C02, false, "-UU", -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
