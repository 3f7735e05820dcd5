// SPDX-License-Identifier: MIT
// The window works with the keyboard alone and with a screen reader: on every
// page, in the main window's strip and in every dialog, Tab reaches each
// control that can take focus, in reading order, and each carries a name.
#include <QAbstractButton>
#include <QComboBox>
#include <QTabBar>

#include <algorithm>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "support/window_fixture.h"
#include "support/modal_driver.h"
#include "support/page_checks.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using Stops = std::vector<std::pair<int, std::string>>;

// Every control under `root` that Tab could stop on, whether or not the
// chain reaches it.
std::vector<QWidget*> FocusableControls(QWidget* root)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root))
            controls.push_back(w);
    return controls;
}

// The chain holds every such control once, and each has a name.
void ExpectCompleteAndNamed(QWidget* root, const std::string& where)
{
    std::vector<QWidget*> chain = TabChain(root);
    std::vector<QWidget*> all = FocusableControls(root);
    EXPECT_FALSE(chain.empty()) << where;
    for (QWidget* w : all)
        EXPECT_NE(std::find(chain.begin(), chain.end(), w), chain.end())
            << where << ": Tab never reaches control " << ControlId(w) << " (" << w->metaObject()->className() << ")";
    for (QWidget* w : chain)
        EXPECT_FALSE(w->accessibleName().trimmed().isEmpty())
            << where << ": control " << ControlId(w) << " (" << w->metaObject()->className() << ") has no name";
}

class TabChainTest : public WindowFixture {
protected:
    // A 24C16 with two I2C banks, the AGC/IR bank and an EQ bank, so that
    // every page has all of its controls enabled and its lists filled.
    void SetUp() override
    {
        Start("[SETTING]\nI2CTypeIndex=3\n");
        ImageModel& model = dlg->model();
        ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
        ASSERT_EQ(model.AddI2cBank(nullptr, DefaultI2cInitBank), 0);
        ASSERT_TRUE(model.AgcIrBankPresent());
        ASSERT_EQ(model.AddEqSlot(nullptr, DefaultEqBank), 0);
        dlg->refreshPages();
        ASSERT_TRUE(services.boxes.empty());
    }
    QWidget* page(int index) { return dlg->pageHost().page(index); }
};

TEST_F(TabChainTest, EveryPageIsCompleteAndNamed)
{
    for (int index = 0; index < kPageCount; ++index) {
        ASSERT_NE(page(index), nullptr) << index;
        ExpectCompleteAndNamed(page(index), PageHost::caption(index));
    }
}

TEST_F(TabChainTest, GenericGoesDownEachColumnFromLeftToRight)
{
    using namespace ids::generic;
    const Stops expected{
        {kProductStringControl, "Product String Control"}, {kSerialNumberControl, "Serial Number Control"},
        {kManufacturerStringControl, "Manufacturer String Control"}, {kSelectorUnit, "Selector Unit"},
        {kMicBoostControl, "MIC Boost Control"}, {kMicBoostDefault, "MIC Boost default"},
        {kAdcHpfR, "R Channel"}, {kAdcHpfL, "L Channel"},
        {kVid, "VID"}, {kPid, "PID"}, {kSerialNumber, "Serial Number"}, {kProductString, "Product String"},
        {kManufacturerString, "Manufacturer String"}, {kUserDefineInfo, "User Define Information"},
        {kI2cAddress, "I2C Address"}, {kEqBankIndex, "EQ Bank Index"},
        {kPlayVolume, "Play Volume Default"}, {kRecordVolume, "Record Volume Default"},
        {kMixerVolume, "Mixer Volume Default"}, {kGain0, "Gain0"}, {kGain1, "Gain1"}};
    EXPECT_EQ(TabStops(page(kGenericPage)), expected);
}

TEST_F(TabChainTest, ShowWriteRomGoesFromTheDumpAlongItsRow)
{
    using namespace ids::write_rom;
    // The device IDs take part only when the target is the EEPROM.
    EXPECT_EQ(TabStops(page(kWriteRomPage)), (Stops{{kDump, "ROM Dump"}, {kWriteTo, "Write To"}, {kWrite, "Write"}}));
    ChooseItem(findControl<QComboBox>(page(kWriteRomPage), kWriteTo), 2);
    const Stops expected{{kDump, "ROM Dump"}, {kWriteTo, "Write To"}, {kPid, "PID"}, {kVid, "VID"}, {kWrite, "Write"}};
    EXPECT_EQ(TabStops(page(kWriteRomPage)), expected);
}

// The strip above the pages, row by row, then the tab strip, then the page.
TEST_F(TabChainTest, MainStripGoesRowByRowThenToThePages)
{
    using namespace ids::main;
    QWidget* central = dlg->centralWidget();
    const std::vector<QWidget*> chain = TabChain(central);
    const Stops strip{{kLoadRom, "Load Rom"}, {kFilePath, "File Path"}, {kI2cSelect, "I2C Select"},
                      {kReadPid, "PID"}, {kReadVid, "VID"}};
    const Stops stops = TabStops(central);
    ASSERT_GT(stops.size(), strip.size() + 1);
    EXPECT_EQ(Stops(stops.begin(), stops.begin() + static_cast<long>(strip.size())), strip);
    QTabBar* tabs = dlg->pageHost().tabStrip();
    EXPECT_EQ(chain[strip.size()], tabs);
    // The tab strip's own scroll arrows aside, the shown page comes next.
    auto next = std::find_if(chain.begin() + static_cast<long>(strip.size()) + 1, chain.end(),
                             [tabs](QWidget* w) { return !tabs->isAncestorOf(w); });
    ASSERT_NE(next, chain.end());
    EXPECT_TRUE(page(kGenericPage)->isAncestorOf(*next)) << (*next)->metaObject()->className();
}

TEST_F(TabChainTest, EveryDialogIsCompleteAndNamed)
{
    using namespace ids::agc_ir;
    QWidget* page = this->page(kAgcIrOptionPage);
    const struct {
        int mode;  // 0: none needed
        int button;
        const char* name;
    } dialogs[] = {{0, kAgcSetting, "AGC Setting"}, {kMode0, k24Key, "24 Key"}, {kMode1, k16Key, "16 Key"},
                   {kMode3, k8Key, "8 Key"}};
    for (const auto& d : dialogs) {
        if (d.mode != 0)
            findControl<QAbstractButton>(page, d.mode)->click();
        auto* button = findControl<QAbstractButton>(page, d.button);
        ASSERT_TRUE(button->isEnabled()) << d.name;
        const ModalRun run = DriveModal<QDialog>([&] { button->click(); },
                                                 [&](QDialog& dialog) { ExpectCompleteAndNamed(&dialog, d.name); });
        EXPECT_TRUE(run.found) << d.name;
    }
}

}  // namespace
