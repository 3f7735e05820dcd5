// The "EQ Gain" page: an editor for one EQ extend bank (five band gains on
// vertical track bars and four switches), the list of the image's EQ banks
// with Add, Modify and Remove, and Synchronize, which mirrors the working
// bank into the chip's EQ registers as it changes. The image changes only
// through Add, Modify and Remove.
#pragma once

#include <array>

#include "device/synchronize.h"
#include "image/records.h"
#include "pages/tab_page.h"
#include "pages/page_status_line.h"

class QCheckBox;
class QLabel;
class QListWidget;

namespace pelmora {

class TrackBar;

class EqGainPage : public TabPage {
    Q_OBJECT
public:
    static constexpr int kBands = 5;

    EqGainPage(PageContext& context, QWidget* parent);
    // Closes the Synchronize handle, if one is open, without touching the chip.
    ~EqGainPage() override;

    // The working bank.
    const EqBank& Record() const { return record_; }
    bool SyncOn() const { return sync_.IsOpen(); }

    // The working bank := bank 0 of the image, or the default bank when
    // there is none; then the list of banks.
    void LoadEqPage();
    // Shows the working bank and the Synchronize state.
    void UpdateControls();
    // After a load and after an EEPROM type change: LoadEqPage, UpdateControls.
    void ReloadPage(Reload why) override;
    // ImageObserver: the list follows the number of EQ banks.
    void ChainChanged() override;
    QWidget* editorFor(const FieldDef& field) const override;
    // Selects the list entry of the EQ slot at `position`, if it holds a bank.
    void ShowBlock(int position) override;

public slots:
    void onSynchronizeClicked();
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

private:
    void BuildControls();
    void initControls();
    void FillBankList();
    // Adds or drops entries at the end so that the list holds one entry per
    // EQ bank; the selection stays.
    void MatchBankList();
    // The selected list entry, or -1.
    int SelectedBank() const;
    void onSwitchClicked(int id, std::int32_t& field);
    // Shows the working bank, then, while synchronising, sends it whole.
    void ShowAndSend();
    QCheckBox* Box(int id) const;

    EqBank record_;
    PageStatusLine statusLine_;  // some Synchronize failures go there too
    EqSync sync_;
    std::array<TrackBar*, kBands> bars_{};
    std::array<QLabel*, kBands> gainTexts_{};
    QListWidget* bankList_ = nullptr;
    bool showing_ = false;  // ShowAndSend sends the bank once, not band by band
};

}  // namespace pelmora
