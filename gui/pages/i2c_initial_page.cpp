// SPDX-License-Identifier: MIT
#include "pages/i2c_initial_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::i2c_initial;

constexpr std::uint8_t kChainEndBit = 0x80;

QString EntryText(int k) { return QCoreApplication::translate("pelmora::I2cInitialPage", "I2C Initial Bank%1").arg(k); }

}  // namespace

I2cInitialPage::I2cInitialPage(PageContext& context, QWidget* parent) : TabPage(context, parent)
{
    buildControls();
    discardEnterAndEscape();
    initControls();
}

void I2cInitialPage::buildControls()
{
    setFont(PageFont());
    auto* columns = new QHBoxLayout(this);
    columns->setSpacing(18);

    // The register writes: addresses on the left, data on the right, then
    // the write cycle time and the slave address below them.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(3, 18);  // between the two columns
    const int editWidth = EditWidthFor(this, 3);
    auto addField = [&](int row, int column, int id, int byte, const QString& label) {
        QLineEdit* edit = NewHexEdit(this, id, 2, AccessibleText(label));
        edit->setFixedWidth(editWidth);
        grid->addWidget(NewLabel(this, label, edit), row, column, Qt::AlignRight);
        grid->addWidget(inReadingOrder(edit), row, column + 1);
        grid->addWidget(NewHexSuffix(this), row, column + 2);
        edits_[static_cast<std::size_t>(byte)] = edit;
    };
    for (int i = 0; i < kPairs; ++i) {
        addField(i, 0, kRegAddr[i], 2 * i, tr("Init Reg Addr%1:").arg(i));
        addField(i, 4, kRegData[i], 2 * i + 1, tr("Init Reg Data%1:").arg(i));
    }
    grid->setRowMinimumHeight(kPairs, 10);
    addField(kPairs + 1, 0, kWriteCycleTime, kWriteCycleByte, tr("Write Cycle Time:"));
    addField(kPairs + 1, 4, kSlaveAddress, kSlaveByte, tr("Slave Address:"));
    grid->setRowStretch(kPairs + 2, 1);
    columns->addLayout(grid);

    // The bank list and the three steps.
    auto* group = new QGroupBox(tr("I2C Initial Bank List"), this);
    banks_ = addBankList(group, fontMetrics().horizontalAdvance(EntryText(55)) + 40, EntryText, kBankList, kAdd,
                         kModify, kRemove);
    columns->addWidget(group, 1);

    // Part of the page's number set, never shown, read or set.
    auto* endFlag = new QCheckBox(tr("I2C Initial End"), this);
    NameControl(endFlag, kEndFlag, endFlag->text());
    endFlag->hide();
    chainTabOrder();
}

void I2cInitialPage::initControls()
{
    for (int byte = 0; byte < static_cast<int>(edits_.size()); ++byte) {
        QLineEdit* edit = edits_[static_cast<std::size_t>(byte)];
        connect(edit, &QLineEdit::textChanged, this, [this, edit, byte] { onBankByteChanged(edit, byte); });
    }
    banks_.connectTo(this, &I2cInitialPage::onAddClicked, &I2cInitialPage::onModifyClicked,
                     &I2cInitialPage::onRemoveClicked, &I2cInitialPage::onBankSelected);
    loadI2cPage();
    showI2cBank();
}

void I2cInitialPage::loadI2cPage()
{
    const ImageModel& model = pageContext().model();
    if (model.I2cBankCount() == 0 || !model.ReadI2cBank(0, bank_))
        bank_ = DefaultI2cInitBank;
    banks_.fill(model.I2cBankCount());
}

void I2cInitialPage::showI2cBank()
{
    // Each text runs its edit's change handling, which stores the same value.
    const I2cInitBank shown = bank_;
    for (int byte = 0; byte < kSlaveByte; ++byte)
        SetEditText(edits_[static_cast<std::size_t>(byte)], HexText(shown[static_cast<std::size_t>(byte)], 2));
    SetEditText(edits_[kSlaveByte], HexText(shown[kSlaveByte] & ~kChainEndBit & 0xFF, 2));
}

void I2cInitialPage::reloadPage(Reload)
{
    loadI2cPage();
    showI2cBank();
}

// Add appends one entry and leaves the selection; every other change of the
// count (a removal) rebuilds the list and reloads the working bank.
void I2cInitialPage::ChainChanged()
{
    const int count = pageContext().model().I2cBankCount();
    if (count == banks_.count())
        return;
    if (count > banks_.count()) {
        banks_.match(count);
        return;
    }
    loadI2cPage();
    showI2cBank();
}

void I2cInitialPage::onBankByteChanged(QLineEdit* edit, int byte)
{
    if (!CheckHexField(edit)) {
        pageContext().services().MessageBox(OwnerOf(this), QT_TRANSLATE_NOOP("ShownText", "Invalid character"));
        return;
    }
    const auto value = static_cast<std::uint8_t>(GetHexFieldValue(edit));
    std::uint8_t& stored = bank_[static_cast<std::size_t>(byte)];
    if (byte == kSlaveByte)
        stored = static_cast<std::uint8_t>((stored & kChainEndBit) | (value & ~kChainEndBit & 0xFF));
    else
        stored = value;
    // Only the working copy: the image changes with Add or Modify.
}

void I2cInitialPage::onBankSelected()
{
    const int entry = banks_.selected();
    if (entry < 0 || !pageContext().model().ReadI2cBank(entry, bank_))
        return;
    showI2cBank();  // whatever was typed and not applied is dropped
}

void I2cInitialPage::onAddClicked()
{
    // The model checks the room, shifts the chain, brings the AGC/IR bank
    // with the first bank and keeps the header; the list follows its event.
    pageContext().model().AddI2cBank(OwnerOf(this), bank_);
}

void I2cInitialPage::onModifyClicked()
{
    const int entry = banks_.selectedOrSay(pageContext().services(), OwnerOf(this));
    if (entry < 0)
        return;
    pageContext().model().WriteI2cBank(entry, bank_);
}

void I2cInitialPage::onRemoveClicked()
{
    const int entry = banks_.selectedOrSay(pageContext().services(), OwnerOf(this));
    if (entry < 0)
        return;
    // On success the chain event renumbers the list and reloads bank 0.
    pageContext().model().RemoveI2cBank(OwnerOf(this), entry);
}

QWidget* I2cInitialPage::editorFor(const FieldDef& field) const
{
    if (field.record != FieldRecord::I2cInitBank)
        return nullptr;
    // The edits are kept by bank byte, and so are the fields' bits.
    return edits_[field.spans[0].byte];
}

void I2cInitialPage::showBlock(int bank)
{
    banks_.select(bank);
}

}  // namespace pelmora
