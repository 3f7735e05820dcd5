// SPDX-License-Identifier: MIT
// The "I2C Initial" page: an editor of the I2C initial banks with a working
// copy. Its 32 edits change only the working bank; "Add" appends it as a new
// bank, "Modify" overwrites the selected bank, "Remove" deletes it, and
// selecting a list entry loads that bank into the working copy. The model
// does the image side of every step (the AGC/IR bank that closes the chain,
// the header flag, the EQ bank index); the page follows its chain events.
#pragma once

#include <array>

#include "image/records.h"
#include "pages/tab_page.h"

class QLineEdit;

namespace pelmora {

class I2cInitialPage : public TabPage {
    Q_OBJECT
public:
    I2cInitialPage(PageContext& context, QWidget* parent);

    // The working bank becomes bank 0 of the image (or DefaultI2cInitBank
    // without banks) and the list is rebuilt with entry 0 selected.
    void loadI2cPage();
    // Shows the working bank in the 32 edits.
    void showI2cBank();
    const I2cInitBank& workingBank() const { return bank_; }

    // After a load and after an EEPROM type change alike.
    void reloadPage(Reload why) override;
    // ImageObserver: the list follows the bank count.
    void ChainChanged() override;
    QWidget* editorFor(const FieldDef& field) const override;
    void showBlock(int bank) override;

public slots:
    void onAddClicked();
    void onModifyClicked();
    void onRemoveClicked();
    void onBankSelected();

private:
    static constexpr int kPairs = 15;
    static constexpr int kWriteCycleByte = 30;
    static constexpr int kSlaveByte = 31;

    void buildControls();
    void initControls();
    // The text change of an edit that holds bank byte `byte`.
    void onBankByteChanged(QLineEdit* edit, int byte);

    I2cInitBank bank_{};
    std::array<QLineEdit*, 32> edits_{};  // by bank byte
    BankList banks_;
};

}  // namespace pelmora
