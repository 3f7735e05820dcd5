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

constexpr std::uint8_t kVadBit1 = 0x02, kVadBit0 = 0x01;  // of VadMode

}  // namespace

AgcSettingDialog::AgcSettingDialog(PageContext& context) : ModalDialog(context)
{
    BuildControls();
    DiscardEnterAndEscape();
    initControls();
}

void AgcSettingDialog::BuildControls()
{
    QList<QWidget*> readingOrder;
    const int width2 = EditWidthFor(this, 3);
    auto checkBox = [&](int id, const char* caption) {
        auto* box = new QCheckBox(caption, this);
        SetControlId(box, id);
        box->setAccessibleName(caption);
        readingOrder << box;
        return box;
    };
    // The label, then the edit with its "h", into two cells of a grid row.
    auto field = [&](QGridLayout* grid, int row, int column, int id, const char* label, int limit) {
        QLineEdit* edit = NewHexEdit(this, id, limit, AccessibleText(label));
        edit->setFixedWidth(width2);
        grid->addWidget(NewLabel(this, label, edit), row, column, Qt::AlignRight);
        auto* cell = new QHBoxLayout;
        cell->setSpacing(4);
        cell->addWidget(edit);
        cell->addWidget(NewHexSuffix(this));
        cell->addStretch(1);
        grid->addLayout(cell, row, column + 1);
        readingOrder << edit;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    // The switches, each row closed by its value.
    auto* top = new QGridLayout;
    top->setHorizontalSpacing(14);
    top->addWidget(checkBox(kAgcEnMode, "AGC_EN_MODE"), 0, 0);
    top->addWidget(checkBox(kAgcMaxMode, "AGC_MAX_MODE"), 0, 1);
    field(top, 0, 2, kAgcMax, "AGC_MAX:", 2);
    top->addWidget(checkBox(kAgcAdGainMode, "AGC_AD_GAIN_MODE"), 1, 0);
    top->addWidget(checkBox(kAgcAdGainBoost, "AGC_AD_GAIN_BOOST"), 1, 1);
    field(top, 1, 2, kAgcErr, "AGC_ERR:", 2);
    top->addWidget(checkBox(kVadMode1, "VAD MODE[1]"), 2, 0);
    top->addWidget(checkBox(kVadMuteMode, "VAD_MUTE_MODE"), 2, 1);
    field(top, 2, 2, kAgcVad, "AGC_VAD:", 2);
    top->addWidget(checkBox(kVadMode0, "VAD MODE[0]"), 3, 0);
    field(top, 3, 2, kAgcTax, "AGC_TAX:", 2);
    top->setColumnStretch(4, 1);
    layout->addLayout(top);

    // The gains and hold times on the left, the steps and the ADC gain on
    // the right, read row by row.
    auto* values = new QGridLayout;
    values->setHorizontalSpacing(6);
    values->setColumnMinimumWidth(2, 18);
    field(values, 0, 0, kAgcGainMax, "AGC_GAIN_MAX:", 2);
    field(values, 0, 3, kAgcActUpStep, "AGC_ACT_UP_STEP:", 2);
    field(values, 1, 0, kAgcGainDef, "AGC_GAIN_DEF:", 2);
    field(values, 1, 3, kAgcActDnStep, "AGC_ACT_DN_STEP:", 2);
    field(values, 2, 0, kAgcHoldMax, "AGC_HOLD_MAX:", 3);
    field(values, 2, 3, kAgcAdcGain, "AGC_ADC_GAIN:", 2);
    field(values, 3, 0, kAgcHoldMin, "AGC_HOLD_MIN:", 3);
    values->setColumnStretch(5, 1);
    layout->addLayout(values);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = NewButton(kOk, "OK");
    QPushButton* cancel = NewButton(kCancel, "Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    readingOrder << ok << cancel;
    layout->addLayout(buttons);

    for (int i = 1; i < readingOrder.size(); ++i)
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
}

void AgcSettingDialog::initControls()
{
    connect(findControl<QPushButton>(this, kOk), &QPushButton::clicked, this, &AgcSettingDialog::onOkClicked);
    connect(findControl<QPushButton>(this, kCancel), &QPushButton::clicked, this,
            &AgcSettingDialog::onCancelClicked);
    // The page opens the dialog only while the bank exists; a bank beyond the
    // end of the EEPROM is shown as absent.
    const ImageModel& model = Context().Model();
    if (!model.AgcIrBankInRom() || !model.DecodeAgcSetting(setting_))
        setting_ = DefaultAgcSetting;
    ShowSetting();
}

QCheckBox* AgcSettingDialog::Box(int id) { return findControl<QCheckBox>(this, id); }
QLineEdit* AgcSettingDialog::Edit(int id) { return findControl<QLineEdit>(this, id); }

void AgcSettingDialog::ShowSetting()
{
    Box(kAgcEnMode)->setChecked(setting_.AgcEnMode != 0);
    Box(kAgcAdGainMode)->setChecked(setting_.AgcAdGainMode != 0);
    Box(kVadMode1)->setChecked((setting_.VadMode & kVadBit1) != 0);
    Box(kVadMode0)->setChecked((setting_.VadMode & kVadBit0) != 0);
    Box(kAgcMaxMode)->setChecked(setting_.AgcMaxMode != 0);
    Box(kAgcAdGainBoost)->setChecked(setting_.AgcAdGainBoost != 0);
    Box(kVadMuteMode)->setChecked(setting_.VadMuteMode != 0);

    SetEditText(Edit(kAgcMax), HexText(setting_.AgcMax, 2));
    SetEditText(Edit(kAgcErr), HexText(setting_.AgcErr, 2));
    SetEditText(Edit(kAgcVad), HexText(setting_.AgcVad, 2));
    SetEditText(Edit(kAgcTax), HexText(setting_.AgcTax, 2));
    SetEditText(Edit(kAgcGainMax), HexText(setting_.AgcGainMax, 2));
    SetEditText(Edit(kAgcGainDef), HexText(setting_.AgcGainDef, 2));
    SetEditText(Edit(kAgcHoldMax), HexText(setting_.AgcHoldMax, 3));
    SetEditText(Edit(kAgcHoldMin), HexText(setting_.AgcHoldMin, 3));
    SetEditText(Edit(kAgcActUpStep), HexText(setting_.AgcActUpStep, 2));
    SetEditText(Edit(kAgcActDnStep), HexText(setting_.AgcActDnStep, 2));
    SetEditText(Edit(kAgcAdcGain), HexText(setting_.AgcAdcGain, 2));
}

void AgcSettingDialog::onOkClicked()
{
    auto flag = [this](int id) { return std::int32_t(Box(id)->isChecked() ? 1 : 0); };
    setting_.AgcEnMode = flag(kAgcEnMode);
    setting_.AgcMaxMode = flag(kAgcMaxMode);
    setting_.AgcAdGainMode = flag(kAgcAdGainMode);
    setting_.AgcAdGainBoost = flag(kAgcAdGainBoost);
    setting_.VadMuteMode = flag(kVadMuteMode);
    auto setBit = [this](std::uint8_t bit, bool on) {
        setting_.VadMode = static_cast<std::uint8_t>(on ? setting_.VadMode | bit : setting_.VadMode & ~bit);
    };
    setBit(kVadBit1, Box(kVadMode1)->isChecked());
    setBit(kVadBit0, Box(kVadMode0)->isChecked());

    // No check: a character that is no hex digit counts as 0.
    auto byte = [this](int id) { return static_cast<std::uint8_t>(GetHexFieldValue(Edit(id))); };
    auto word = [this](int id) { return static_cast<std::uint16_t>(GetHexFieldValue(Edit(id))); };
    setting_.AgcMax = byte(kAgcMax);
    setting_.AgcErr = byte(kAgcErr);
    setting_.AgcVad = byte(kAgcVad);
    setting_.AgcTax = byte(kAgcTax);
    setting_.AgcGainMax = byte(kAgcGainMax);
    setting_.AgcGainDef = byte(kAgcGainDef);
    setting_.AgcHoldMax = word(kAgcHoldMax);
    setting_.AgcHoldMin = word(kAgcHoldMin);
    setting_.AgcActUpStep = byte(kAgcActUpStep);
    setting_.AgcActDnStep = byte(kAgcActDnStep);
    setting_.AgcAdcGain = byte(kAgcAdcGain);

    // The encoder cuts each value to its field; the dump follows the bytes.
    ImageModel& model = Context().Model();
    if (model.AgcIrBankInRom())
        model.EncodeAgcSetting(setting_);
    accept();
}

}  // namespace pelmora
