// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/track_scales.h"
#include "pages/control_ids.h"
#include "pages/eq_gain_page.h"
#include "pages/generic_page.h"
#include "support/window_fixture.h"
#include "support/page_checks.h"
#include "support/simulated_device.h"
#include "widgets/controls.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::eq_gain;
using K = ChipAccess::Kind;

// Entries for the expected access log. A register is reached by a select and then a write or read;
// while the same register stays selected, further accesses need no new select, so expected lists
// may leave it out. A select carries no data, hence the 0.
ChipAccess Sel(std::uint16_t a) { return {K::Select, a, 0, false}; }
ChipAccess Wr(std::uint16_t a, std::uint8_t v) { return {K::Write, a, v, false}; }
ChipAccess Rd(std::uint16_t a, std::uint8_t v) { return {K::Read, a, v, false}; }

// First of the two boxes that a failed report brings. The second names the register, so tests
// compare both texts in this order.
const std::string kHidGone = "HidD_SetOutputReport Failed! \nError code: 0x00000013";

// The values are passed to ChooseItem as the entry to choose, so they must follow the order of the
// I2C combo box. The size matters here: a 24C02 has 256 bytes, all taken by the header, while a
// 24C04 has 512 and a 24C08 has 1024.
enum EepromType { k24C02 = 0, k24C04 = 1, k24C08 = 2, k24C16 = 3 };

class EqGainTest : public DeviceWindowFixture {
protected:
    void SetUp() override { Start(); }

    EqGainPage& page() { return *static_cast<EqGainPage*>(dlg->pageHost().page(kEqGainPage)); }
    TrackBar* Bar(int k) { return PageControl<TrackBar>(kEqGainPage, kGain0 + k); }
    QString GainText(int k) { return PageControl<QLabel>(kEqGainPage, kGainText0 + k)->text(); }
    QString GainDb(int k) { return PageControl<QLabel>(kEqGainPage, kGainDb0 + k)->text(); }
    QCheckBox* Box(int id) { return PageControl<QCheckBox>(kEqGainPage, id); }
    QListWidget* List() { return PageControl<QListWidget>(kEqGainPage, kBankList); }
    void Click(int id) { PageControl<QAbstractButton>(kEqGainPage, id)->click(); }
    void SetType(int type) { ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), type); }
    std::vector<std::string> ListTexts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < List()->count(); ++i)
            texts.push_back(List()->item(i)->text().toStdString());
        return texts;
    }
    // A choice in the list, as the keyboard makes it.
    void SelectBank(int j) { List()->setCurrentRow(j); }

    // An image with EQ banks right behind the header, as a load brings it.
    void LoadBanks(const std::vector<EqBank>& banks)
    {
        GenericSetting g = Header();
        // Without this flag in the header the image would not announce any EQ banks. It goes into
        // the image before the refresh below, because the pages read it from there.
        g.EqExtendEnable = 1;
        dlg->model().EncodeGenericSetting(g);
        for (std::size_t j = 0; j < banks.size(); ++j) {
            // Slot j starts at 256 + 16 * j, so bank 1 lies at 272. Zeroing gives the bytes that
            // the codec does not interpret a known value and keeps byte 14 off 0xFF, the mark of
            // an empty slot.
            std::fill_n(Image().begin() + 256 + 16 * j, 16, 0);
            EqBank bank = banks[j];
            // Set on the last bank only, whatever the caller passed in, so a test can tell the
            // last bank from the others by the EQ Bank End box.
            bank.EqBankEnd = j + 1 == banks.size();
            codec::EncodeEqBank(Image().data() + 256 + 16 * j, bank);
        }
        // Writing to the image does not reach the widgets by itself; the refresh makes the pages
        // read it again.
        dlg->refreshPages();
    }

    // Switches and bank end come from the default bank, so EqBankEnd is set unless the caller
    // clears it.
    static EqBank BankWithGains(std::array<std::uint16_t, 5> gains)
    {
        EqBank bank = DefaultEqBank;
        bank.Gain = gains;
        return bank;
    }

    // Synchronize on with the chip attached; the log starts empty after it.
    void Synchronizing()
    {
        backend.Attach(chip, kPid, kVid);
        Click(kSynchronize);
        // The box texts are printed on failure, as they say why the start was refused. ASSERT_TRUE
        // returns from the function it is in, which is why this helper returns void.
        ASSERT_TRUE(page().syncEnabled()) << ::testing::PrintToString(services.Texts());
        // Must come after the click: the start itself sends 23 reports, three for the mode bit and
        // two for each of the ten registers.
        Mark();
        services.boxes.clear();
    }

    // The accesses since the mark; the whole log is decoded, so that an
    // access without a select names the register selected before the mark.
    std::vector<ChipAccess> Accesses() const
    {
        const std::vector<ChipAccess> all = DecodeLog(chip.Log());
        // mark counts reports but is used here as an index into decoded accesses, which relies on
        // one access per report. The min keeps the range valid if the log is shorter than the
        // mark.
        return std::vector<ChipAccess>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    void Mark() { mark = chip.Log().size(); }
    std::size_t Reports() const { return chip.Log().size() - mark; }

    // A drag of bar k as the mouse makes it: a press on the handle, a step
    // to each position, the release.
    void Drag(int k, std::initializer_list<int> positions)
    {
        Bar(k)->setSliderDown(true);
        for (int p : positions)
            Bar(k)->setSliderPosition(p);
        Bar(k)->setSliderDown(false);
    }

    // Length of the log at the last Mark(). At 0, before any mark, Accesses() and Reports() cover
    // the whole log.
    std::size_t mark = 0;
};

// --- controls and the default image ----------------------------------------------

TEST_F(EqGainTest, DefaultImageShowsTheDefaultBankAndAnEmptyList)
{
    EXPECT_EQ(List()->count(), 0);
    for (int k = 0; k < 5; ++k) {
        // 1024 is the middle of the 0 to 2048 scale and stands for gain 0x400.
        EXPECT_EQ(Bar(k)->value(), 1024) << k;
        EXPECT_EQ(GainText(k), "400h") << k;
        EXPECT_EQ(Bar(k)->minimum(), 0);
        EXPECT_EQ(Bar(k)->maximum(), 2048);
        EXPECT_EQ(Bar(k)->orientation(), Qt::Vertical);
    }
    for (int id : {kEqBypass, kEqLedEnable, kThreeDLedEnable, kEqBankEnd})
        EXPECT_TRUE(Box(id)->isChecked()) << id;
    EXPECT_FALSE(Box(kThreeDEnable)->isChecked());
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_EQ(page().Record(), DefaultEqBank);
    QTabBar* strip = dlg->pageHost().tabStrip();
    int tab = 0;
    // Tabs are found by the page id kept in their data, since a tab's position need not equal its
    // id. If none matches, tab ends at count(), tabText gives an empty string and the check below
    // fails.
    while (tab < strip->count() && strip->tabData(tab).toInt() != kEqGainPage)
        ++tab;
    EXPECT_EQ(strip->tabText(tab), "EQ Gain");
}

TEST_F(EqGainTest, ControlsCarryTheirCaptions)
{
    const std::pair<int, const char*> captions[] = {
        {kSynchronize, "Synchronize"}, {kEqBypass, "EQ Bypass"}, {kThreeDEnable, "3D Enable"},
        {kThreeDLedEnable, "3D LED Enable"}, {kEqLedEnable, "EQ LED Enable"}, {kEqBankEnd, "EQ Bank End"},
        {kReset, "Reset"}, {kAdd, "Add"}, {kModify, "Modify"}, {kRemove, "Remove"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(PageControl<QAbstractButton>(kEqGainPage, id)->text(), caption) << id;
}

TEST_F(EqGainTest, TabReachesEveryControlInReadingOrderByItsName)
{
    // Bars and list have no caption of their own, so the names expected for them are the band
    // frequencies and a list title. Comparing whole vectors also catches a missing, extra or
    // swapped stop.
    const std::vector<std::pair<int, std::string>> expected{
        {kSynchronize, "Synchronize"}, {kGain0, "60Hz"}, {kGain1, "300Hz"}, {kGain2, "1.2KHz"},
        {kGain3, "3.6KHz"}, {kGain4, "12KHz"}, {kEqBypass, "EQ Bypass"}, {kThreeDEnable, "3D Enable"},
        {kThreeDLedEnable, "3D LED Enable"}, {kEqLedEnable, "EQ LED Enable"}, {kEqBankEnd, "EQ Bank End"},
        {kReset, "Reset"}, {kBankList, "EQ Bank List"}, {kAdd, "Add"}, {kModify, "Modify"}, {kRemove, "Remove"}};
    EXPECT_EQ(TabStops(&page()), expected);
}

TEST_F(EqGainTest, EnterAndEscapeStayInThePage)
{
    // Tried from a bar and from the list, because each of these widgets handles keys in its own
    // way.
    ExpectEnterAndEscapeStayInThePage(&page(), Bar(0));
    ExpectEnterAndEscapeStayInThePage(&page(), List());
}

// --- the gain scale ---------------------------------------------------------------------

struct MoveCase {
    int position;
    const char* text;
    std::uint16_t gain;
    const char* db;  // the readout beside the hex text
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in failure
// messages, so it has to stay in the namespace of MoveCase.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.position; }

class EqMoveTest : public EqGainTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(EqMoveTest, ShowsAndHoldsTheGainButLeavesTheImage)
{
    const RomImageBytes before = Image();
    Bar(3)->setValue(GetParam().position);
    EXPECT_EQ(GainText(3), GetParam().text);
    EXPECT_EQ(GainDb(3), GetParam().db);
    EXPECT_EQ(page().Record().Gain[3], GetParam().gain);
    EXPECT_EQ(GainText(2), "400h");
    EXPECT_EQ(GainDb(2), "0.0 dB");
    EXPECT_EQ(Image(), before);
}

INSTANTIATE_TEST_SUITE_P(Positions, EqMoveTest,
                         ::testing::Values(MoveCase{0, "fffh", 0xFFF, "+12.0 dB"}, MoveCase{2048, "000h", 0x000, "-inf"},
                                           MoveCase{1023, "402h", 0x402, "+0.0 dB"},
                                           MoveCase{1025, "3ffh", 0x3FF, "-0.0 dB"},
                                           MoveCase{1536, "200h", 0x200, "-6.0 dB"},
                                           MoveCase{1792, "100h", 0x100, "-12.0 dB"}));

TEST_F(EqGainTest, KeysMoveTheBarTheWayItIsDrawn)
{
    // A plain vertical slider raises its value on Key_Up. Here the value must drop, because
    // position 0 lies at the top.
    QTest::keyClick(Bar(0), Qt::Key_Up);  // towards the top: more gain
    EXPECT_EQ(Bar(0)->value(), 1023);
    EXPECT_EQ(GainText(0), "402h");
}

TEST_F(EqGainTest, AGainOf0x800ShowsAt683AndIsHeldAs0x7fe)
{
    LoadBanks({BankWithGains({0x400, 0x400, 0x800, 0x400, 0x400})});
    EXPECT_EQ(Bar(2)->value(), 683);
    EXPECT_EQ(GainText(2), "7feh");
    EXPECT_EQ(GainDb(2), "+6.0 dB");
    EXPECT_EQ(page().Record().Gain[2], 0x7FE);
    // Showing the bank does not change it in the image.
    EqBank inImage;
    codec::DecodeEqBank(Image().data() + 256, inImage);
    EXPECT_EQ(inImage.Gain[2], 0x800);
}

// --- the bank list ------------------------------------------------------------------------

TEST_F(EqGainTest, ALoadShowsBankZeroAndListsEveryBank)
{
    // Gains up to 0x400 have one position each, 2048 - gain, so small numbers like these come back
    // from the bars unrounded: 5 sits at position 2043.
    LoadBanks({BankWithGains({1, 2, 3, 4, 5}), BankWithGains({0x10, 0x20, 0x30, 0x40, 0x50})});
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"EQ Extend Bank0", "EQ Extend Bank1"}));
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_TRUE(List()->item(0)->isSelected());
    EXPECT_EQ(GainText(4), "005h");
    EXPECT_EQ(page().Record().Gain, (std::array<std::uint16_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(Box(kEqBankEnd)->isChecked());  // bank 0 is not the last

    SelectBank(1);
    EXPECT_EQ(GainText(0), "010h");
    EXPECT_TRUE(Box(kEqBankEnd)->isChecked());
    EXPECT_EQ(page().Record().Gain[4], 0x50);
}

TEST_F(EqGainTest, AnEepromTypeChangeReloadsTheList)
{
    SetType(k24C08);
    LoadBanks({BankWithGains({1, 2, 3, 4, 5})});
    ASSERT_EQ(List()->count(), 1);
    SetType(k24C02);  // the bank lies past the end now
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(page().Record(), DefaultEqBank);
    // The bank comes back without another load, so the smaller type only hid the bytes from 256 on
    // and did not erase them.
    SetType(k24C04);
    EXPECT_EQ(List()->count(), 1);
    EXPECT_EQ(GainText(0), "001h");
}

TEST_F(EqGainTest, AddOnA24C02IsRefused)
{
    SetType(k24C02);
    const RomImageBytes before = Image();
    Click(kAdd);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(List()->count(), 0);
}

TEST_F(EqGainTest, TheFirstAddOnA24C08GoesBehindTheHeaderAndSetsEqExtendEnable)
{
    SetType(k24C08);
    // Position 0 is gain 0xFFF. Add must store the bank as the controls show it now, not the
    // default one.
    Bar(1)->setValue(0);
    Click(kThreeDEnable);
    Click(kAdd);
    EXPECT_TRUE(services.boxes.empty());
    EqBank expected = DefaultEqBank;
    expected.Gain[1] = 0xFFF;
    expected.ThreeDEnable = 1;
    // Starts zeroed, so the comparison also demands that Add writes zeros into the slot bytes that
    // carry no field.
    std::array<std::uint8_t, 16> slot{};
    codec::EncodeEqBank(slot.data(), expected);
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), Image().begin() + 256));
    // First byte behind the new slot, 256 + 16. It is still erased, so Add wrote one slot and no
    // more.
    EXPECT_EQ(Image()[272], 0xFF);
    EXPECT_EQ(Header().EqExtendEnable, 1);
    EXPECT_EQ(dlg->pageHost().Generic()->setting().EqExtendEnable, 1);  // the Generic page's copy follows
    EXPECT_EQ(dlg->model().EqBankCount(), 1);
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"EQ Extend Bank0"});
    EXPECT_TRUE(List()->selectedItems().isEmpty());  // the selection does not move
    // Gains are packed as 12 bits, two in three bytes: 0x400 and 0xFFF become 00 f4 ff, 0x400 and
    // 0x400 become 00 04 40. Gain 4 takes 00 and the low half of f4. The f above it and the
    // closing 80 hold the five flags, all set in this bank.
    EXPECT_TRUE(PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText().contains(
        "0100  00 f4 ff 00 04 40 00 f4 00 00 00 00 00 00 00 80"));

    Click(kAdd);
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"EQ Extend Bank0", "EQ Extend Bank1"}));
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), Image().begin() + 272));
}

TEST_F(EqGainTest, ModifyAndRemoveWantASelection)
{
    // First with an empty list, then below with an entry that nobody selected. Both must be
    // refused alike, which makes four boxes.
    Click(kRemove);
    Click(kModify);
    SetType(k24C08);
    Click(kAdd);  // an entry, but nothing selected
    const RomImageBytes before = Image();
    Click(kRemove);
    Click(kModify);
    EXPECT_EQ(services.Texts(), std::vector<std::string>(4, "No Bank is selected"));
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(List()->count(), 1);
}

TEST_F(EqGainTest, ModifyOverwritesTheSelectedBankOnly)
{
    SetType(k24C08);
    LoadBanks({BankWithGains({1, 2, 3, 4, 5}), BankWithGains({6, 7, 8, 9, 10})});
    // Set after LoadBanks, which zeroes the slot. Modify has to keep this byte, so it may replace
    // only the fields it knows and not write the slot afresh.
    Image()[256 + 16 + 9] = 0x5A;  // an uninterpreted byte of bank 1
    SelectBank(1);
    Bar(0)->setValue(2048);
    Click(kEqBypass);
    // Taken after the edits on the page, so the comparison at the end shows the effect of Modify
    // alone. Its first 272 bytes are the header and bank 0.
    const RomImageBytes before = Image();
    Click(kModify);
    EqBank bank;
    codec::DecodeEqBank(Image().data() + 272, bank);
    EXPECT_EQ(bank.Gain, (std::array<std::uint16_t, 5>{0, 7, 8, 9, 10}));
    EXPECT_EQ(bank.EqBypass, 0);
    EXPECT_EQ(Image()[256 + 16 + 9], 0x5A);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 272, Image().begin()));  // bank 0 untouched
}

TEST_F(EqGainTest, RemoveDeletesTheBankAndShowsBankZeroAgain)
{
    SetType(k24C08);
    LoadBanks({BankWithGains({1, 2, 3, 4, 5}), BankWithGains({6, 7, 8, 9, 10})});
    Click(kRemove);  // bank 0 is selected after the load
    EXPECT_EQ(dlg->model().EqBankCount(), 1);
    EXPECT_EQ(ListTexts(), std::vector<std::string>{"EQ Extend Bank0"});
    EXPECT_TRUE(List()->item(0)->isSelected());
    // The former bank 1 has moved down to offset 256 and is now bank 0.
    EXPECT_EQ(page().Record().Gain[0], 6);
    EXPECT_EQ(GainText(0), "006h");
    EXPECT_EQ(Header().EqExtendEnable, 1);
    // Everything behind the bank that is left, up to the 1024 bytes of a 24C08, must read as
    // erased; a remnant there could be listed as a bank.
    EXPECT_TRUE(std::all_of(Image().begin() + 272, Image().begin() + 1024, [](auto b) { return b == 0xFF; }));

    // Needs no new selection, because the first removal selected bank 0 again. Removing the last
    // bank also clears EqExtendEnable, which had to stay 1 while a bank was left.
    Click(kRemove);
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(page().Record(), DefaultEqBank);
    EXPECT_EQ(Header().EqExtendEnable, 0);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(EqGainTest, ResetLoadsTheDefaultBankAndLeavesTheImage)
{
    LoadBanks({BankWithGains({1, 2, 3, 4, 5})});
    const RomImageBytes before = Image();
    Click(kReset);
    EXPECT_EQ(page().Record(), DefaultEqBank);
    EXPECT_EQ(Bar(4)->value(), 1024);
    EXPECT_TRUE(Box(kEqBypass)->isChecked());
    EXPECT_EQ(Image(), before);
}

TEST_F(EqGainTest, SwitchesAndBankEndChangeOnlyTheWorkingBank)
{
    const RomImageBytes before = Image();
    Click(kThreeDEnable);
    Click(kEqLedEnable);
    Click(kEqBankEnd);
    EXPECT_EQ(page().Record().ThreeDEnable, 1);
    EXPECT_EQ(page().Record().EqLedEnable, 0);
    EXPECT_EQ(page().Record().EqBankEnd, 0);
    EXPECT_EQ(Image(), before);
    // With Synchronize off, no edit may reach the device.
    EXPECT_EQ(Reports(), 0u);
}

// --- Synchronize ---------------------------------------------------------------------------

TEST_F(EqGainTest, SynchronizeStartsWithTheModeBitAndAllTenRegisters)
{
    backend.Attach(chip, kPid, kVid);
    // A bit other than the mode bit is set beforehand. The start must read the register and add
    // 0x04, giving 0x05; a blind write would lose the 0x01.
    chip.SetRegister(0x100, 0x01);
    Click(kSynchronize);
    EXPECT_TRUE(page().syncEnabled());
    EXPECT_TRUE(Box(kSynchronize)->isChecked());
    EXPECT_EQ(backend.OpenHandles(), 1);
    std::vector<ChipAccess> expected{Sel(0x100), Rd(0x100, 0x01), Wr(0x100, 0x05)};
    // Band k uses registers 0x120 + 2k for the low byte and the next one for the high bits, so
    // 0x400 is sent as 00 04. Register 0x129 also holds the switches in its upper half: 0xE0 for
    // EQ bypass and the two LED enables, plus the 4 of the gain.
    const std::uint8_t values[] = {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0xE4};
    for (int i = 0; i < 10; ++i) {
        expected.push_back(Sel(static_cast<std::uint16_t>(0x120 + i)));
        expected.push_back(Wr(static_cast<std::uint16_t>(0x120 + i), values[i]));
    }
    EXPECT_EQ(Accesses(), expected);
    EXPECT_TRUE(services.boxes.empty());
}

// Registers the page did not write, as another program or a chip reset
// leaves them.
constexpr std::uint8_t kForeign[10] = {0x5A, 0x3B, 0x6C, 0x2D, 0x7E, 0x1F, 0x48, 0x39, 0x9A, 0xA7};

struct BandCase {
    int band, position;
    std::uint8_t low, high;  // the band's gain: low 8 bits, bits 8-11
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << "band " << c.band << " to " << c.position; }

class EqBandSyncTest : public EqGainTest, public ::testing::WithParamInterface<BandCase> {};

// Each pass of the band's drawing handler, the move and every repaint, writes
// the band's pair; the last band keeps the switch bits of 0x129 as the chip
// has them.
TEST_P(EqBandSyncTest, EveryPassWritesTheBandAsShown)
{
    const BandCase& c = GetParam();
    PaintPass(kEqGainPage, Bar(c.band));  // on screen before the chip is
    Synchronizing();
    for (int i = 0; i < 10; ++i)
        chip.SetRegister(static_cast<std::uint16_t>(0x120 + i), kForeign[i]);
    const auto low = static_cast<std::uint16_t>(0x120 + 2 * c.band);
    // One pass; `read` is what 0x129 holds before it.
    const auto Pass = [&](std::uint8_t read) {
        std::vector<ChipAccess> pass{Sel(low), Wr(low, c.low), Sel(low + 1)};
        if (c.band < 4)
            pass.push_back(Wr(low + 1, c.high));
        else
            pass.insert(pass.end(), {Rd(0x129, read), Wr(0x129, 0xA0 | c.high)});
        return pass;
    };
    const std::vector<ChipAccess> pass = Pass(0xA7);

    Bar(c.band)->setValue(c.position);
    EXPECT_EQ(Accesses(), pass);
    QCoreApplication::processEvents();  // the paint the move asked for
    Mark();
    PaintPass(kEqGainPage, Bar(c.band));
    const std::vector<ChipAccess> again = Pass(0xA0 | c.high);
    std::vector<ChipAccess> repaints = again;
    repaints.insert(repaints.end(), again.begin(), again.end());
    emit Bar(c.band)->drawn();
    EXPECT_EQ(Accesses(), repaints);  // the paint's pass and the signalled one

    std::uint8_t expected[10];
    std::copy(std::begin(kForeign), std::end(kForeign), expected);
    expected[2 * c.band] = c.low;
    expected[2 * c.band + 1] = c.band < 4 ? c.high : static_cast<std::uint8_t>(0xA0 | c.high);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chip.Register(static_cast<std::uint16_t>(0x120 + i)), expected[i]) << std::hex << 0x120 + i;
    EXPECT_TRUE(services.boxes.empty());
}

// The bottom (gain 0), one step above the 0 dB mark (0x402) and the top (0xfff).
INSTANTIATE_TEST_SUITE_P(Bands, EqBandSyncTest,
                         ::testing::Values(BandCase{0, 2048, 0x00, 0x0}, BandCase{0, 1023, 0x02, 0x4},
                                           BandCase{0, 0, 0xFF, 0xF}, BandCase{1, 2048, 0x00, 0x0},
                                           BandCase{1, 1023, 0x02, 0x4}, BandCase{1, 0, 0xFF, 0xF},
                                           BandCase{2, 2048, 0x00, 0x0}, BandCase{2, 1023, 0x02, 0x4},
                                           BandCase{2, 0, 0xFF, 0xF}, BandCase{3, 2048, 0x00, 0x0},
                                           BandCase{3, 1023, 0x02, 0x4}, BandCase{3, 0, 0xFF, 0xF},
                                           BandCase{4, 2048, 0x00, 0x0}, BandCase{4, 1023, 0x02, 0x4},
                                           BandCase{4, 0, 0xFF, 0xF}));

struct SwitchCase {
    int id;
    std::uint8_t before, after;  // 0x129 as the chip has it, after the first click
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.id; }

class EqSwitchSyncTest : public EqGainTest, public ::testing::WithParamInterface<SwitchCase> {};

// A click reads 0x129, changes its own bit and writes it back; a second
// click puts the bit back, the other bits still as the chip has them.
TEST_P(EqSwitchSyncTest, AClickChangesItsBitOf0x129Only)
{
    Synchronizing();
    chip.SetRegister(0x129, GetParam().before);
    Click(GetParam().id);
    Click(GetParam().id);
    // 0x129 is still selected from the start.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Rd(0x129, GetParam().before), Wr(0x129, GetParam().after),
                                                   Rd(0x129, GetParam().after), Wr(0x129, GetParam().before)}));
    EXPECT_TRUE(services.boxes.empty());
}

// From the default bank: EQ Bypass, 3D LED and EQ LED go off, 3D Enable on.
INSTANTIATE_TEST_SUITE_P(Switches, EqSwitchSyncTest,
                         ::testing::Values(SwitchCase{kEqBypass, 0xA5, 0x25}, SwitchCase{kThreeDEnable, 0x6B, 0x7B},
                                           SwitchCase{kThreeDLedEnable, 0x3C, 0x1C},
                                           SwitchCase{kEqLedEnable, 0xC3, 0x83}));

TEST_F(EqGainTest, BankEndIsNoChipSwitch)
{
    Synchronizing();
    Click(kEqBankEnd);
    EXPECT_EQ(Reports(), 0u);
}

TEST_F(EqGainTest, ASelectionAndResetRewriteAllRegisters)
{
    LoadBanks({BankWithGains({1, 2, 3, 4, 5}), BankWithGains({6, 7, 8, 9, 10})});
    Synchronizing();
    SelectBank(1);
    EXPECT_EQ(WritesTo(Accesses(), 0x120), std::vector<std::uint8_t>{6});
    // Gain 4 of bank 1 is 10, which has no high bits, so only the switches 0xE0 remain. The single
    // value in the vector also proves that one selection writes the register once.
    EXPECT_EQ(WritesTo(Accesses(), 0x129), std::vector<std::uint8_t>{0xE0});
    Mark();
    Click(kReset);
    for (std::uint16_t r = 0x120; r <= 0x128; r += 2)
        EXPECT_EQ(chip.Register(r), 0x00) << r;
    EXPECT_EQ(chip.Register(0x129), 0xE4);
    EXPECT_EQ(chip.Register(0x121), 0x04);
    EXPECT_TRUE(services.boxes.empty());
}

// After a load while synchronising the page sends the bank it now shows,
// once: every register, the switches of 0x129 included.
TEST_F(EqGainTest, AReloadWhileSynchronisingSendsTheShownBankOnce)
{
    Synchronizing();
    EqBank bank = BankWithGains({0x100, 0x200, 0x300, 0x800, 0xFFF});
    bank.EqBypass = 0;
    bank.ThreeDEnable = 1;
    bank.EqLedEnable = 0;
    // The load moves several bars and switches in turn. Each of them would write by itself when
    // moved by the user, yet together they may send each register only once.
    LoadBanks({bank});
    // 0x800 is shown, and sent, as 0x7fe.
    const std::uint8_t values[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFE, 0x07, 0xFF, 0x30 | 0x0F};
    for (int i = 0; i < 10; ++i) {
        const auto r = static_cast<std::uint16_t>(0x120 + i);
        EXPECT_EQ(WritesTo(Accesses(), r), std::vector<std::uint8_t>{values[i]}) << std::hex << r;
    }
    EXPECT_TRUE(services.boxes.empty());
}

// A failure at the start leaves registers unwritten; the next change writes
// them along with its own, once the chip answers again.
TEST_F(EqGainTest, TheNextChangeCatchesUpWhatAFailedStartLeftOut)
{
    backend.Attach(chip, kPid, kVid);
    chip.FailFromReport(6);  // the write of 0x121, after the three reports of the mode bit
    Click(kSynchronize);
    ASSERT_TRUE(page().syncEnabled());
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x121 fail!"}));
    chip.FailFromReport(-1);
    services.boxes.clear();
    Mark();
    PaintPass(kEqGainPage, Bar(0));  // a repaint neither retries nor reports
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(Reports(), 0u);
    Drag(3, {0});
    const std::uint8_t values[] = {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0xFF, 0x0F, 0x00, 0xE4};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(chip.Register(static_cast<std::uint16_t>(0x120 + i)), values[i]) << i;
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(EqGainTest, UntickingClearsTheModeBitAndClosesTheHandle)
{
    // Has to precede the start, which reads the register and turns 0x81 into 0x85. Stopping then
    // removes only 0x04 and leaves 0x81.
    chip.SetRegister(0x100, 0x81);
    Synchronizing();
    Click(kSynchronize);
    EXPECT_FALSE(page().syncEnabled());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x100), Rd(0x100, 0x85), Wr(0x100, 0x81)}));
    // Moves are the page's only again.
    Mark();
    Bar(0)->setValue(0);
    EXPECT_EQ(Reports(), 0u);
}

TEST_F(EqGainTest, SynchronizeWithoutADeviceUnticksTheBox)
{
    // No chip is attached here, so opening fails before any report is sent and there is a single
    // box without the HID text.
    Click(kSynchronize);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Open device fail! Synchronize mode disable!"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_FALSE(page().syncEnabled());
    EXPECT_EQ(backend.OpenHandles(), 0);
}

TEST_F(EqGainTest, AFailedStopLeavesTheBoxTickedAndTheHandleOpen)
{
    Synchronizing();
    // Fails at once, so even the read of 0x100 that begins the stop gets no answer. The chip is
    // still attached, unlike in the next test, and so the mode stays on.
    chip.FailFromReport(0);
    Click(kSynchronize);
    // The click has already flipped the box by the time the page learns of the failure, so the
    // page must tick it again.
    EXPECT_TRUE(Box(kSynchronize)->isChecked());
    EXPECT_TRUE(page().syncEnabled());
    EXPECT_EQ(backend.OpenHandles(), 1);
    EXPECT_EQ(services.Texts().back(), "Get register 0x100 fail!");
}

// Unticking with the chip unplugged: the box goes off with the handle and
// one box says why, instead of boxes at every later move.
TEST_F(EqGainTest, AStopWithTheChipUnpluggedUnticksAndSaysSoOnce)
{
    Synchronizing();
    backend.Detach(chip);
    Click(kSynchronize);
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_FALSE(page().syncEnabled());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, kSyncChipGone}));
    EXPECT_EQ(services.boxes[1].owner, OwnerOf(&page()));
    services.boxes.clear();
    // Both edits would report errors if the page still tried to write.
    Bar(0)->setValue(0);
    Click(kEqBypass);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(EqGainTest, AnUnpluggedDeviceReportsTheFirstRegisterOfTheBand)
{
    Synchronizing();
    backend.Detach(chip);
    const RomImageBytes before = Image();
    // Band 2 starts at 0x120 + 2 * 2 = 0x124. Its second register gives no box of its own.
    Bar(2)->setValue(100);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x124 fail!"}));
    EXPECT_EQ(services.boxes[1].owner, OwnerOf(&page()));
    // Position 100 is 4095 - 300 = 3795, shown as ed3h. The label keeps the new gain although the
    // chip did not take it.
    EXPECT_EQ(GainText(2), QString("%1h").arg(PositionToGain(100), 3, 16, QChar('0')));
    EXPECT_EQ(Image(), before);
}

// The flood rule: one set of boxes per user action, however many drawing
// passes follow; a new position is a new action and reports again.
TEST_F(EqGainTest, AFailingDeviceGivesOneSetOfBoxesPerAction)
{
    Synchronizing();
    backend.Detach(chip);
    Bar(0)->setValue(10);
    for (int pass = 0; pass < 5; ++pass) {
        PaintPass(kEqGainPage, Bar(0));
        emit Bar(0)->drawn();
    }
    dlg->pageHost().selectPage(kEqGainPage);
    dlg->show();
    QApplication::processEvents();
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x120 fail!"}));

    services.boxes.clear();
    Click(kReset);  // five bands and all registers: one set
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x120 fail!"}));

    services.boxes.clear();
    QTest::keyClick(Bar(0), Qt::Key_Down);  // a new action
    EXPECT_EQ(services.boxes.size(), 2u);

    services.boxes.clear();
    Click(kEqBypass);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Get register 0x129 fail!"}));
    EXPECT_EQ(dlg->statusText(), "Get register 0x129 fail!");
}

// Pulled while synchronising: a whole drag, its steps and its repaints, shows
// one set of boxes; the next drag another; unticking then closes and says so.
TEST_F(EqGainTest, ADragAfterTheChipWasPulledShowsOneSetOfBoxes)
{
    Synchronizing();
    backend.Detach(chip);
    Drag(1, {900, 800, 700, 600, 500, 400});
    PaintPass(kEqGainPage, Bar(1));
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x122 fail!"}));
    EXPECT_EQ(GainText(1), QString("%1h").arg(PositionToGain(400), 3, 16, QChar('0')));
    services.boxes.clear();
    Drag(1, {300, 200});
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x122 fail!"}));

    services.boxes.clear();
    Click(kSynchronize);
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_FALSE(page().syncEnabled());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, kSyncChipGone}));
}

TEST_F(EqGainTest, ClosingThePageClosesItsHandleAndLeavesTheChip)
{
    Synchronizing();
    // Destroys the dialog with its page, while chip and backend belong to the fixture and can
    // still be asked. Unlike unticking, closing sends nothing, so the mode bit stays set in the
    // chip.
    dlg.reset();
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(chip.Register(0x100) & 0x04, 0x04);
}

// --- EQ slots with gaps ------------------------------------------------------------------

// A loaded image with empty slots (byte 14 = 0xFF) between its banks: the
// list numbers the used slots only, and every button acts on the slot of the
// selected entry, never on an empty slot or another bank.
TEST_F(EqGainTest, BanksBehindEmptySlotsAreListedAndEditedWhereTheyLie)
{
    SetType(k24C08);
    GenericSetting g = Header();
    g.EqExtendEnable = 1;
    dlg->model().EncodeGenericSetting(g);
    const auto slot = [](int p) { return 256 + 16 * p; };
    // Fills four slots with a visible pattern, so that any write into a gap shows up in the
    // comparisons. Byte 14 is then 0x5A, which counts as used until it is set to 0xFF.
    std::fill_n(Image().begin() + slot(0), 16 * 4, 0x5A);
    Image()[slot(0) + 14] = 0xFF;  // empty
    Image()[slot(2) + 14] = 0xFF;  // empty
    EqBank a = BankWithGains({0x101, 0x102, 0x103, 0x104, 0x105});
    // The default bank has this flag set, and another bank follows in slot 3.
    a.EqBankEnd = 0;
    codec::EncodeEqBank(Image().data() + slot(1), a);
    EqBank b = BankWithGains({0x201, 0x202, 0x203, 0x204, 0x205});
    codec::EncodeEqBank(Image().data() + slot(3), b);  // ends the list
    dlg->refreshPages();
    const RomImageBytes loaded = Image();
    const auto slotBytes = [&](const RomImageBytes& image, int p) {
        return std::vector<std::uint8_t>(image.begin() + slot(p), image.begin() + slot(p) + 16);
    };

    // The list and the first bank shown.
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"EQ Extend Bank0", "EQ Extend Bank1"}));
    EXPECT_EQ(page().Record().Gain, a.Gain);
    SelectBank(1);
    EXPECT_EQ(page().Record().Gain, b.Gain);

    // Modify writes bank 1's slot (3) and nothing else.
    Bar(0)->setValue(2048);
    Click(kModify);
    EqBank modified;
    codec::DecodeEqBank(Image().data() + slot(3), modified);
    EXPECT_EQ(modified.Gain, (std::array<std::uint16_t, 5>{0, 0x202, 0x203, 0x204, 0x205}));
    for (int p : {0, 1, 2})
        EXPECT_EQ(slotBytes(Image(), p), slotBytes(loaded, p)) << "slot " << p;

    // Add goes behind the last bank, not into a gap or over a bank.
    const RomImageBytes modifiedImage = Image();
    // The page still shows the modified bank, so the new slot 4 must hold the same gains.
    Click(kAdd);
    EXPECT_TRUE(services.boxes.empty()) << ::testing::PrintToString(services.Texts());
    for (int p : {0, 1, 2, 3})
        EXPECT_EQ(slotBytes(Image(), p), slotBytes(modifiedImage, p)) << "slot " << p;
    EqBank added;
    codec::DecodeEqBank(Image().data() + slot(4), added);
    EXPECT_EQ(added.Gain, modified.Gain);
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"EQ Extend Bank0", "EQ Extend Bank1", "EQ Extend Bank2"}));

    // Remove of bank 0 takes slot 1; the gap and the banks behind move down.
    const RomImageBytes addedImage = Image();
    SelectBank(0);
    Click(kRemove);
    EXPECT_EQ(slotBytes(Image(), 0), slotBytes(addedImage, 0));
    // Old slots 2, 3 and 4 land in 1, 2 and 3. The gap moves along with the banks, so bank 0 of
    // the list now lies in slot 2 and bank 1 in slot 3.
    for (int p : {1, 2, 3})
        EXPECT_EQ(slotBytes(Image(), p), slotBytes(addedImage, p + 1)) << "slot " << p;
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"EQ Extend Bank0", "EQ Extend Bank1"}));
    EXPECT_EQ(page().Record().Gain, modified.Gain);  // the first bank left, once slot 3
    EXPECT_TRUE(services.boxes.empty());
}

}  // namespace
