// SPDX-License-Identifier: MIT
#include "pages/agc_setting_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "image/defaults.h"
#include "image/image_model.h"
#include "pages/control_ids.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::agc_setting;

// Of the bits of VadMode only these two have a check box. A stored 0x02 checks VAD MODE[1] and
// leaves VAD MODE[0] clear.
constexpr std::uint8_t kVadBit1 = 0x02, kVadBit0 = 0x01;  // of VadMode

}  // namespace

// The order matters: initControls connects the buttons and fills the boxes and edits through
// pointers that are null until buildControls has set them.
AgcSettingDialog::AgcSettingDialog(PageContext& context) : ModalDialog(context)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void AgcSettingDialog::buildControls()
{
    const int width2 = EditWidthFor(this, 3);
    // Captions are taken as plain text without tr(), so the register names read the same in every
    // language; only OK and Cancel are translated.
    auto checkBox = [&](int id, const char* caption) { return numbered(new QCheckBox(caption, this), id, caption); };
    // The label, then the edit with its "h", into two cells of a grid row.
    auto field = [&](QGridLayout* grid, int row, int column, int id, const char* label, int limit) {
        // The limit is the number of hex digits, and it has to agree with the digit count
        // showSetting passes to HexText for the same edit.
        QLineEdit* edit = NewHexEdit(this, id, limit, AccessibleText(label));
        // Two-digit and three-digit edits get the same width, so they line up in their column.
        edit->setFixedWidth(width2);
        grid->addWidget(NewLabel(this, label, edit), row, column, Qt::AlignRight);
        auto* cell = new QHBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(inReadingOrder(edit));
        cell->addWidget(NewHexSuffix(this));
        cell->addStretch(1);
        // A field takes two grid columns, the label in the given one and the edit with its suffix
        // in the next. A field placed at column 2 therefore also fills column 3.
        grid->addLayout(cell, row, column + 1);
        return edit;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    // The switches, each row closed by its value.
    auto* top = new QGridLayout;
    top->setHorizontalSpacing(14);
    // The assignment inside the call keeps the pointer while the box goes into the grid. Every
    // member of boxes_ and edits_ must be set this way, as showSetting and onOkClicked use them
    // without a null check.
    top->addWidget(boxes_.agcEnMode = checkBox(kAgcEnMode, "AGC_EN_MODE"), 0, 0);
    top->addWidget(boxes_.agcMaxMode = checkBox(kAgcMaxMode, "AGC_MAX_MODE"), 0, 1);
    edits_.agcMax = field(top, 0, 2, kAgcMax, "AGC_MAX:", 2);
    top->addWidget(boxes_.agcAdGainMode = checkBox(kAgcAdGainMode, "AGC_AD_GAIN_MODE"), 1, 0);
    top->addWidget(boxes_.agcAdGainBoost = checkBox(kAgcAdGainBoost, "AGC_AD_GAIN_BOOST"), 1, 1);
    edits_.agcErr = field(top, 1, 2, kAgcErr, "AGC_ERR:", 2);
    top->addWidget(boxes_.vadMode1 = checkBox(kVadMode1, "VAD MODE[1]"), 2, 0);
    top->addWidget(boxes_.vadMuteMode = checkBox(kVadMuteMode, "VAD_MUTE_MODE"), 2, 1);
    edits_.agcVad = field(top, 2, 2, kAgcVad, "AGC_VAD:", 2);
    top->addWidget(boxes_.vadMode0 = checkBox(kVadMode0, "VAD MODE[0]"), 3, 0);
    edits_.agcTax = field(top, 3, 2, kAgcTax, "AGC_TAX:", 2);
    // Column 4 holds nothing and takes the spare width, which keeps the switches and values
    // together on the left.
    top->setColumnStretch(4, 1);
    layout->addLayout(top);

    // The gains and hold times on the left, the steps and the ADC gain on
    // the right, read row by row.
    auto* values = new QGridLayout;
    values->setHorizontalSpacing(6);
    // Column 2 stays empty as a gap between the left fields (columns 0 and 1) and the right ones
    // (columns 3 and 4).
    values->setColumnMinimumWidth(2, 18);
    edits_.agcGainMax = field(values, 0, 0, kAgcGainMax, "AGC_GAIN_MAX:", 2);
    edits_.agcActUpStep = field(values, 0, 3, kAgcActUpStep, "AGC_ACT_UP_STEP:", 2);
    edits_.agcGainDef = field(values, 1, 0, kAgcGainDef, "AGC_GAIN_DEF:", 2);
    edits_.agcActDnStep = field(values, 1, 3, kAgcActDnStep, "AGC_ACT_DN_STEP:", 2);
    edits_.agcHoldMax = field(values, 2, 0, kAgcHoldMax, "AGC_HOLD_MAX:", 3);
    edits_.agcAdcGain = field(values, 2, 3, kAgcAdcGain, "AGC_ADC_GAIN:", 2);
    edits_.agcHoldMin = field(values, 3, 0, kAgcHoldMin, "AGC_HOLD_MIN:", 3);
    values->setColumnStretch(5, 1);
    layout->addLayout(values);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = newButton(kOk, tr("OK"));
    cancel_ = newButton(kCancel, tr("Cancel"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    chainTabOrder();
}

void AgcSettingDialog::initControls()
{
    connect(ok_, &QPushButton::clicked, this, &AgcSettingDialog::onOkClicked);
    connect(cancel_, &QPushButton::clicked, this, &AgcSettingDialog::onCancelClicked);
    // The page opens the dialog only while the bank exists; a bank beyond the
    // end of the EEPROM is shown as absent.
    const ImageModel& model = pageContext().model();
    // The decoder runs only when the bank is inside the EEPROM. If it reports failure, the
    // defaults replace the whole record, including anything it may have filled in.
    if (!model.AgcIrBankInRom() || !model.DecodeAgcSetting(setting_))
        setting_ = DefaultAgcSetting;
    showSetting();
}

// Any nonzero flag shows as checked, and onOkClicked stores a checked box as 1, so a flag of
// another nonzero value becomes 1 on OK.
void AgcSettingDialog::showSetting()
{
    boxes_.agcEnMode->setChecked(setting_.AgcEnMode != 0);
    boxes_.agcAdGainMode->setChecked(setting_.AgcAdGainMode != 0);
    boxes_.vadMode1->setChecked((setting_.VadMode & kVadBit1) != 0);
    boxes_.vadMode0->setChecked((setting_.VadMode & kVadBit0) != 0);
    boxes_.agcMaxMode->setChecked(setting_.AgcMaxMode != 0);
    boxes_.agcAdGainBoost->setChecked(setting_.AgcAdGainBoost != 0);
    boxes_.vadMuteMode->setChecked(setting_.VadMuteMode != 0);

    SetEditText(edits_.agcMax, HexText(setting_.AgcMax, 2));
    SetEditText(edits_.agcErr, HexText(setting_.AgcErr, 2));
    SetEditText(edits_.agcVad, HexText(setting_.AgcVad, 2));
    SetEditText(edits_.agcTax, HexText(setting_.AgcTax, 2));
    SetEditText(edits_.agcGainMax, HexText(setting_.AgcGainMax, 2));
    SetEditText(edits_.agcGainDef, HexText(setting_.AgcGainDef, 2));
    SetEditText(edits_.agcHoldMax, HexText(setting_.AgcHoldMax, 3));
    SetEditText(edits_.agcHoldMin, HexText(setting_.AgcHoldMin, 3));
    SetEditText(edits_.agcActUpStep, HexText(setting_.AgcActUpStep, 2));
    SetEditText(edits_.agcActDnStep, HexText(setting_.AgcActDnStep, 2));
    SetEditText(edits_.agcAdcGain, HexText(setting_.AgcAdcGain, 2));
}

// Edits stay in the controls until this point; nothing is written to the record or the image while
// the user types.
void AgcSettingDialog::onOkClicked()
{
    auto flag = [](const QCheckBox* box) { return std::int32_t(box->isChecked() ? 1 : 0); };
    setting_.AgcEnMode = flag(boxes_.agcEnMode);
    setting_.AgcMaxMode = flag(boxes_.agcMaxMode);
    setting_.AgcAdGainMode = flag(boxes_.agcAdGainMode);
    setting_.AgcAdGainBoost = flag(boxes_.agcAdGainBoost);
    setting_.VadMuteMode = flag(boxes_.vadMuteMode);
    auto setBit = [this](std::uint8_t bit, bool on) {
        // Only the given bit changes: with VadMode 0x03 and VAD MODE[1] unchecked, 0x03 & ~0x02
        // gives 0x01. The cast is needed because the operators work on int.
        setting_.VadMode = static_cast<std::uint8_t>(on ? setting_.VadMode | bit : setting_.VadMode & ~bit);
    };
    setBit(kVadBit1, boxes_.vadMode1->isChecked());
    setBit(kVadBit0, boxes_.vadMode0->isChecked());

    // No check: a character that is no hex digit counts as 0.
    auto byte = [](QLineEdit* edit) { return static_cast<std::uint8_t>(GetHexFieldValue(edit)); };
    // The hold times have three digits, up to 0xFFF, and need 16 bits: 0x12C passed through the
    // byte helper would end as 0x2C.
    auto word = [](QLineEdit* edit) { return static_cast<std::uint16_t>(GetHexFieldValue(edit)); };
    setting_.AgcMax = byte(edits_.agcMax);
    setting_.AgcErr = byte(edits_.agcErr);
    setting_.AgcVad = byte(edits_.agcVad);
    setting_.AgcTax = byte(edits_.agcTax);
    setting_.AgcGainMax = byte(edits_.agcGainMax);
    setting_.AgcGainDef = byte(edits_.agcGainDef);
    setting_.AgcHoldMax = word(edits_.agcHoldMax);
    setting_.AgcHoldMin = word(edits_.agcHoldMin);
    setting_.AgcActUpStep = byte(edits_.agcActUpStep);
    setting_.AgcActDnStep = byte(edits_.agcActDnStep);
    setting_.AgcAdcGain = byte(edits_.agcAdcGain);

    // The encoder cuts each value to its field; the dump follows the bytes.
    ImageModel& model = pageContext().model();
    // Without a bank inside the EEPROM the values reach only this dialog's record, yet the dialog
    // still closes as accepted.
    if (model.AgcIrBankInRom())
        model.EncodeAgcSetting(setting_);
    accept();
}

}  // namespace pelmora
