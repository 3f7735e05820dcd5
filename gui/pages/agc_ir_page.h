// SPDX-License-Identifier: MIT
// The "AGC/IR Option" page: whether the image holds the AGC/IR bank (box
// 1167 adds it with its defaults or removes it), the IR settings and the AGC
// enable bit kept in that bank, and the buttons that open the AGC Setting
// dialog and the key-code dialog of the current IR mode. The page holds one
// AgcIrSetting and writes it into the bank on every change; the model does
// the chain steps, and the page derives its box and enabling from the chain.
#pragma once

#include <array>

#include "image/records.h"
#include "pages/tab_page.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace pelmora {

// The status text after a type change that leaves the AGC/IR bank beyond the
// end of the EEPROM.
inline constexpr const char* kBankBeyondRom = QT_TRANSLATE_NOOP(
    "ShownText", "The AGC/IR bank lies beyond the end of the EEPROM: the page shows the defaults and writes nothing.");

class AgcIrPage : public TabPage {
    Q_OBJECT
public:
    AgcIrPage(PageContext& context, QWidget* parent);

    // The record from the bank, or DefaultAgcIrSetting when the image holds
    // no bank inside the EEPROM. TailCode and ChainEnd keep their defaults.
    void loadAgcIrSetting();
    // Puts the record into the controls; the edits' change handling writes
    // it into the bank again (so a loaded bank's last byte becomes 0xFF).
    void showAgcIrSetting();
    // Every control but box 1167; of the three key buttons only the one of
    // the record's IR mode.
    void enableAgcIrControls(bool enable);

    const AgcIrSetting& setting() const { return setting_; }
    int modeIndex() const { return modeIndex_; }

    // After a load: the record, box 1167 and the enabling follow the image;
    // after an EEPROM type change the record, the controls showing it and the
    // enabling, and the status line says when the bank now lies beyond the
    // EEPROM's end.
    void reloadPage(Reload why) override;
    // ImageObserver: box 1167 and the enabling follow the chain; a bank that
    // has just come in is read.
    void ChainChanged() override;
    // The key codes and the AGC setting are edited in dialogs: their buttons.
    QWidget* editorFor(const FieldDef& field) const override;

public slots:
    void onBankExistedClicked(bool checked);
    void onIrEnableClicked(bool checked);
    void onAgcSetEnableClicked(bool checked);
    void onIrDataModeClicked();
    void onKeys24Clicked();
    void onKeys16Clicked();
    void onKeys8Clicked();
    void onAgcSettingClicked();

private:
    enum Field { kTogNumField, kGpoNumField, kCode0Field, kCode1Field, kFields };

    void buildControls();
    void initControls();
    void onFieldChanged(Field field);
    // The record into the bank, when the bank exists inside the EEPROM.
    void writeSetting();
    // Box 1167: enabled while no I2C initial bank exists, checked while the
    // chain exists.
    void followChainInBox();
    QLineEdit* editOf(Field field) const;

    AgcIrSetting setting_;
    int modeIndex_ = 0;
    bool bankKnown_ = false;    // the record was last read with the bank present
    bool quietShow_ = false;    // showing without writing the bank
    QCheckBox* bankBox_ = nullptr;
    QCheckBox* irEnable_ = nullptr;
    QCheckBox* agcSetEnable_ = nullptr;
    QButtonGroup* modes_ = nullptr;  // the radio buttons by mode index
    std::array<QLineEdit*, kFields> edits_{};
    std::array<QPushButton*, 3> keyButtons_{};  // 24, 16 and 8 keys, by mode index
    QPushButton* agcSetting_ = nullptr;
};

}  // namespace pelmora
