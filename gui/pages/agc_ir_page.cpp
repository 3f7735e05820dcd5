// SPDX-License-Identifier: MIT
#include "pages/agc_ir_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "image/defaults.h"
#include "image/field_key.h"
#include "pages/control_ids.h"
#include "pages/agc_setting_dialog.h"
#include "pages/ir_keys_dialog.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::agc_ir;

constexpr int kFieldIds[] = {kGpoTogNum, kGpoNum, kCustomCode0, kCustomCode1};
constexpr int kFieldDigits[] = {1, 1, 2, 2};
constexpr int kModeIds[] = {kMode0, kMode1, kMode3};

// A modal dialog of the page, run until it closes; it changes the image itself.
template <typename Dialog>
void RunDialog(PageContext& context)
{
    Dialog dialog(context);
    dialog.exec();
}

// The radio button of a stored IR mode: mode 3, and any mode the radio
// buttons do not name (2, or more than 3), shows as the 8-key mode.
int ModeIndexOf(std::uint8_t irMode) { return irMode <= 1 ? irMode : 2; }
std::uint8_t IrModeOf(int modeIndex) { return static_cast<std::uint8_t>(modeIndex <= 1 ? modeIndex : 3); }
// The key button (24, 16, 8 keys) of a stored IR mode; -1 for a mode without
// a key-code dialog (2, or more than 3).
int KeyButtonOf(std::uint8_t irMode) { return irMode <= 1 ? irMode : irMode == 3 ? 2 : -1; }

}  // namespace

AgcIrPage::AgcIrPage(PageContext& context, QWidget* parent)
    : TabPage(context, parent), setting_(DefaultAgcIrSetting)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void AgcIrPage::buildControls()
{
    setFont(PageFont());
    auto button = [&](QWidget* parent, int id, const QString& caption) {
        auto* b = numbered(new QPushButton(caption, parent), id, AccessibleText(caption));
        b->setAutoDefault(false);
        return b;
    };
    auto checkBox = [&](QWidget* parent, int id, const QString& caption) {
        return numbered(new QCheckBox(caption, parent), id, AccessibleText(caption));
    };

    auto* page = new QVBoxLayout(this);
    page->setSpacing(10);
    bankBox_ = checkBox(this, kBankExisted, tr("AGC/IR Bank Existed "));
    page->addWidget(bankBox_);

    auto* groups = new QHBoxLayout;
    groups->setSpacing(12);
    auto* ir = new QGroupBox(tr("IR Setting"), this);
    auto* irLayout = new QVBoxLayout(ir);
    irEnable_ = checkBox(ir, kIrEnable, tr("IR Enable"));
    irLayout->addWidget(irEnable_);

    auto* modeAndFields = new QHBoxLayout;
    modeAndFields->setSpacing(16);
    auto* modeGroup = new QGroupBox(tr("IR Data Mode"), ir);
    auto* modeLayout = new QVBoxLayout(modeGroup);
    modes_ = new QButtonGroup(this);
    const QString modeCaptions[] = {tr("24 Key (mode0)"), tr("16 Key (mode1)"), tr(" 8 Key (mode3)")};
    for (int i = 0; i < 3; ++i) {
        auto* radio = numbered(new QRadioButton(modeCaptions[i], modeGroup), kModeIds[i], AccessibleText(modeCaptions[i]));
        modes_->addButton(radio, i);
        modeLayout->addWidget(radio);
    }
    modeLayout->addStretch(1);
    modeAndFields->addWidget(modeGroup);

    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(6);
    fields->setHorizontalSpacing(6);
    // The first two are register names and stay as they are.
    const QString fieldLabels[] = {"NEC_IR_GPO_TOG_NUM:", "NEC_IR_GPO_NUM:", tr("NEC_IR Custom Code0:"),
                                   tr("NEC_IR Custom Code1:")};
    const int editWidth = EditWidthFor(this, 3);
    for (int f = 0; f < kFields; ++f) {
        QLineEdit* edit = NewHexEdit(ir, kFieldIds[f], kFieldDigits[f], AccessibleText(fieldLabels[f]));
        edit->setFixedWidth(editWidth);
        fields->addWidget(NewLabel(ir, fieldLabels[f], edit), f, 0, Qt::AlignRight);
        fields->addWidget(inReadingOrder(edit), f, 1);
        fields->addWidget(NewHexSuffix(ir), f, 2);
        edits_[static_cast<std::size_t>(f)] = edit;
    }
    fields->setRowStretch(kFields, 1);
    modeAndFields->addLayout(fields);
    modeAndFields->addStretch(1);
    irLayout->addLayout(modeAndFields);

    auto* keys = new QHBoxLayout;
    keyButtons_ = {button(ir, k24Key, tr("24 Key")), button(ir, k16Key, tr("16 Key")), button(ir, k8Key, tr("8 Key"))};
    for (QPushButton* key : keyButtons_)
        keys->addWidget(key);
    keys->addStretch(1);
    irLayout->addLayout(keys);
    groups->addWidget(ir);

    auto* agc = new QGroupBox(tr("AGC Setting"), this);
    auto* agcLayout = new QVBoxLayout(agc);
    agcSetEnable_ = checkBox(agc, kAgcSetEnable, tr("AGC Set Enable"));
    agcLayout->addWidget(agcSetEnable_);
    agcSetting_ = button(agc, kAgcSetting, tr("AGC SETTING"));
    agcLayout->addWidget(agcSetting_);
    agcLayout->addStretch(1);
    groups->addWidget(agc, 0, Qt::AlignTop);
    groups->addStretch(1);

    page->addLayout(groups);
    page->addStretch(1);
    chainTabOrder();
}

void AgcIrPage::initControls()
{
    connect(bankBox_, &QCheckBox::clicked, this, &AgcIrPage::onBankExistedClicked);
    connect(irEnable_, &QCheckBox::clicked, this, &AgcIrPage::onIrEnableClicked);
    connect(agcSetEnable_, &QCheckBox::clicked, this, &AgcIrPage::onAgcSetEnableClicked);
    connect(modes_, &QButtonGroup::idClicked, this, &AgcIrPage::onIrDataModeClicked);
    for (int f = 0; f < kFields; ++f)
        connect(editOf(Field(f)), &QLineEdit::textChanged, this, [this, f] { onFieldChanged(Field(f)); });
    connect(keyButtons_[0], &QPushButton::clicked, this, &AgcIrPage::onKeys24Clicked);
    connect(keyButtons_[1], &QPushButton::clicked, this, &AgcIrPage::onKeys16Clicked);
    connect(keyButtons_[2], &QPushButton::clicked, this, &AgcIrPage::onKeys8Clicked);
    connect(agcSetting_, &QPushButton::clicked, this, &AgcIrPage::onAgcSettingClicked);

    loadAgcIrSetting();
    showAgcIrSetting();
    followChainInBox();
    const bool present = pageContext().model().AgcIrBankPresent();
    enableAgcIrControls(present);
    bankKnown_ = present;
}

QLineEdit* AgcIrPage::editOf(Field field) const { return edits_[static_cast<std::size_t>(field)]; }

void AgcIrPage::loadAgcIrSetting()
{
    const ImageModel& model = pageContext().model();
    if (model.AgcIrBankInRom())
        model.DecodeAgcIrSetting(setting_);  // TailCode and ChainEnd stay
    else
        setting_ = DefaultAgcIrSetting;
}

void AgcIrPage::showAgcIrSetting()
{
    modeIndex_ = ModeIndexOf(setting_.IrMode);
    modes_->button(modeIndex_)->setChecked(true);
    irEnable_->setChecked(setting_.IrEnable != 0);
    agcSetEnable_->setChecked(setting_.AgcSetEnable != 0);
    const AgcIrSetting shown = setting_;
    SetEditText(editOf(kTogNumField), HexText(shown.IrGpoTogNum, 1));
    SetEditText(editOf(kGpoNumField), HexText(shown.IrGpoNum, 1));
    SetEditText(editOf(kCode0Field), HexText(shown.IrCustomCode0, 2));
    SetEditText(editOf(kCode1Field), HexText(shown.IrCustomCode1, 2));
}

void AgcIrPage::enableAgcIrControls(bool enable)
{
    for (QWidget* control : std::initializer_list<QWidget*>{agcSetEnable_, agcSetting_, irEnable_})
        control->setEnabled(enable);
    for (QAbstractButton* mode : modes_->buttons())
        mode->setEnabled(enable);
    for (QLineEdit* edit : edits_)
        edit->setEnabled(enable);
    // Only the key codes of the current mode can be edited.
    const int keysOfMode = KeyButtonOf(setting_.IrMode);
    for (int k = 0; k < int(keyButtons_.size()); ++k)
        keyButtons_[static_cast<std::size_t>(k)]->setEnabled(enable && k == keysOfMode);
}

void AgcIrPage::followChainInBox()
{
    const ImageModel& model = pageContext().model();
    // While I2C initial banks exist the chain must end with the AGC/IR bank,
    // so the box cannot remove it.
    bankBox_->setEnabled(model.I2cBankCount() == 0);
    bankBox_->setChecked(model.AgcIrBankPresent() || model.I2cBankCount() > 0);
}

void AgcIrPage::reloadPage(Reload why)
{
    loadAgcIrSetting();
    showAgcIrSetting();
    const ImageModel& model = pageContext().model();
    const bool present = model.AgcIrBankPresent();
    // The key button enabled is the one of the mode shown: after a type
    // change the record may have fallen back to the defaults.
    enableAgcIrControls(present);
    if (why != Reload::AfterLoad) {
        // A type change leaves the box as it was; a bank it cut off is shown
        // with the defaults and keeps what the user types out of the image.
        if (present && !model.AgcIrBankInRom())
            pageContext().setStatusText(kBankBeyondRom);
        return;
    }
    followChainInBox();
    bankKnown_ = present;
}

void AgcIrPage::ChainChanged()
{
    const bool present = pageContext().model().AgcIrBankPresent();
    followChainInBox();
    if (present && !bankKnown_) {
        // A bank that has just come in holds the defaults: the record and the
        // controls take them (rather than what an earlier image left in the
        // record). It is what the bank holds, so showing writes nothing.
        loadAgcIrSetting();
        quietShow_ = true;
        showAgcIrSetting();
        quietShow_ = false;
    }
    bankKnown_ = present;
    enableAgcIrControls(present);
}

void AgcIrPage::writeSetting()
{
    ImageModel& model = pageContext().model();
    // A bank beyond the end of the EEPROM (after a smaller type was chosen),
    // or none at all: only the record keeps the value.
    if (!quietShow_ && model.AgcIrBankInRom())
        model.EncodeAgcIrSetting(setting_);
}

void AgcIrPage::onFieldChanged(Field field)
{
    QLineEdit* edit = editOf(field);
    if (!CheckHexField(edit)) {
        pageContext().services().MessageBox(OwnerOf(this), QT_TRANSLATE_NOOP("ShownText", "Invalid character"));
        return;
    }
    const auto value = static_cast<std::uint8_t>(GetHexFieldValue(edit));
    switch (field) {
    case kTogNumField: setting_.IrGpoTogNum = value; break;
    case kGpoNumField: setting_.IrGpoNum = value; break;
    case kCode0Field: setting_.IrCustomCode0 = value; break;
    case kCode1Field: setting_.IrCustomCode1 = value; break;
    default: break;
    }
    writeSetting();
}

void AgcIrPage::onIrEnableClicked(bool checked)
{
    setting_.IrEnable = checked ? 1 : 0;
    writeSetting();
}

void AgcIrPage::onAgcSetEnableClicked(bool checked)
{
    setting_.AgcSetEnable = checked ? 1 : 0;
    writeSetting();
}

void AgcIrPage::onIrDataModeClicked()
{
    modeIndex_ = modes_->checkedId();
    setting_.IrMode = IrModeOf(modeIndex_);
    writeSetting();
    showAgcIrSetting();
    // The key codes stay as they are; the new mode's dialog reads them.
    enableAgcIrControls(true);
}

void AgcIrPage::onBankExistedClicked(bool checked)
{
    ImageModel& model = pageContext().model();
    if (checked)
        model.AddAgcIrBankFromBox(OwnerOf(this));
    else
        model.RemoveAgcIrBank(OwnerOf(this));
    // A refused or failed step sends no chain event: the box goes back to
    // what the image holds.
    followChainInBox();
    enableAgcIrControls(model.AgcIrBankPresent());
}

void AgcIrPage::onKeys24Clicked() { RunDialog<IrKeys24Dialog>(pageContext()); }
void AgcIrPage::onKeys16Clicked() { RunDialog<IrKeys16Dialog>(pageContext()); }
void AgcIrPage::onKeys8Clicked() { RunDialog<IrKeys8Dialog>(pageContext()); }
void AgcIrPage::onAgcSettingClicked() { RunDialog<AgcSettingDialog>(pageContext()); }

QWidget* AgcIrPage::editorFor(const FieldDef& field) const
{
    switch (field.record) {
    case FieldRecord::Agc: return agcSetting_;
    case FieldRecord::IrKeyCodes: return keyButtons_[static_cast<std::size_t>(ModeIndexOf(setting_.IrMode))];
    case FieldRecord::AgcIr: break;
    default: return nullptr;
    }
    const std::pair<FieldKey, Field> edits[] = {{FieldKey::IrGpoTogNum, kTogNumField},
                                                {FieldKey::IrGpoNum, kGpoNumField},
                                                {FieldKey::IrCustomCode0, kCode0Field},
                                                {FieldKey::IrCustomCode1, kCode1Field}};
    for (const auto& [key, f] : edits)
        if (field.key == key)
            return editOf(f);
    switch (field.key) {
    case FieldKey::IrMode: return modes_->button(ModeIndexOf(setting_.IrMode));
    case FieldKey::IrEnable: return irEnable_;
    case FieldKey::AgcSetEnable: return agcSetEnable_;
    default: return nullptr;  // the tail code and the chain's end flag
    }
}

}  // namespace pelmora
