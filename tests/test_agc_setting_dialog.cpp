// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "pages/agc_setting_dialog.h"
#include "support/window_fixture.h"
#include "support/modal_driver.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::agc_setting;

constexpr unsigned kBank = 256;  // the AGC/IR bank, alone in the chain

// Several bytes are packed. FD is both top flags plus 3d for AGC_MAX; 41 is VAD mode 01, mute off
// and 01 for AGC_TAX. The two hold values are ten bits wide: 03 and 08 are their low bytes, and
// their top two bits sit at the bottom of FC and 5C, whose upper six bits are the gains 3f and 17.
const std::vector<std::uint8_t> kDefaultAgcBytes{0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33};

// The boxes and edits in the order the dialog shows them.
const int kBoxes[] = {kAgcEnMode, kAgcMaxMode, kAgcAdGainMode, kAgcAdGainBoost, kVadMode1, kVadMode0, kVadMuteMode};
// Shown() collects the texts in this order and the mask test turns an ID into an index here, so
// the expected lists have to change along with it.
const int kEdits[] = {kAgcMax, kAgcErr, kAgcVad, kAgcTax, kAgcGainMax, kAgcGainDef,
                      kAgcHoldMax, kAgcHoldMin, kAgcActUpStep, kAgcActDnStep, kAgcAdcGain};

// Works the dialog from the main window as a user would: SetUp() adds the bank, Open() runs a
// script inside the dialog, and the outcome is read from the image or by opening the dialog a
// second time with Shown().
class AgcSettingTest : public WindowFixture {
protected:
    void SetUp() override
    {
        Start();
        PageControl<QCheckBox>(kAgcIrOptionPage, ids::agc_ir::kBankExisted)->click();
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on to read
        // offset 256 of an image without the bank.
        ASSERT_TRUE(dlg->model().AgcIrBankPresent());
    }

    // Opens the dialog from its page button and runs the script on it.
    ModalRun Open(const std::function<void(AgcSettingDialog&)>& script)
    {
        // The script goes in along with the click because the dialog is modal. Every script in
        // these tests also ends the dialog, by OK, Cancel, close() or reject().
        const ModalRun run = DriveModal<AgcSettingDialog>(
            [&] { PageControl<QPushButton>(kAgcIrOptionPage, ids::agc_ir::kAgcSetting)->click(); }, script);
        EXPECT_TRUE(run.found);
        return run;
    }

    static QLineEdit* editOf(AgcSettingDialog& d, int id) { return findControl<QLineEdit>(&d, id); }
    static QCheckBox* Box(AgcSettingDialog& d, int id) { return findControl<QCheckBox>(&d, id); }
    // Sends key events instead of calling setText(), so the edit's own limits apply. The old text
    // has to go first: at its maximum length a QLineEdit takes no more characters. An empty text
    // just leaves the edit cleared.
    static void Type(AgcSettingDialog& d, int id, const QString& text)
    {
        editOf(d, id)->selectAll();
        editOf(d, id)->del();
        QTest::keyClicks(editOf(d, id), text);
    }
    static void Ok(AgcSettingDialog& d) { findControl<QPushButton>(&d, kOk)->click(); }

    std::vector<std::uint8_t> AgcBytes() { return {Image().begin() + kBank, Image().begin() + kBank + 11}; }

    // What the dialog shows: the boxes' states and the edits' texts.
    std::pair<std::vector<bool>, QStringList> Shown()
    {
        std::pair<std::vector<bool>, QStringList> shown;
        Open([&](AgcSettingDialog& d) {
            for (int id : kBoxes)
                shown.first.push_back(Box(d, id)->isChecked());
            for (int id : kEdits)
                shown.second << editOf(d, id)->text();
            // Rejecting ends the dialog without storing, so a look at it leaves the image alone
            // for the comparisons that follow.
            d.reject();
        });
        return shown;
    }
};

TEST_F(AgcSettingTest, ShowsTheDefaultsOfAFreshBankAndOkWritesThemBack)
{
    const auto [boxes, edits] = Shown();
    EXPECT_EQ(boxes, (std::vector<bool>{true, true, false, true, false, true, false}));
    EXPECT_EQ(edits, (QStringList{"3d", "06", "33", "01", "3f", "17", "003", "008", "0b", "07", "33"}));

    const RomImageBytes before = Image();
    const ModalRun run = Open([](AgcSettingDialog& d) { Ok(d); });
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(AgcBytes(), kDefaultAgcBytes);
    EXPECT_EQ(Image(), before);
}

TEST_F(AgcSettingTest, ControlsCarryTheirCaptionsLimitsAndNames)
{
    Open([](AgcSettingDialog& d) {
        const std::pair<int, const char*> captions[] = {
            {kAgcEnMode, "AGC_EN_MODE"}, {kAgcMaxMode, "AGC_MAX_MODE"}, {kAgcAdGainMode, "AGC_AD_GAIN_MODE"},
            {kAgcAdGainBoost, "AGC_AD_GAIN_BOOST"}, {kVadMode1, "VAD MODE[1]"}, {kVadMode0, "VAD MODE[0]"},
            {kVadMuteMode, "VAD_MUTE_MODE"}, {kOk, "OK"}, {kCancel, "Cancel"}};
        for (const auto& [id, caption] : captions)
            EXPECT_EQ(findControl<QAbstractButton>(&d, id)->text(), caption) << id;
        // The limit follows from the field's width: the two hold values have ten bits and need
        // three hex digits, up to 3ff, while two digits are enough for the others.
        const std::tuple<int, const char*, int> edits[] = {
            {kAgcMax, "AGC_MAX", 2}, {kAgcErr, "AGC_ERR", 2}, {kAgcVad, "AGC_VAD", 2}, {kAgcTax, "AGC_TAX", 2},
            {kAgcGainMax, "AGC_GAIN_MAX", 2}, {kAgcGainDef, "AGC_GAIN_DEF", 2}, {kAgcHoldMax, "AGC_HOLD_MAX", 3},
            {kAgcHoldMin, "AGC_HOLD_MIN", 3}, {kAgcActUpStep, "AGC_ACT_UP_STEP", 2},
            {kAgcActDnStep, "AGC_ACT_DN_STEP", 2}, {kAgcAdcGain, "AGC_ADC_GAIN", 2}};
        for (const auto& [id, name, limit] : edits) {
            EXPECT_EQ(editOf(d, id)->accessibleName(), name);
            EXPECT_EQ(editOf(d, id)->maxLength(), limit) << name;
            EXPECT_TRUE(editOf(d, id)->alignment() & Qt::AlignHCenter) << name;
        }
        for (int id : kBoxes)
            EXPECT_FALSE(Box(d, id)->accessibleName().isEmpty()) << id;
        d.reject();
    });
}

// Values wider than their field keep their low bits; a character that is no
// hex digit counts as 0, without a message.
struct MaskCase {
    int id;
    const char* typed;
    const char* reopened;
    std::vector<std::pair<unsigned, std::uint8_t>> bytes;  // bank bytes that change, and to what
};
// GoogleTest finds this by argument-dependent lookup and prints the parameter with it; without it
// a failure would show raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.id << " " << c.typed; }

class AgcMaskTest : public AgcSettingTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(AgcMaskTest, OkStoresTheFieldsBitsAndReopeningShowsThem)
{
    const MaskCase c = GetParam();
    const RomImageBytes before = Image();
    Open([&](AgcSettingDialog& d) {
        Type(d, c.id, c.typed);
        Ok(d);
    });
    // Starts from the old image and changes just the listed bytes. AGC_GAIN_MAX typed as c1 keeps
    // 01, and 01 shifted left by two gives 04 in byte 5, where the low two bits still belong to
    // AGC_HOLD_MAX.
    RomImageBytes expected = before;
    for (const auto& [byte, value] : c.bytes)
        expected[kBank + byte] = value;
    EXPECT_EQ(Image(), expected);
    EXPECT_TRUE(services.boxes.empty());
    const auto edits = Shown().second;
    const auto at = std::find(std::begin(kEdits), std::end(kEdits), c.id) - std::begin(kEdits);
    EXPECT_EQ(edits[at], c.reopened);
}

// The defaults are FD 46 33 41 03 FC 08 5C 0B 07 33.
INSTANTIATE_TEST_SUITE_P(Fields, AgcMaskTest, ::testing::Values(
    MaskCase{kAgcMax, "ff", "3f", {{0, 0xFF}}},
    MaskCase{kAgcErr, "ff", "3f", {{1, 0x7F}}},
    MaskCase{kAgcGainMax, "c1", "01", {{5, 0x04}}},
    MaskCase{kAgcGainDef, "ff", "3f", {{7, 0xFC}}},
    MaskCase{kAgcTax, "ff", "1f", {{3, 0x5F}}},
    MaskCase{kAgcHoldMax, "fff", "3ff", {{4, 0xFF}, {5, 0xFF}}},
    MaskCase{kAgcHoldMin, "2f0", "2f0", {{6, 0xF0}, {7, 0x5E}}},
    MaskCase{kAgcVad, "1g", "10", {{2, 0x10}}},
    MaskCase{kAgcAdcGain, "ff", "3f", {{10, 0x3F}}},
    MaskCase{kAgcActDnStep, "", "00", {{9, 0x00}}}));

struct VadCase {
    bool mode1, mode0;
    std::uint8_t byte3Top;  // bits 6-7 of bank byte 3
};
void PrintTo(const VadCase& c, std::ostream* os) { *os << c.mode1 << c.mode0; }

class AgcVadTest : public AgcSettingTest, public ::testing::WithParamInterface<VadCase> {};

TEST_P(AgcVadTest, TheTwoVadBoxesAreTheTwoBitsOfVadMode)
{
    Open([&](AgcSettingDialog& d) {
        Box(d, kVadMode1)->setChecked(GetParam().mode1);
        Box(d, kVadMode0)->setChecked(GetParam().mode0);
        Ok(d);
    });
    // Box 1 is bit 7 and box 0 is bit 6: with just box 1 ticked the masked byte is 0x80, and
    // shifted right by six that is VadMode 2.
    EXPECT_EQ(Image()[kBank + 3] & 0xC0, GetParam().byte3Top);
    EXPECT_EQ(Image()[kBank + 3] & 0x3F, 0x01);  // mute mode and AGC_TAX as they were
    AgcSetting setting;
    dlg->model().DecodeAgcSetting(setting);
    EXPECT_EQ(setting.VadMode, GetParam().byte3Top >> 6);
}

INSTANTIATE_TEST_SUITE_P(Bits, AgcVadTest,
                         ::testing::Values(VadCase{false, false, 0x00}, VadCase{false, true, 0x40},
                                           VadCase{true, false, 0x80}, VadCase{true, true, 0xC0}));

TEST_F(AgcSettingTest, FlagsFollowTheirBoxes)
{
    Open([](AgcSettingDialog& d) {
        Box(d, kAgcEnMode)->setChecked(false);
        Box(d, kAgcAdGainMode)->setChecked(true);
        Box(d, kVadMuteMode)->setChecked(true);
        Ok(d);
    });
    // Each flag changes one bit of its default byte: FD without bit 7 is 7D, 46 with bit 7 is C6,
    // 41 with bit 5 is 61.
    EXPECT_EQ(Image()[kBank + 0], 0x7D);
    EXPECT_EQ(Image()[kBank + 1], 0xC6);
    EXPECT_EQ(Image()[kBank + 3], 0x61);
}

TEST_F(AgcSettingTest, ALoadedAdcGainShowsWholeAndIsStoredInSixBits)
{
    // Written straight into the image, past the dialog, as the dialog itself stores six bits at
    // most. C5 has bits 7 and 6 set, and OK keeps C5 & 3F = 05.
    Image()[kBank + 10] = 0xC5;
    EXPECT_EQ(Shown().second.back(), "c5");
    Open([](AgcSettingDialog& d) { Ok(d); });
    EXPECT_EQ(Image()[kBank + 10], 0x05);
}

TEST_F(AgcSettingTest, TheDumpFollowsOk)
{
    Open([](AgcSettingDialog& d) {
        Type(d, kAgcActUpStep, "a7");
        Ok(d);
    });
    const QString dump = PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText();
    EXPECT_TRUE(dump.contains("0100  fd 46 33 41 03 fc 08 5c a7 07 33 ")) << dump.toStdString();
}

// Cancel, the close box, Enter and Escape store nothing; Enter and Escape
// do not even end the dialog.
enum class Ending { CancelButton, CloseBox, EnterThenCancel, EscapeThenCancel };
void PrintTo(Ending e, std::ostream* os) { *os << int(e); }

class AgcEndingTest : public AgcSettingTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(AgcEndingTest, NothingIsStored)
{
    const RomImageBytes before = Image();
    bool openAfterKey = false;
    const ModalRun run = Open([&](AgcSettingDialog& d) {
        // Both edits differ from the defaults, so a wrongful store would show: byte 0 would go
        // from FD to 81.
        Type(d, kAgcMax, "01");
        Box(d, kAgcMaxMode)->setChecked(false);
        switch (GetParam()) {
        // These first two endings close the dialog at once and return, so openAfterKey stays false
        // for them and is checked for the key endings alone.
        case Ending::CancelButton: findControl<QPushButton>(&d, kCancel)->click(); return;
        case Ending::CloseBox: d.close(); return;
        case Ending::EnterThenCancel: QTest::keyClick(editOf(d, kAgcMax), Qt::Key_Return); break;
        case Ending::EscapeThenCancel: QTest::keyClick(editOf(d, kAgcMax), Qt::Key_Escape); break;
        }
        openAfterKey = d.isVisible();
        // Enter on the focused OK button is tried too: even there the key must not accept the
        // dialog.
        findControl<QPushButton>(&d, kOk)->setFocus();
        QTest::keyClick(findControl<QPushButton>(&d, kOk), Qt::Key_Enter);
        openAfterKey = openAfterKey && d.isVisible();
        findControl<QPushButton>(&d, kCancel)->click();
    });
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.result, QDialog::Rejected);
    if (GetParam() == Ending::EnterThenCancel || GetParam() == Ending::EscapeThenCancel) {
        EXPECT_TRUE(openAfterKey);
    }
    EXPECT_EQ(Image(), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, AgcEndingTest,
                         ::testing::Values(Ending::CancelButton, Ending::CloseBox, Ending::EnterThenCancel,
                                           Ending::EscapeThenCancel));

}  // namespace
