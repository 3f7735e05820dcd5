// SPDX-License-Identifier: MIT
// The "EQ Gain" page: an editor for one EQ extend bank (five band gains on
// vertical track bars and four switches), the list of the image's EQ banks
// with Add, Modify and Remove, and Synchronize, which mirrors the working
// bank into the chip's EQ registers as it changes. The image changes only
// through Add, Modify and Remove.
#pragma once

#include <array>

#include "device/synchronize.h"
#include "image/records.h"
#include "pages/sync_page.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pelmora {

class TrackBar;

class EqGainPage : public SyncPage<EqSync> {
    Q_OBJECT
public:
    static constexpr int kBands = 5;

    EqGainPage(PageContext& context, QWidget* parent);

    // The working bank.
    const EqBank& Record() const { return record_; }

    // The working bank := bank 0 of the image, or the default bank when
    // there is none; then the list of banks.
    void loadEqPage();
    // Shows the working bank and the Synchronize state.
    void updateControls();
    // After a load and after an EEPROM type change: LoadEqPage, UpdateControls.
    void reloadPage(Reload why) override;
    // ImageObserver: the list follows the number of EQ banks.
    void ChainChanged() override;
    QWidget* editorFor(const FieldDef& field) const override;
    // Selects the list entry of the EQ slot at `position`, if it holds a bank.
    void showBlock(int position) override;

public slots:
    void onResetClicked();
    void onAddClicked();
    void onModifyClicked();
    void onRemoveClicked();
    void onBankSelected();
    void onEqBypassClicked();
    void onThreeDEnableClicked();
    void onThreeDLedEnableClicked();
    void onEqLedEnableClicked();
    void onEqBankEndClicked();
    // Runs on first display, after every move and on every repaint of bar k.
    void onGainDrawn(int band);

protected:
    // Synchronize: the ten gain registers and the switches in one pass.
    void sendRecord() override;

private:
    // The switches of the bank, in the order the page shows them.
    enum Switch { kBypassSwitch, kThreeDSwitch, kThreeDLedSwitch, kEqLedSwitch, kBankEndSwitch, kSwitches };

    void buildControls();
    void initControls();
    // `bit`: the switch's bit of register 0x129.
    void onSwitchClicked(Switch which, std::int32_t& field, std::uint8_t bit);
    // Shows the working bank, then, while synchronising, sends it whole.
    void showAndSend();

    EqBank record_;
    std::array<TrackBar*, kBands> bars_{};
    std::array<QCheckBox*, kSwitches> switches_{};
    QPushButton* reset_ = nullptr;
    std::array<QLabel*, kBands> gainTexts_{};
    std::array<QLabel*, kBands> gainDbs_{};  // the same gains in dB
    BankList banks_;
    bool showing_ = false;  // ShowAndSend sends the bank once, not band by band
};

}  // namespace pelmora
