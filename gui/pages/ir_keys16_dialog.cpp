/*
 * Edits 16 one-byte key codes as pairs, where Code0 is typed and Code1 shows its bitwise
 * complement. Each Code0 change recomputes the Code1 beside it, and only Code0 is checked and
 * written back to the record.
 */
#include "pages/ir_keys16_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "pages/ir_key_labels.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::ir_keys;

constexpr int kKeys = 16;

// The mask drops the high bits that ~ sets in the wider unsigned: 0x1A becomes 0xFFFFFFE5, then
// E5.
QString Complement(unsigned value) { return HexText(~value & 0xFF, 2); }

}  // namespace

IrKeys16Dialog::IrKeys16Dialog(PageContext& context) : IrKeysDialog(context, 1)
{
    BuildControls();
    // The edits must exist before they are connected. The lambda copies key, since the loop
    // variable is gone when the signal fires.
    for (int key = 0; key < kKeys; ++key)
        connect(Edit(kMode1Code0[key]), &QLineEdit::textChanged, this, [this, key] { onCode0Changed(key); });
    initControls(kMode1Ok);
}

void IrKeys16Dialog::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    AddHeadings(grid, {"Code0", "Code1"}, 1);
    // Row 0 is left to the headings, hence key + 1.
    for (int key = 0; key < kKeys; ++key) {
        const QString name = AccessibleText(IrKeyLabel16(key));
        QLineEdit* code0 = NewKeyEdit(kMode1Code0[key], 2, name + " Code0");
        QLineEdit* code1 = NewKeyEdit(kMode1Code1[key], 2, name + " Code1", true);
        grid->addWidget(NewLabel(this, IrKeyLabel16(key), code0), key + 1, 0, Qt::AlignRight);
        grid->addWidget(code0, key + 1, 1);
        grid->addWidget(code1, key + 1, 2);
        grid->addWidget(NewHexSuffix(this), key + 1, 3);
    }
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    AddButtons(layout, kMode1Ok);
}

void IrKeys16Dialog::onCode0Changed(int key)
{
    Edit(kMode1Code1[key])->setText(Complement(GetHexFieldValue(Edit(kMode1Code0[key]))));
}

void IrKeys16Dialog::ShowCodes()
{
    const IrKeyCodes b = codes_;
    for (int key = 0; key < kKeys; ++key)
        SetEditText(Edit(kMode1Code0[key]), HexText(b[static_cast<std::size_t>(key)], 2));
    // Code1 is set directly too, because textChanged stays silent when a Code0 text is already the
    // same.
    for (int key = 0; key < kKeys; ++key)
        SetEditText(Edit(kMode1Code1[key]), Complement(b[static_cast<std::size_t>(key)]));
}

std::vector<QLineEdit*> IrKeys16Dialog::CheckedEdits()
{
    // Code1 is left out, being derived from Code0.
    std::vector<QLineEdit*> edits;
    for (int key = 0; key < kKeys; ++key)
        edits.push_back(Edit(kMode1Code0[key]));
    return edits;
}

void IrKeys16Dialog::ComposeCodes(IrKeyCodes& codes)
{
    for (int key = 0; key < kKeys; ++key)
        codes[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(GetHexFieldValue(Edit(kMode1Code0[key])));
}

}  // namespace pelmora
