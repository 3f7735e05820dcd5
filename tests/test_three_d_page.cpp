// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/track_scales.h"
#include "pages/control_ids.h"
#include "pages/three_d_page.h"
#include "support/window_fixture.h"
#include "support/page_checks.h"
#include "support/simulated_device.h"
#include "widgets/controls.h"
#include "widgets/shade_button.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::three_d;
using K = ChipAccess::Kind;

// Drives the 3D page through the controls of a real dialog and checks where each action ends up:
// in the page's record, in bytes 161, 231 and 232 of the image, in the hex dump, and in the
// registers of a simulated chip. The fixture starts without a chip; Synchronizing() attaches one,
// ticks the box and sets a mark, after which Accesses() and Reports() look only at newer traffic.
// Two parameterised suites cover bar moves, one by the image bytes and one by the register writes.
// The three small builders here spell out the expected traffic.
ChipAccess Sel(std::uint16_t a) { return {K::Select, a, 0, false}; }
ChipAccess Wr(std::uint16_t a, std::uint8_t v) { return {K::Write, a, v, false}; }
ChipAccess Rd(std::uint16_t a, std::uint8_t v) { return {K::Read, a, v, false}; }

// First box of a register access that fails because the chip was detached; a second box naming the
// register follows it.
const std::string kHidGone = "HidD_SetOutputReport Failed! \nError code: 0x00000013";
const QColor kRed(255, 0, 0);

class ThreeDTest : public DeviceWindowFixture {
protected:
    void SetUp() override { Start(); }

    // The cast is unchecked, so it relies on this id belonging to a ThreeDPage.
    ThreeDPage& page() { return *static_cast<ThreeDPage*>(dlg->pageHost().page(kThreeDOptionPage)); }
    TrackBar* Bar(int id) { return PageControl<TrackBar>(kThreeDOptionPage, id); }
    QCheckBox* Box(int id) { return PageControl<QCheckBox>(kThreeDOptionPage, id); }
    ShadeButton* Fbm() { return PageControl<ShadeButton>(kThreeDOptionPage, kFbm); }
    // Going through QAbstractButton lets one helper serve the check boxes as well as FBM and
    // Reset; click() toggles the checkable ones and emits their signals.
    void Click(int id) { PageControl<QAbstractButton>(kThreeDOptionPage, id)->click(); }
    // Raw bar positions, not coefficients: the left bars run backwards, so a value of 10 stands at
    // 5 on the left and at 10 on the right.
    std::array<int, 4> Positions()
    {
        return {Bar(kLeftAlpha)->value(), Bar(kLeftBeta)->value(), Bar(kRightAlpha)->value(), Bar(kRightBeta)->value()};
    }
    // The readouts beside the bars, in Positions()'s order.
    std::array<QString, 4> Values()
    {
        std::array<QString, 4> texts;
        const int ids[] = {kLeftAlphaValue, kLeftBetaValue, kRightAlphaValue, kRightBetaValue};
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = PageControl<QLabel>(kThreeDOptionPage, ids[i])->text();
        return texts;
    }
    static std::array<QString, 4> ValuesOf(const ThreeDSetting& s)
    {
        return {QString::number(s.LeftAlpha), QString::number(s.LeftBeta), QString::number(s.RightAlpha),
                QString::number(s.RightBeta)};
    }
    // The accesses since the mark; the whole log is decoded, so that an
    // access without a select names the register selected before the mark.
    std::vector<ChipAccess> Accesses() const
    {
        // The mark counts log entries but serves here as an index into the decoded accesses, so
        // the slice relies on one access per entry. The min keeps the iterator inside a shorter
        // list.
        const std::vector<ChipAccess> all = DecodeLog(chip.Log());
        return std::vector<ChipAccess>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    void Mark() { mark = chip.Log().size(); }
    // Counts selects and reads too, so zero means that nothing at all went to the chip.
    std::size_t Reports() const { return chip.Log().size() - mark; }

    // Zero takes in the whole log, which is what a test that checks the start sequence itself
    // needs.
    std::size_t mark = 0;
    QString Dump() { return PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText(); }

    void Synchronizing()
    {
        backend.Attach(chip, kPid, kVid);
        Click(kSynchronize);
        ASSERT_TRUE(page().syncEnabled()) << ::testing::PrintToString(services.Texts());
        // The start itself writes registers; marking after it keeps that traffic out of what the
        // tests compare.
        Mark();
        services.boxes.clear();
    }
};

// --- controls and the default image ---------------------------------------------------

TEST_F(ThreeDTest, DefaultImageShowsFbmOnAndAlphaTenBetaThree)
{
    EXPECT_TRUE(Fbm()->isChecked());
    EXPECT_TRUE(Fbm()->isCheckable());
    EXPECT_EQ(Fbm()->textColor(), kRed);
    EXPECT_EQ(PageControl<ShadeButton>(kThreeDOptionPage, kReset)->textColor(), QColor(Qt::black));
    // Alpha 10 and beta 3 on both channels: 15 - 10 = 5 and 15 - 3 = 12 on the reversed left bars,
    // 10 and 3 on the right ones.
    EXPECT_EQ(Positions(), (std::array<int, 4>{5, 12, 10, 3}));
    EXPECT_EQ(Values(), (std::array<QString, 4>{"10", "3", "10", "3"}));
    EXPECT_TRUE(Box(kAlphaIndep)->isChecked());
    EXPECT_TRUE(Box(kBetaIndep)->isChecked());
    EXPECT_FALSE(Box(kAlphaInv)->isChecked());
    EXPECT_FALSE(Box(kBetaInv)->isChecked());
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    for (int id : {kLeftAlpha, kLeftBeta, kRightAlpha, kRightBeta}) {
        EXPECT_EQ(Bar(id)->minimum(), 0);
        EXPECT_EQ(Bar(id)->maximum(), 15);
    }
    // The fields are the carried bit 7 of byte 161, FBM, then alpha and beta of the left and of
    // the right channel.
    EXPECT_EQ(page().setting(), (ThreeDSetting{0, 1, 10, 3, 10, 3}));
    QTabBar* strip = dlg->pageHost().tabStrip();
    int tab = 0;
    // Finds the tab by the page id in its data, not by index. Without a match the loop ends at
    // count(), where tabText() is empty and the check below fails.
    while (tab < strip->count() && strip->tabData(tab).toInt() != kThreeDOptionPage)
        ++tab;
    EXPECT_EQ(strip->tabText(tab), "3D Option");
}

TEST_F(ThreeDTest, TabReachesEveryControlInReadingOrderByItsName)
{
    // The order runs row by row: both alpha bars and their boxes come before the beta row. The
    // readouts are not tab stops.
    const std::vector<std::pair<int, std::string>> expected{
        {kSynchronize, "Synchronize"}, {kFbm, "FBM"}, {kReset, "Reset"},
        {kLeftAlpha, "L Channel α"}, {kRightAlpha, "R Channel α"}, {kAlphaIndep, "α Indep."}, {kAlphaInv, "α Inv."},
        {kLeftBeta, "L Channel β"}, {kRightBeta, "R Channel β"}, {kBetaIndep, "β Indep."}, {kBetaInv, "β Inv."}};
    EXPECT_EQ(TabStops(&page()), expected);
}

TEST_F(ThreeDTest, EnterAndEscapeStayInThePage)
{
    ExpectEnterAndEscapeStayInThePage(&page(), Bar(kRightBeta));
    ExpectEnterAndEscapeStayInThePage(&page(), Fbm());
}

// --- moves, with and without coupling ------------------------------------------------------

struct MoveCase {
    const char* name;
    bool indepOff;  // untick "Indep." of the moved coefficient's row
    bool inv;       // tick "Inv."
    int bar, position;
    ThreeDSetting after;
    std::array<int, 4> positions;
    // Byte 231 is the left channel and byte 232 the right, each with alpha in the high nibble and
    // beta in the low one.
    std::uint8_t byte231, byte232;
};

// Makes a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface rather than TestWithParam, because the fixture already brings in the
// ::testing::Test base.
class ThreeDMoveTest : public ThreeDTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ThreeDMoveTest, StoresTheRecordAndMovesThePartnerWhenCoupled)
{
    const MoveCase& c = GetParam();
    // Picks the row whose Indep. and Inv. boxes apply; the other row keeps its defaults.
    const bool alpha = c.bar == kLeftAlpha || c.bar == kRightAlpha;
    if (c.indepOff)
        Click(alpha ? kAlphaIndep : kBetaIndep);
    if (c.inv)
        Click(alpha ? kAlphaInv : kBetaInv);
    // setValue() signals only a real change, so each case must use a position other than the bar's
    // default one. For RightBetaInverted, position 15 is beta 15 on the right; the mirrored 0 goes
    // to the left channel, whose bar stands at 15 - 0 = 15, giving bytes 0xA0 and 0xAF.
    Bar(c.bar)->setValue(c.position);
    EXPECT_EQ(page().setting(), c.after);
    EXPECT_EQ(Positions(), c.positions);
    EXPECT_EQ(Values(), ValuesOf(c.after));  // the partner's readout too
    EXPECT_EQ(Image()[231], c.byte231);
    EXPECT_EQ(Image()[232], c.byte232);
    EXPECT_EQ(Image()[161], 0x7B);  // FBM and the rest of the byte untouched
    // Row e0 starts at byte 224, so bytes 231 and 232 are its eighth and ninth. The padding to two
    // digits matters for values such as 0x03.
    EXPECT_TRUE(Dump().contains(QString("e0  06 07 ba bb ff ff ff %1 %2 ")
                                    .arg(c.byte231, 2, 16, QChar('0'))
                                    .arg(c.byte232, 2, 16, QChar('0'))));
    EXPECT_TRUE(services.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeDMoveTest,
    ::testing::Values(
        MoveCase{"LeftAlphaAlone", false, false, kLeftAlpha, 0, {0, 1, 15, 3, 10, 3}, {0, 12, 10, 3}, 0xF3, 0xA3},
        MoveCase{"LeftAlphaCoupled", true, false, kLeftAlpha, 0, {0, 1, 15, 3, 15, 3}, {0, 12, 15, 3}, 0xF3, 0xF3},
        MoveCase{"LeftAlphaInverted", true, true, kLeftAlpha, 0, {0, 1, 15, 3, 0, 3}, {0, 12, 0, 3}, 0xF3, 0x03},
        MoveCase{"InvWithoutCouplingDoesNothing", false, true, kLeftAlpha, 0, {0, 1, 15, 3, 10, 3}, {0, 12, 10, 3},
                 0xF3, 0xA3},
        MoveCase{"RightBetaInverted", true, true, kRightBeta, 15, {0, 1, 10, 0, 10, 15}, {5, 15, 10, 15}, 0xA0,
                 0xAF},
        MoveCase{"LeftBetaCoupled", true, false, kLeftBeta, 15, {0, 1, 10, 0, 10, 0}, {5, 15, 10, 0}, 0xA0, 0xA0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreeDTest, ShowingALoadedImageNeverChangesIt)
{
    Click(kAlphaIndep);  // coupled, while the image holds different channels
    Image()[161] = 0xBB;  // FBM off, the carried bit 7 on
    Image()[231] = 0x21;
    Image()[232] = 0x9E;
    // Taken after the edits above, so that the comparison sees only what showing the image does.
    const RomImageBytes before = Image();
    dlg->refreshPages();
    // 0x21 is alpha 2 and beta 1 on the left, at 13 and 14; 0x9E is alpha 9 and beta 14 on the
    // right. Had the coupling acted during the load, one alpha would have overwritten the other.
    EXPECT_EQ(Positions(), (std::array<int, 4>{13, 14, 9, 14}));
    EXPECT_FALSE(Fbm()->isChecked());
    EXPECT_EQ(Fbm()->textColor(), QColor(Qt::black));
    dlg->pageHost().selectPage(kThreeDOptionPage);
    dlg->show();
    QApplication::processEvents();
    // A bar hands its value on after each paint, so every bar gets a pass here to prove that
    // painting alone changes no byte.
    for (int id : {kLeftAlpha, kLeftBeta, kRightAlpha, kRightBeta})
        PaintPass(kThreeDOptionPage, Bar(id));
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(page().setting(), (ThreeDSetting{1, 0, 2, 1, 9, 14}));
    EXPECT_EQ(Values(), (std::array<QString, 4>{"2", "1", "9", "14"}));
    EXPECT_FALSE(Box(kAlphaIndep)->isChecked());  // a reload keeps the coupling
}

// Showing a loaded record stores nothing, yet a synchronised page sends it,
// FBM included, once.
TEST_F(ThreeDTest, ALoadWhileSynchronisingSendsWhatThePageShows)
{
    Synchronizing();
    Image()[161] = 0xBB;  // FBM off
    Image()[231] = 0x21;
    Image()[232] = 0x9E;
    dlg->refreshPages();
    EXPECT_EQ(Positions(), (std::array<int, 4>{13, 14, 9, 14}));
    // Only the mode bit 0x40 is left. FBM is bit 6 in image byte 161 but bit 0 in this register,
    // and the load has cleared it.
    EXPECT_EQ(chip.Register(0x18A), 0x40);
    // Comparing with a one-element list also proves that the register was written just once.
    EXPECT_EQ(WritesTo(Accesses(), 0x18B), std::vector<std::uint8_t>{0x21});
    EXPECT_EQ(WritesTo(Accesses(), 0x18C), std::vector<std::uint8_t>{0x9E});
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(ThreeDTest, AStopWithTheChipUnpluggedUnticksAndSaysSoOnce)
{
    Synchronizing();
    backend.Detach(chip);
    // Stopping has to reach register 0x18A to clear the mode bit, which fails here, yet the box
    // must untick and the handle must close.
    Click(kSynchronize);
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(services.Texts().back(), kSyncChipGone);
    EXPECT_EQ(services.boxes.size(), 2u);  // the HID error, then this
    services.boxes.clear();
    // With the mode off, a move has nothing to send, so the missing chip raises no further box.
    Bar(kLeftAlpha)->setValue(0);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(ThreeDTest, AnEepromTypeChangeLeavesThePage)
{
    Bar(kRightAlpha)->setValue(4);
    // A reload from the image would now give right alpha 1, so the 4 checked below shows that the
    // page kept its record.
    Image()[232] = 0x11;  // as if some other way changed it
    ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 3);
    EXPECT_EQ(page().setting().RightAlpha, 4);
}

TEST_F(ThreeDTest, FbmStoresTheWholeRecordAndColoursItsText)
{
    Click(kFbm);
    EXPECT_FALSE(Fbm()->isChecked());
    EXPECT_EQ(Fbm()->textColor(), QColor(Qt::black));
    EXPECT_EQ(page().setting().Fbm, 0);
    // 0x7B becomes 0x3B: only bit 6, FBM, is cleared. In the dump this is the second byte of row
    // a0.
    EXPECT_EQ(Image()[161], 0x3B);
    EXPECT_TRUE(Dump().contains("00a0  ff 3b ")) << Dump().toStdString();
    Click(kFbm);
    EXPECT_EQ(Fbm()->textColor(), kRed);
    EXPECT_EQ(Image()[161], 0x7B);
}

TEST_F(ThreeDTest, ResetAfterEditsRestoresTheDefaultsInControlsAndImage)
{
    // With beta coupled, the move of the right bar below takes the left one along, so Reset has
    // both channels to restore.
    Click(kBetaIndep);
    Bar(kLeftAlpha)->setValue(0);
    Bar(kRightBeta)->setValue(9);
    Click(kFbm);
    Image()[161] |= 0x80;  // the carried bit: Reset takes it from the default header too
    // Loads the changed bit into the page's record; otherwise Reset would not have to replace it
    // there.
    dlg->refreshPages();
    Click(kReset);
    EXPECT_EQ(Positions(), (std::array<int, 4>{5, 12, 10, 3}));
    EXPECT_EQ(Values(), (std::array<QString, 4>{"10", "3", "10", "3"}));
    EXPECT_TRUE(Fbm()->isChecked());
    EXPECT_EQ(Fbm()->textColor(), kRed);
    EXPECT_EQ(page().setting(), (ThreeDSetting{0, 1, 10, 3, 10, 3}));
    EXPECT_EQ(Image()[161], DefaultHeader[161]);
    EXPECT_EQ(Image()[231], DefaultHeader[231]);
    EXPECT_EQ(Image()[232], DefaultHeader[232]);
    EXPECT_FALSE(Box(kBetaIndep)->isChecked());  // the coupling stays
}

// --- Synchronize ----------------------------------------------------------------------------

TEST_F(ThreeDTest, SynchronizeWithoutADeviceUnticksTheBox)
{
    Click(kSynchronize);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Open device fail! Synchronize mode disable!"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
    EXPECT_FALSE(Box(kSynchronize)->isChecked());
    EXPECT_FALSE(page().syncEnabled());
}

TEST_F(ThreeDTest, SynchronizeStartsWithTheModeBitAndTheThreeRegisters)
{
    backend.Attach(chip, kPid, kVid);
    // A bit that the page does not own; it must survive both the start and the stop.
    chip.SetRegister(0x18A, 0x10);
    Click(kSynchronize);
    // The first read and write set the mode bit, 0x10 to 0x50, and the second pair adds FBM,
    // giving 0x51. The second pair needs no select, because 0x18A is still the selected register.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x18A), Rd(0x18A, 0x10), Wr(0x18A, 0x50), Rd(0x18A, 0x50),
                                                   Wr(0x18A, 0x51), Sel(0x18B), Wr(0x18B, 0xA3), Sel(0x18C),
                                                   Wr(0x18C, 0xA3)}));
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(backend.OpenHandles(), 1);

    Mark();
    Click(kSynchronize);
    // Clears only the mode bit, 0x51 to 0x11, so FBM stays on in the chip. The select is back
    // because the start ended on 0x18C.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x18A), Rd(0x18A, 0x51), Wr(0x18A, 0x11)}));
    EXPECT_EQ(backend.OpenHandles(), 0);
}

// Three states are enough, since Inv. has no effect while the channels are independent.
enum Coupling { kIndep, kCoupled, kCoupledInv };

struct SyncMoveCase {
    const char* name;
    Coupling coupling;
    int bar, position;
    std::vector<ChipAccess> writes;  // of one pass
    std::uint8_t left, right;        // 0x18B and 0x18C afterwards
};

void PrintTo(const SyncMoveCase& c, std::ostream* os) { *os << c.name; }

// Drops selects and reads, so the expected lists do not depend on which register happened to be
// selected.
std::vector<ChipAccess> Writes(const std::vector<ChipAccess>& accesses)
{
    std::vector<ChipAccess> writes;
    for (const ChipAccess& a : accesses)
        if (a.kind == K::Write)
            writes.push_back(a);
    return writes;
}

// In the case names Top is coefficient 15, at position 0 on the left and 15 on the right.
// RightAlphaBottomInverted gives right alpha 0, so 0x18C gets 0x03 first; the mirrored 15 then
// puts 0xF3 into 0x18B.
class ThreeDSyncMoveTest : public ThreeDTest, public ::testing::WithParamInterface<SyncMoveCase> {};

// From channel registers the page did not write: the move writes its
// channel, then the partner's when coupled; a repaint writes the same again.
TEST_P(ThreeDSyncMoveTest, WritesTheMovedChannelThenThePartnerWhenCoupled)
{
    const SyncMoveCase& c = GetParam();
    const bool alpha = c.bar == kLeftAlpha || c.bar == kRightAlpha;
    if (c.coupling != kIndep)
        Click(alpha ? kAlphaIndep : kBetaIndep);
    if (c.coupling == kCoupledInv)
        Click(alpha ? kAlphaInv : kBetaInv);
    PaintPass(kThreeDOptionPage, Bar(c.bar));  // on screen before the chip is
    Synchronizing();
    // Neither value matches the record, so a channel that is not written keeps 0x5C or 0xC5 and
    // can be told apart.
    chip.SetRegister(0x18B, 0x5C);
    chip.SetRegister(0x18C, 0xC5);
    Bar(c.bar)->setValue(c.position);
    EXPECT_EQ(Writes(Accesses()), c.writes);
    // Run before the mark, so that their writes do not mix with those of the single pass below.
    QCoreApplication::processEvents();  // the paints the move asked for
    Mark();
    // Emitting the signal directly gives exactly one pass, without depending on when Qt paints.
    emit Bar(c.bar)->drawn();
    EXPECT_EQ(Writes(Accesses()), c.writes);
    EXPECT_EQ(chip.Register(0x18B), c.left);
    EXPECT_EQ(chip.Register(0x18C), c.right);
    EXPECT_TRUE(services.boxes.empty());
}

// The default record: alpha 10, beta 3 on both channels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeDSyncMoveTest,
    ::testing::Values(
        SyncMoveCase{"LeftAlphaTop", kIndep, kLeftAlpha, 0, {Wr(0x18B, 0xF3)}, 0xF3, 0xC5},
        SyncMoveCase{"LeftAlphaBottomCoupled", kCoupled, kLeftAlpha, 15, {Wr(0x18B, 0x03), Wr(0x18C, 0x03)}, 0x03,
                     0x03},
        SyncMoveCase{"LeftAlphaTopInverted", kCoupledInv, kLeftAlpha, 0, {Wr(0x18B, 0xF3), Wr(0x18C, 0x03)}, 0xF3,
                     0x03},
        SyncMoveCase{"LeftBetaTop", kIndep, kLeftBeta, 0, {Wr(0x18B, 0xAF)}, 0xAF, 0xC5},
        SyncMoveCase{"LeftBetaBottomCoupled", kCoupled, kLeftBeta, 15, {Wr(0x18B, 0xA0), Wr(0x18C, 0xA0)}, 0xA0,
                     0xA0},
        SyncMoveCase{"RightAlphaTop", kIndep, kRightAlpha, 15, {Wr(0x18C, 0xF3)}, 0x5C, 0xF3},
        SyncMoveCase{"RightAlphaBottomInverted", kCoupledInv, kRightAlpha, 0, {Wr(0x18C, 0x03), Wr(0x18B, 0xF3)},
                     0xF3, 0x03},
        SyncMoveCase{"RightBetaTopCoupled", kCoupled, kRightBeta, 15, {Wr(0x18C, 0xAF), Wr(0x18B, 0xAF)}, 0xAF,
                     0xAF},
        SyncMoveCase{"RightBetaMiddle", kIndep, kRightBeta, 7, {Wr(0x18C, 0xA7)}, 0x5C, 0xA7},
        SyncMoveCase{"RightBetaBottom", kIndep, kRightBeta, 0, {Wr(0x18C, 0xA0)}, 0x5C, 0xA0}),
    [](const auto& info) { return std::string(info.param.name); });

// FBM reaches the chip only through a start or Reset: read 0x18A as the chip
// has it, bit 0 from the record, the other bits kept.
TEST_F(ThreeDTest, ResetWhileSynchronisingWritesFbmIntoTheChipsOwn0x18A)
{
    Synchronizing();
    Click(kFbm);  // off: nothing sent
    EXPECT_EQ(Reports(), 0u);
    // Bit 0 is off and three other bits are on, so the expected 0xE1 can only come from a fresh
    // read with FBM added.
    chip.SetRegister(0x18A, 0xE0);
    chip.SetRegister(0x18B, 0x00);
    Mark();
    Click(kReset);
    // 0x18C already holds 0xA3 from the start and is written all the same.
    EXPECT_EQ(Accesses(), (std::vector<ChipAccess>{Sel(0x18A), Rd(0x18A, 0xE0), Wr(0x18A, 0xE1), Sel(0x18B),
                                                   Wr(0x18B, 0xA3), Sel(0x18C), Wr(0x18C, 0xA3)}));
}

TEST_F(ThreeDTest, FbmWhileSynchronisingChangesTheHeaderButSendsNothing)
{
    Synchronizing();
    const QString dumpBefore = Dump();
    Click(kFbm);
    EXPECT_EQ(Image()[161], 0x3B);
    EXPECT_NE(Dump(), dumpBefore);
    EXPECT_EQ(Reports(), 0u);
    EXPECT_EQ(chip.Register(0x18A) & 0x01, 0x01);
    // Reset while synchronising brings the chip's FBM bit along.
    Click(kFbm);
    // FBM is off again in the record, so Reset must first restore it there; the chip then ends
    // with mode bit 0x40 plus FBM 0x01.
    Click(kFbm);
    Click(kReset);
    EXPECT_EQ(chip.Register(0x18A), 0x41);
    EXPECT_EQ(chip.Register(0x18B), 0xA3);
}

// The flood rule on this page: one set of boxes for a move and its
// repaints; the image keeps its bytes through the failed pass and takes the
// record at the next one, without another write.
TEST_F(ThreeDTest, AFailingDeviceGivesOneSetOfBoxesAndTheImageFollowsLater)
{
    Click(kAlphaIndep);
    Synchronizing();
    backend.Detach(chip);
    Bar(kLeftAlpha)->setValue(0);
    // The coupled partner's register 0x18C adds no boxes of its own after the first failure.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Set register 0x18b fail!"}));
    EXPECT_EQ(services.boxes[1].owner, OwnerOf(&page()));
    EXPECT_EQ(Image()[231], 0xA3);  // the failed pass stored nothing
    EXPECT_EQ(Bar(kRightAlpha)->value(), 15);  // the partner moved all the same
    for (int pass = 0; pass < 4; ++pass)
        for (int id : {kLeftAlpha, kRightAlpha})
            PaintPass(kThreeDOptionPage, Bar(id));
    EXPECT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(Image()[231], 0xF3);
    EXPECT_EQ(Image()[232], 0xF3);

    services.boxes.clear();
    // A new user action may report again. Reset begins with the read of 0x18A, so that is the
    // register named.
    Click(kReset);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{kHidGone, "Get register 0x18a fail!"}));
    EXPECT_EQ(Image()[231], 0xF3);  // not yet
    // A pass of a bar that was not touched is enough, because it stores the whole record and not
    // just its own coefficient.
    PaintPass(kThreeDOptionPage, Bar(kLeftBeta));
    EXPECT_EQ(Image()[231], 0xA3);
    EXPECT_EQ(services.boxes.size(), 2u);
}

TEST_F(ThreeDTest, ClosingThePageClosesItsHandle)
{
    Synchronizing();
    dlg.reset();
    EXPECT_EQ(backend.OpenHandles(), 0);
    // Unlike unticking the box, closing does not clear the mode bit in 0x18A.
    EXPECT_EQ(Reports(), 0u);
}

}  // namespace
