// SPDX-License-Identifier: MIT
// The AGC Setting dialog: the automatic-gain-control parameters in the first
// eleven bytes of the AGC/IR bank (the AgcSetting record). It reads the
// record when it opens and writes the whole record when OK is pressed;
// values wider than their field lose their upper bits, and a character that
// is no hex digit counts as 0.
#pragma once

#include "image/records.h"
#include "pages/modal_dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace pelmora {

class AgcSettingDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit AgcSettingDialog(PageContext& context);

    const AgcSetting& setting() const { return setting_; }

public slots:
    void onOkClicked();

private:
    void buildControls();
    void initControls();
    void showSetting();

    AgcSetting setting_;
    struct Boxes {
        QCheckBox *agcEnMode, *agcMaxMode, *agcAdGainMode, *agcAdGainBoost, *vadMode1, *vadMuteMode, *vadMode0;
    } boxes_{};
    struct Edits {
        QLineEdit *agcMax, *agcErr, *agcVad, *agcTax, *agcGainMax, *agcActUpStep, *agcGainDef, *agcActDnStep,
            *agcHoldMax, *agcAdcGain, *agcHoldMin;
    } edits_{};
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace pelmora
