#include "pages/ir_keys_dialog.h"

#include <algorithm>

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

IrKeysDialog::IrKeysDialog(PageContext& context, int irMode) : ModalDialog(context), irMode_(irMode) {}

void IrKeysDialog::initControls(int okId)
{
    connect(findControl<QPushButton>(this, okId), &QPushButton::clicked, this, &IrKeysDialog::AcceptCodes);
    connect(findControl<QPushButton>(this, ids::ir_keys::kCancel), &QPushButton::clicked, this,
            &IrKeysDialog::onCancelClicked);
    for (int i = 1; i < readingOrder_.size(); ++i)
        setTabOrder(readingOrder_[i - 1], readingOrder_[i]);
    DiscardEnterAndEscape();

    // The page opens a dialog only while the bank exists; a bank beyond the
    // end of the EEPROM is shown as absent.
    const ImageModel& model = Context().Model();
    if (!model.AgcIrBankInRom() || !model.ReadIrKeyCodes(codes_))
        codes_ = DefaultIrKeyCodes(irMode_);
    ShowCodes();
}

void IrKeysDialog::AcceptCodes()
{
    bool allAccepted = true;
    for (QLineEdit* edit : CheckedEdits()) {
        const bool accepted = CheckHexField(edit);
        allAccepted = allAccepted && accepted;
    }
    if (!allAccepted) {
        Context().Services().MessageBox(OwnerOf(this), "Invalid characters");
        return;
    }
    ComposeCodes(codes_);
    ImageModel& model = Context().Model();
    if (model.AgcIrBankInRom())
        model.WriteIrKeyCodes(codes_);  // the dump follows the bytes
    accept();
}

QLineEdit* IrKeysDialog::NewKeyEdit(int id, int limit, const QString& accessibleName, bool readOnly)
{
    QLineEdit* edit = NewHexEdit(this, id, limit, accessibleName);
    edit->setReadOnly(readOnly);
    // As wide as the column heading above it.
    edit->setFixedWidth(std::max(EditWidthFor(this, 3), fontMetrics().horizontalAdvance("Code0") + 6));
    readingOrder_ << edit;
    return edit;
}

QLineEdit* IrKeysDialog::Edit(int id) { return findControl<QLineEdit>(this, id); }

void IrKeysDialog::AddHeadings(QGridLayout* grid, const QStringList& headings, int firstColumn)
{
    for (int i = 0; i < headings.size(); ++i)
        grid->addWidget(new QLabel(headings[i], this), 0, firstColumn + i, Qt::AlignCenter);
}

void IrKeysDialog::AddButtons(QVBoxLayout* layout, int okId)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = NewButton(okId, "OK");
    QPushButton* cancel = NewButton(ids::ir_keys::kCancel, "Cancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    readingOrder_ << ok << cancel;
    layout->addLayout(row);
}

}  // namespace pelmora
