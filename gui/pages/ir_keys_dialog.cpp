// SPDX-License-Identifier: MIT
#include "pages/ir_keys_dialog.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "image/defaults.h"
#include "pages/ir_key_labels.h"
#include "image/image_model.h"
#include "pages/control_ids.h"
#include "pages/ir_key_layout.h"
#include "pages/page_widgets.h"
#include "widgets/hex_field.h"

namespace pelmora {

// irMode must be 0, 1 or 3: forMode returns nullptr for other values, and the body uses layout_
// without a test.
IrKeysDialog::IrKeysDialog(PageContext& context, int irMode)
    : ModalDialog(context), irMode_(irMode), layout_(IrKeyLayout::forMode(*this, irMode))
{
    auto* layout = new QVBoxLayout(this);
    layout_->build(layout);
    // OK and Cancel at the bottom right, after the edits in the tab order.
    auto* row = new QHBoxLayout;
    // The stretch comes before the buttons and so pushes them to the right.
    row->addStretch(1);
    QPushButton* ok = newButton(layout_->okId(), tr("OK"));
    QPushButton* cancel = newButton(ids::ir_keys::kCancel, tr("Cancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &IrKeysDialog::onOkClicked);
    connect(cancel, &QPushButton::clicked, this, &IrKeysDialog::onCancelClicked);
    chainTabOrder();
    discardEnterAndEscape();

    // The page opens a dialog only while the bank exists; a bank beyond the
    // end of the EEPROM is shown as absent.
    const ImageModel& model = pageContext().model();
    // The read is tried only when the bank is in the image. If either step fails, the whole block
    // is replaced by the mode's defaults, so no partly read bytes are shown.
    if (!model.AgcIrBankInRom() || !model.ReadIrKeyCodes(codes_))
        codes_ = DefaultIrKeyCodes(irMode_);
    // Comes after build(), whose connections pass the shown text on to the read-only edits of the
    // 24-key layout.
    layout_->Show(codes_);
}

// Defined here because the header only forward-declares IrKeyLayout, and unique_ptr needs the
// complete type to delete it.
IrKeysDialog::~IrKeysDialog() = default;

void IrKeysDialog::onOkClicked()
{
    bool allAccepted = true;
    for (QLineEdit* edit : layout_->checkedEdits()) {
        // The check has its own statement because && stops at a false left side: joined into one
        // expression, it would skip the edits after the first failure.
        const bool accepted = CheckHexField(edit);
        allAccepted = allAccepted && accepted;
    }
    if (!allAccepted) {
        pageContext().services().MessageBox(OwnerOf(this), QT_TRANSLATE_NOOP("ShownText", "Invalid characters"));
        return;
    }
    // codes_ changes only once every edit has passed, so a refused OK leaves it as it was. It is
    // updated even when the bank is not in the image; then just the write is skipped.
    layout_->compose(codes_);
    ImageModel& model = pageContext().model();
    if (model.AgcIrBankInRom())
        model.WriteIrKeyCodes(codes_);  // the dump follows the bytes
    accept();
}

std::unique_ptr<IrKeyLayout> IrKeyLayout::forMode(IrKeysDialog& dialog, int irMode)
{
    switch (irMode) {
    case 0: return NewIrKeys24Layout(dialog);
    case 1: return NewIrKeys16Layout(dialog);
    case 3: return NewIrKeys8Layout(dialog);
    default: return nullptr;
    }
}

QLineEdit* IrKeyLayout::newKeyEdit(int id, int limit, const QString& accessibleName, bool readOnly)
{
    QLineEdit* edit = NewHexEdit(&dialog_, id, limit, accessibleName);
    edit->setReadOnly(readOnly);
    // As wide as the column heading above it.
    edit->setFixedWidth(std::max(EditWidthFor(&dialog_, 3), dialog_.fontMetrics().horizontalAdvance("Code0") + 6));
    return dialog_.inReadingOrder(edit);
}

// Row 0 holds the headings and column 0 is left for the key labels. The grid has no parent yet, so
// the caller has to add it to a layout; the labels get the dialog as their parent explicitly.
QGridLayout* IrKeyLayout::newKeyGrid(const QStringList& headings)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    for (int i = 0; i < headings.size(); ++i)
        grid->addWidget(new QLabel(headings[i], &dialog_), 0, 1 + i, Qt::AlignCenter);
    return grid;
}

// key is the row within this grid, not always the key's number: the 24-key layout passes 0 to 11
// for both columns. edits must not be empty, as its first entry becomes the label's buddy. The
// suffix lands after the last edit, in column 3 for two edits and column 4 for three.
void IrKeyLayout::addKeyRow(QGridLayout* grid, int key, const char* label, std::initializer_list<QLineEdit*> edits)
{
    const int row = key + 1;
    grid->addWidget(NewLabel(&dialog_, IrKeyText(label), *edits.begin()), row, 0, Qt::AlignRight);
    int column = 1;
    for (QLineEdit* edit : edits)
        grid->addWidget(edit, row, column++);
    grid->addWidget(NewHexSuffix(&dialog_), row, column);
}

}  // namespace pelmora
